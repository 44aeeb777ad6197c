// Checks of the language tables of the message catalogue: names
// and codes, the keys and their rows, the three formats, the markup rules and
// the charset of every text. `L` and `find_language` are tested elsewhere.

#include "report/catalogue.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

namespace loquax {
namespace {

// How a language writes its accented letters.
enum class Accents {
  kNone,              // plain ASCII, no entities
  kEntities,          // ASCII bytes, accented letters as XHTML entities
  kRaw,               // raw bytes of the charset, no entities
  kRawTopusersEntity  // raw bytes, and exactly one entity, in "TOPUSERS"
};

// What the catalogue must say of one language, written out here a second time so that a slip in
// the catalogue's own table shows as a difference. The three formats are pinned whole, bytes and
// all, and the accents tell which way of writing letters the texts must keep to.
struct Language {
  const char* name;
  const char* code;
  const char* charset;
  Accents accents;
  // The "HEADER", "OTHERS" and "TIME" cells, as bytes of the charset.
  const char* header;
  const char* others;
  const char* time;
};

// Indexed by the language's number, the same index the tests use for keys, so an entry must stand
// at the place its language has in the catalogue. A literal is cut in two where a letter from a to
// f follows a \x escape: "\xb1cych" would read the c as a further hex digit, while "\xb1" "cych"
// ends the escape after b1.
const Language kLanguageTable[kLanguages] = {
    {"English", "en", "ISO-8859-1", Accents::kNone,
     "Statistics for %s by %s",
     "There are %d left not ranked...",
     "%d lines (%d days) parsed in %d seconds"},
    {"French", "fr", "ISO-8859-1", Accents::kEntities,
     "Statistiques de %s par %s",
     "Il reste %d personnes non class&eacute;es...",
     "%d lignes (%d jours) trait&eacute;es en %d secondes"},
    {"German", "de", "ISO-8859-1", Accents::kEntities,
     "Statistiken f&uuml;r %s von %s",
     "Es bleiben noch %d uneingetragene",
     "%d Zeilen (%d Tage) analysiert in %d Sekunden"},
    {"Spanish", "es", "ISO-8859-1", Accents::kEntities,
     "Estad&iacute;sticas de %s por %s",
     "Hay %d m&aacute;s que no llegaron...",
     "%d lineas (%d d&iacute;as) procesadas en %d segundos"},
    {"Polish", "pl", "ISO-8859-2", Accents::kRaw,
     "Statystyki dla %s zebrane przez %s",
     "Jest jeszcze %d nie sklasyfikowanych...",
     // Dokonano analizy %d linii (obejmujących %d dni) w czasie %d sekund
     "Dokonano analizy %d linii (obejmuj\xb1" "cych %d dni) w czasie %d sekund"},
    {"Polish", "pl-old", "ISO-8859-1", Accents::kNone,
     "Statystyki dla %s przez %s",
     "Zostalo jeszcze %d nie sklasyfikowanych...",
     "%d linii (%d dni) sparsowanych w %d sekund"},
    {"Finnish", "fi", "ISO-8859-1", Accents::kRaw,
     "Kanavan %s tilastot - %s",
     "J\xe4ljelle j\xe4i %d joita ei listattu...",  // Jäljelle jäi %d joita ei listattu...
     "%d rivi\xe4 (%d p\xe4iv\xe4\xe4) parsittu %d sekunnissa"},  // %d riviä (%d päivää) parsittu %d sekunnissa
    {"Italian", "it", "ISO-8859-1", Accents::kRawTopusersEntity,
     "Statistiche per il canale %s di %s",
     "Ci sono %d utenti non classificati...",
     "%d righe (%d giorni) esaminate in %d secondi"},
    {"Dutch", "nl", "ISO-8859-1", Accents::kNone,
     "Statistieken voor %s door %s",
     "Er zijn nog %d mensen die de top niet haalden...",
     "%d regels (%d dagen) verwerkt in %d seconden"},
    {"Russian", "ru", "KOI8-R", Accents::kRaw,
     // Статистика для %s от %s
     "\xf3\xd4\xc1\xd4\xc9\xd3\xd4\xc9\xcb\xc1 \xc4\xcc\xd1 %s \xcf\xd4 %s",
     // Осталось %d неподсчитаных...
     "\xef\xd3\xd4\xc1\xcc\xcf\xd3\xd8 %d \xce\xc5\xd0\xcf\xc4\xd3\xde\xc9\xd4\xc1\xce\xd9\xc8...",
     // %d строк (%d дней) обработано за %d секунд
     "%d \xd3\xd4\xd2\xcf\xcb (%d \xc4\xce\xc5\xca) \xcf\xc2\xd2\xc1\xc2\xcf\xd4\xc1\xce\xcf \xda\xc1 %d \xd3\xc5\xcb\xd5\xce\xc4"},
    {"Estonian", "et", "ISO-8859-4", Accents::kRaw,
     "Statistika kanalile %s on koostanud %s",
     "%d inimest on r\xe4\xe4kinud",  // %d inimest on rääkinud
     // %d rida (%d päeva) on möödunud %d sekundit
     "%d rida (%d p\xe4" "eva) on m\xf6\xf6" "dunud %d sekundit"},
};

// The named character entities of the XHTML 1.0 Strict DTD (the latin1,
// special and symbol sets) with their code points.
struct Entity {
  // Without the "&" and the ";", and in its exact case.
  const char* name;
  char32_t code;
};

// The names differ by case alone in many pairs, as "dagger" 0x2020 and "Dagger" 0x2021, so they
// can't be folded when looked up.
const Entity kEntities[] = {
    {"quot", 0x22}, {"amp", 0x26}, {"apos", 0x27}, {"lt", 0x3C}, {"gt", 0x3E},
    {"nbsp", 0xA0}, {"iexcl", 0xA1}, {"cent", 0xA2}, {"pound", 0xA3},
    {"curren", 0xA4}, {"yen", 0xA5}, {"brvbar", 0xA6}, {"sect", 0xA7},
    {"uml", 0xA8}, {"copy", 0xA9}, {"ordf", 0xAA}, {"laquo", 0xAB},
    {"not", 0xAC}, {"shy", 0xAD}, {"reg", 0xAE}, {"macr", 0xAF}, {"deg", 0xB0},
    {"plusmn", 0xB1}, {"sup2", 0xB2}, {"sup3", 0xB3}, {"acute", 0xB4},
    {"micro", 0xB5}, {"para", 0xB6}, {"middot", 0xB7}, {"cedil", 0xB8},
    {"sup1", 0xB9}, {"ordm", 0xBA}, {"raquo", 0xBB}, {"frac14", 0xBC},
    {"frac12", 0xBD}, {"frac34", 0xBE}, {"iquest", 0xBF}, {"Agrave", 0xC0},
    {"Aacute", 0xC1}, {"Acirc", 0xC2}, {"Atilde", 0xC3}, {"Auml", 0xC4},
    {"Aring", 0xC5}, {"AElig", 0xC6}, {"Ccedil", 0xC7}, {"Egrave", 0xC8},
    {"Eacute", 0xC9}, {"Ecirc", 0xCA}, {"Euml", 0xCB}, {"Igrave", 0xCC},
    {"Iacute", 0xCD}, {"Icirc", 0xCE}, {"Iuml", 0xCF}, {"ETH", 0xD0},
    {"Ntilde", 0xD1}, {"Ograve", 0xD2}, {"Oacute", 0xD3}, {"Ocirc", 0xD4},
    {"Otilde", 0xD5}, {"Ouml", 0xD6}, {"times", 0xD7}, {"Oslash", 0xD8},
    {"Ugrave", 0xD9}, {"Uacute", 0xDA}, {"Ucirc", 0xDB}, {"Uuml", 0xDC},
    {"Yacute", 0xDD}, {"THORN", 0xDE}, {"szlig", 0xDF}, {"agrave", 0xE0},
    {"aacute", 0xE1}, {"acirc", 0xE2}, {"atilde", 0xE3}, {"auml", 0xE4},
    {"aring", 0xE5}, {"aelig", 0xE6}, {"ccedil", 0xE7}, {"egrave", 0xE8},
    {"eacute", 0xE9}, {"ecirc", 0xEA}, {"euml", 0xEB}, {"igrave", 0xEC},
    {"iacute", 0xED}, {"icirc", 0xEE}, {"iuml", 0xEF}, {"eth", 0xF0},
    {"ntilde", 0xF1}, {"ograve", 0xF2}, {"oacute", 0xF3}, {"ocirc", 0xF4},
    {"otilde", 0xF5}, {"ouml", 0xF6}, {"divide", 0xF7}, {"oslash", 0xF8},
    {"ugrave", 0xF9}, {"uacute", 0xFA}, {"ucirc", 0xFB}, {"uuml", 0xFC},
    {"yacute", 0xFD}, {"thorn", 0xFE}, {"yuml", 0xFF}, {"OElig", 0x152},
    {"oelig", 0x153}, {"Scaron", 0x160}, {"scaron", 0x161}, {"Yuml", 0x178},
    {"fnof", 0x192}, {"circ", 0x2C6}, {"tilde", 0x2DC}, {"Alpha", 0x391},
    {"Beta", 0x392}, {"Gamma", 0x393}, {"Delta", 0x394}, {"Epsilon", 0x395},
    {"Zeta", 0x396}, {"Eta", 0x397}, {"Theta", 0x398}, {"Iota", 0x399},
    {"Kappa", 0x39A}, {"Lambda", 0x39B}, {"Mu", 0x39C}, {"Nu", 0x39D},
    {"Xi", 0x39E}, {"Omicron", 0x39F}, {"Pi", 0x3A0}, {"Rho", 0x3A1},
    {"Sigma", 0x3A3}, {"Tau", 0x3A4}, {"Upsilon", 0x3A5}, {"Phi", 0x3A6},
    {"Chi", 0x3A7}, {"Psi", 0x3A8}, {"Omega", 0x3A9}, {"alpha", 0x3B1},
    {"beta", 0x3B2}, {"gamma", 0x3B3}, {"delta", 0x3B4}, {"epsilon", 0x3B5},
    {"zeta", 0x3B6}, {"eta", 0x3B7}, {"theta", 0x3B8}, {"iota", 0x3B9},
    {"kappa", 0x3BA}, {"lambda", 0x3BB}, {"mu", 0x3BC}, {"nu", 0x3BD},
    {"xi", 0x3BE}, {"omicron", 0x3BF}, {"pi", 0x3C0}, {"rho", 0x3C1},
    {"sigmaf", 0x3C2}, {"sigma", 0x3C3}, {"tau", 0x3C4}, {"upsilon", 0x3C5},
    {"phi", 0x3C6}, {"chi", 0x3C7}, {"psi", 0x3C8}, {"omega", 0x3C9},
    {"thetasym", 0x3D1}, {"upsih", 0x3D2}, {"piv", 0x3D6}, {"ensp", 0x2002},
    {"emsp", 0x2003}, {"thinsp", 0x2009}, {"zwnj", 0x200C}, {"zwj", 0x200D},
    {"lrm", 0x200E}, {"rlm", 0x200F}, {"ndash", 0x2013}, {"mdash", 0x2014},
    {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"sbquo", 0x201A}, {"ldquo", 0x201C},
    {"rdquo", 0x201D}, {"bdquo", 0x201E}, {"dagger", 0x2020},
    {"Dagger", 0x2021}, {"bull", 0x2022}, {"hellip", 0x2026},
    {"permil", 0x2030}, {"prime", 0x2032}, {"Prime", 0x2033},
    {"lsaquo", 0x2039}, {"rsaquo", 0x203A}, {"oline", 0x203E},
    {"frasl", 0x2044}, {"euro", 0x20AC}, {"image", 0x2111}, {"weierp", 0x2118},
    {"real", 0x211C}, {"trade", 0x2122}, {"alefsym", 0x2135}, {"larr", 0x2190},
    {"uarr", 0x2191}, {"rarr", 0x2192}, {"darr", 0x2193}, {"harr", 0x2194},
    {"crarr", 0x21B5}, {"lArr", 0x21D0}, {"uArr", 0x21D1}, {"rArr", 0x21D2},
    {"dArr", 0x21D3}, {"hArr", 0x21D4}, {"forall", 0x2200}, {"part", 0x2202},
    {"exist", 0x2203}, {"empty", 0x2205}, {"nabla", 0x2207}, {"isin", 0x2208},
    {"notin", 0x2209}, {"ni", 0x220B}, {"prod", 0x220F}, {"sum", 0x2211},
    {"minus", 0x2212}, {"lowast", 0x2217}, {"radic", 0x221A}, {"prop", 0x221D},
    {"infin", 0x221E}, {"ang", 0x2220}, {"and", 0x2227}, {"or", 0x2228},
    {"cap", 0x2229}, {"cup", 0x222A}, {"int", 0x222B}, {"there4", 0x2234},
    {"sim", 0x223C}, {"cong", 0x2245}, {"asymp", 0x2248}, {"ne", 0x2260},
    {"equiv", 0x2261}, {"le", 0x2264}, {"ge", 0x2265}, {"sub", 0x2282},
    {"sup", 0x2283}, {"nsub", 0x2284}, {"sube", 0x2286}, {"supe", 0x2287},
    {"oplus", 0x2295}, {"otimes", 0x2297}, {"perp", 0x22A5}, {"sdot", 0x22C5},
    {"lceil", 0x2308}, {"rceil", 0x2309}, {"lfloor", 0x230A},
    {"rfloor", 0x230B}, {"lang", 0x2329}, {"rang", 0x232A}, {"loz", 0x25CA},
    {"spades", 0x2660}, {"clubs", 0x2663}, {"hearts", 0x2665},
    {"diams", 0x2666},
};

// Compares the whole name, case included, and gives nullptr for a name not in the table, the empty
// name of "&;" among them.
const Entity* find_entity(std::string_view name) {
  for (const Entity& e : kEntities) {
    if (name == e.name) return &e;
  }
  return nullptr;
}

// The keys whose texts kLanguageTable pins for every language. Translated leaves them out of its
// count, and relies on there being four of them.
bool is_key_row_fixed(std::string_view key) {
  return key == "CHARSET" || key == "HEADER" || key == "OTHERS" || key == "TIME";
}

// The conversion letters of a text, one per "%" ("ss" for "a %s b %s").
std::string conversions(std::string_view text) {
  std::string found;
  // The byte right after each "%" is taken as its letter, with no flags or widths understood:
  // "%5d" gives "5" and so fails against an expected "d".
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    // A "%" that ends the text gives "?", which no expected string holds, so a cut-off format is
    // found too.
    found += i + 1 < text.size() ? text[i + 1] : '?';
    // Steps over the letter, so that "%%" counts as one conversion "%" and not as two.
    ++i;
  }
  return found;
}

// The conversions that the text of key must hold.
std::string expected_conversions(std::string_view key) {
  // The order of the letters counts as well as their number: a translation that puts the days of
  // STREAK_LONGEST behind one of its strings gives "sds" and not "dss".
  if (key == "HEADER") return "ss";
  if (key == "OTHERS") return "d";
  if (key == "TIME") return "ddd";
  if (key == "UNDATED" || key == "DAYSAGO" || key == "H_PARTYEAR") return "d";
  if (key == "STREAK_LONGEST") return "dss";
  if (key == "STREAK_CURRENT") return "ds";
  // Any other text must hold no percent sign at all.
  return "";
}

// Appends c in one to four bytes: the lead byte tells the length and each byte after it carries
// six bits. For eacute, 0xE9, the lead is 0xC0 | 3 = 0xC3 and the next byte 0x80 | 0x29 = 0xA9.
void append_utf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Converts raw bytes of charset to UTF-8 with iconv(3); false on any error.
bool iconv_to_utf8(const char* charset, std::string_view raw, std::string* out,
                   std::string* error) {
  iconv_t cd = iconv_open("UTF-8", charset);
  // iconv_open tells of failure by the value -1 cast to iconv_t, not by a null pointer.
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    *error = std::string("iconv_open fails for ") + charset;
    return false;
  }
  // A copy, because iconv takes a pointer to char that isn't const and moves it along as it reads.
  std::string in(raw);
  char* inp = in.data();
  std::size_t inleft = in.size();
  // Four bytes is the longest UTF-8 sequence, so that many for each byte of input is enough. The
  // 16 more keep the buffer from being empty when the input is.
  std::string buffer(4 * in.size() + 16, '\0');
  char* outp = buffer.data();
  std::size_t outleft = buffer.size();
  // The first call converts, and the second, without input, writes out whatever the converter
  // still holds back. Only -1 is an error, and the input must be used up as well.
  bool ok = iconv(cd, &inp, &inleft, &outp, &outleft) != static_cast<std::size_t>(-1) &&
            iconv(cd, nullptr, nullptr, &outp, &outleft) != static_cast<std::size_t>(-1) &&
            inleft == 0;
  // Closed before ok is looked at, so that the failing way out gives the descriptor back too.
  iconv_close(cd);
  // inleft is what iconv didn't read, so the difference is the offset of the byte it stopped at,
  // counted within this piece and not within the whole text.
  if (!ok) {
    *error = "iconv fails at byte " + std::to_string(in.size() - inleft);
    return false;
  }
  // Appends and doesn't replace, since decode joins its result from several pieces. A caller that
  // wants this text alone must pass an empty string.
  out->append(buffer.data(), buffer.size() - outleft);
  return true;
}

// Decodes a text to UTF-8: entities by their code points, the other bytes
// through iconv from charset. Counts the entities; false on a bad "&".
bool decode(std::string_view text, const char* charset, std::string* out,
            int* entities, std::string* error) {
  // Cleared here because both helpers below only append. After a failure it holds what was decoded
  // up to the bad place.
  out->clear();
  *entities = 0;
  // The first byte not yet converted. In "class&eacute;es" the "&" is at 5, so bytes 0 to 4 go
  // through iconv; the ";" is at 12, start becomes 13, and the "es" is left for the call after the
  // loop.
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') continue;
    // The piece is empty when an entity opens the text or follows another one directly, and then
    // adds nothing.
    if (!iconv_to_utf8(charset, text.substr(start, i - start), out, error)) return false;
    std::size_t semicolon = text.find(';', i + 1);
    if (semicolon == std::string_view::npos) {
      *error = "\"&\" without \";\" at byte " + std::to_string(i);
      return false;
    }
    std::string_view name = text.substr(i + 1, semicolon - i - 1);
    const Entity* entity = find_entity(name);
    if (entity == nullptr) {
      *error = "unknown entity \"&" + std::string(name) + ";\"";
      return false;
    }
    append_utf8(entity->code, out);
    ++*entities;
    // The loop's own step then goes on behind the ";".
    i = semicolon;
    start = semicolon + 1;
  }
  // The rest behind the last entity, or the whole text when it has none.
  return iconv_to_utf8(charset, text.substr(start), out, error);
}

// The first byte that has no business in a text of charset, or -1: control
// characters, and the bytes 0x80..0x9F, which are C1 controls in ISO-8859-x
// and box-drawing signs in KOI8-R (whose letters are 0xC0..0xFF).
int bad_byte(std::string_view text, std::string_view charset) {
  // KOI8-R needs a narrower range than the ISO-8859 charsets, where 0xA0 to 0xBF hold signs and
  // letters that a text may use.
  const bool koi8 = charset == "KOI8-R";
  for (char ch : text) {
    // A plain char may be signed, and then a byte such as 0xE9 would be negative and pass for a
    // control character below 0x20.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return c;
    if (c >= 0x80 && c <= 0x9F) return c;
    // 0x80 to 0x9F have gone already, so this turns away 0xA0 to 0xBF.
    if (koi8 && c >= 0x80 && c < 0xC0) return c;
  }
  // No byte has this value, so it can't be taken for a bad one.
  return -1;
}

// Tells raw letters of a charset from plain ASCII; an entity such as "&eacute;" is ASCII by this
// test.
bool has_high_byte(std::string_view text) {
  for (char ch : text) {
    if (static_cast<unsigned char>(ch) >= 0x80) return true;
  }
  return false;
}

// Runs each test below once for every language, the parameter being the language's number. It
// indexes kLanguageTable and keys alike. A row of keys is a pair: its key in column 0 and its text
// in column 1.
class LanguageTable : public ::testing::TestWithParam<int> {
 protected:
  int l() const { return GetParam(); }
  const Language& expected() const { return kLanguageTable[GetParam()]; }
  const char* text(int row) const { return keys[GetParam()][row][1]; }
  const char* key(int row) const { return keys[GetParam()][row][0]; }
};

// Row 0 holds the name and the code instead of a key and a text, which is why the loops over keys
// start at row 1.
TEST_P(LanguageTable, NameAndCode) {
  EXPECT_STREQ(keys[l()][0][0], expected().name);
  EXPECT_STREQ(keys[l()][0][1], expected().code);
}

// Every language has the keys of English, in its rows, each once.
TEST_P(LanguageTable, KeysInTheRowsOfEnglish) {
  // The rows are compared by position, so a key added to one language must be added to all of them
  // at the same row.
  std::set<std::string_view> seen;
  for (int row = 1; row < kCatalogueRows; ++row) {
    // These two stop the test, since a null pointer can't be made into the string_view that the
    // set below takes.
    ASSERT_NE(key(row), nullptr) << "row " << row;
    ASSERT_NE(text(row), nullptr) << "row " << row;
    EXPECT_STREQ(key(row), keys[0][row][0]) << "row " << row;
    // insert gives false in second when the key was there before.
    EXPECT_TRUE(seen.insert(key(row)).second) << key(row) << " twice";
    EXPECT_STRNE(text(row), "") << key(row);
  }
}

// Compares the four pinned texts byte for byte, then the conversions of every text, so a "%" that
// slips into a text without arguments is found as well.
TEST_P(LanguageTable, CharsetAndFormats) {
  for (int row = 1; row < kCatalogueRows; ++row) {
    const std::string_view k = key(row);
    if (k == "CHARSET") {
      EXPECT_STREQ(text(row), expected().charset);
    }
    if (k == "HEADER") {
      EXPECT_STREQ(text(row), expected().header);
    }
    if (k == "OTHERS") {
      EXPECT_STREQ(text(row), expected().others);
    }
    if (k == "TIME") {
      EXPECT_STREQ(text(row), expected().time);
    }
    EXPECT_EQ(conversions(text(row)), expected_conversions(k)) << k << ": " << text(row);
  }
}

// The first loop covers all rows and both columns. Angle brackets are barred everywhere, whereas
// "&" and high bytes are barred only from row 0 and from the keys, as a text may hold entities or
// raw letters.
TEST_P(LanguageTable, NoRawMarkupAndKnownEntities) {
  for (int row = 0; row < kCatalogueRows; ++row) {
    for (int column = 0; column < 2; ++column) {
      const std::string_view t = keys[l()][row][column];
      EXPECT_EQ(t.find('<'), std::string_view::npos) << t;
      EXPECT_EQ(t.find('>'), std::string_view::npos) << t;
      if (row == 0 || column == 0) {
        EXPECT_EQ(t.find('&'), std::string_view::npos) << t;
        EXPECT_FALSE(has_high_byte(t)) << t;
      }
    }
  }
  for (int row = 1; row < kCatalogueRows; ++row) {
    const std::string_view t = text(row);
    // The search goes on right behind the "&" and not behind the ";", so a second "&" inside a
    // name is looked at by itself.
    for (std::size_t at = t.find('&'); at != std::string_view::npos; at = t.find('&', at + 1)) {
      const std::size_t semicolon = t.find(';', at);
      // Stops the test, because without a ";" the name below would run on to the end of the text.
      ASSERT_NE(semicolon, std::string_view::npos) << key(row) << ": " << t;
      const std::string_view name = t.substr(at + 1, semicolon - at - 1);
      EXPECT_NE(find_entity(name), nullptr) << key(row) << ": &" << name << ";";
    }
  }
}

// Decodes every text to the end and holds it to the language's one way of writing accents. A
// single text may well have no accented letter, so that accents occur at all is asked of the
// language as a whole, after the loop.
TEST_P(LanguageTable, TextsDecodeInTheirCharset) {
  const char* charset = expected().charset;
  int entities_total = 0;
  bool raw_total = false;
  for (int row = 1; row < kCatalogueRows; ++row) {
    const std::string_view k = key(row);
    const std::string_view t = text(row);
    std::string utf8, error;
    int entities = 0;
    EXPECT_TRUE(decode(t, charset, &utf8, &entities, &error)) << k << ": " << error;
    EXPECT_EQ(bad_byte(t, charset), -1) << k << ": " << t;
    entities_total += entities;
    raw_total = raw_total || has_high_byte(t);
    switch (expected().accents) {
      case Accents::kNone:
        EXPECT_EQ(entities, 0) << k;
        EXPECT_FALSE(has_high_byte(t)) << k;
        break;
      // The entities aren't counted by text here, since a text in plain ASCII is right too.
      case Accents::kEntities:
        EXPECT_FALSE(has_high_byte(t)) << k;
        break;
      case Accents::kRaw:
        EXPECT_EQ(entities, 0) << k;
        break;
      // Raw bytes are allowed in each text, but an entity only in this one, and there exactly one.
      case Accents::kRawTopusersEntity:
        EXPECT_EQ(entities, k == "TOPUSERS" ? 1 : 0) << k;
        break;
    }
  }
  // Without this a French table with its accents left out would pass, as each of its texts would
  // be good ASCII.
  if (expected().accents == Accents::kEntities) {
    EXPECT_GT(entities_total, 0);
  }
  if (expected().accents == Accents::kRaw ||
      expected().accents == Accents::kRawTopusersEntity) {
    // The same for raw letters: at least one text must have a byte past ASCII.
    EXPECT_TRUE(raw_total);
  }
}

// The English texts themselves are those of the golden pages and of the
// example folders.
TEST_P(LanguageTable, Translated) {
  // English compared with itself would never differ.
  if (l() == 0) return;
  // free counts the rows whose text isn't pinned by kLanguageTable, differing those of them that
  // aren't the English text.
  int free = 0, differing = 0;
  for (int row = 1; row < kCatalogueRows; ++row) {
    if (is_key_row_fixed(key(row))) continue;
    ++free;
    if (std::strcmp(text(row), keys[0][row][1]) != 0) ++differing;
  }
  // All rows but row 0 and the four pinned ones. A pinned key that is missing or comes twice
  // changes this number.
  EXPECT_EQ(free, kCatalogueRows - 1 - 4);
  // A text may be the same as in English, so not every row has to differ, but a table mostly
  // copied from English falls short.
  EXPECT_GE(differing, 30);
}

// A UTF-8 page's texts: every text of the catalogue as iconv converts it
// from the language's charset, entities kept, the charset named "UTF-8".
TEST_P(LanguageTable, Utf8TextsAreTheCatalogueConverted) {
  for (int row = 1; row < kCatalogueRows; ++row) {
    std::string want, error;
    // This text names the charset, so it is the one that must be replaced instead of converted.
    if (std::string_view(key(row)) == "CHARSET") {
      want = "UTF-8";
    } else {
      // want is new for each row, as the conversion appends to it.
      ASSERT_TRUE(iconv_to_utf8(expected().charset, text(row), &want, &error)) << key(row) << ": " << error;
    }
    // want is a std::string, so the characters are compared and not the pointers.
    EXPECT_EQ(utf8_text(l(), row), want) << key(row);
  }
}

// The formats of the languages whose letters lie past ASCII, as they read.
TEST(Utf8Catalogue, FormatsReadRight) {
  // The expected bytes are written by hand, so this test doesn't lean on iconv as the one above
  // does. The rows are given by number: 1 is CHARSET, 2 HEADER, 7 OTHERS and 25 TIME, and moving
  // one of them in the catalogue means changing it here.
  const struct {
    const char* code;
    int row;
    const char* text;
  } cases[] = {
      {"ru", 2, "\xd0\xa1\xd1\x82\xd0\xb0\xd1\x82\xd0\xb8\xd1\x81\xd1\x82\xd0\xb8\xd0\xba\xd0\xb0 "
                "\xd0\xb4\xd0\xbb\xd1\x8f %s \xd0\xbe\xd1\x82 %s"},  // Статистика для %s от %s
      {"pl", 25, "Dokonano analizy %d linii (obejmuj\xc4\x85" "cych %d dni) w czasie %d sekund"},
      {"fi", 7, "J\xc3\xa4ljelle j\xc3\xa4i %d joita ei listattu..."},
      {"et", 7, "%d inimest on r\xc3\xa4\xc3\xa4kinud"},
      {"fr", 7, "Il reste %d personnes non class&eacute;es..."},
      {"en", 1, "UTF-8"},
  };
  for (const auto& c : cases) EXPECT_STREQ(utf8_text(find_language(c.code), c.row), c.text) << c.code;
}

// Names each run by the language's code. GoogleTest takes only letters, digits and underscores in
// such a name, so "pl-old" becomes "pl_old". The names must also differ from one another.
std::string param_name(const ::testing::TestParamInfo<int>& info) {
  std::string name = kLanguageTable[info.param].code;
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

// Range leaves out its end, so the parameters are 0 to kLanguages - 1.
INSTANTIATE_TEST_SUITE_P(AllLanguages, LanguageTable, ::testing::Range(0, kLanguages),
                         param_name);

// The two Polish tables share their name, so the code alone tells them apart. A code used twice
// makes the set smaller than the number of languages.
TEST(LanguageTableCodes, CodesAreUnique) {
  std::set<std::string> codes;
  for (int l = 0; l < kLanguages; ++l) codes.insert(keys[l][0][1]);
  EXPECT_EQ(codes.size(), static_cast<std::size_t>(kLanguages));
}

// Ties the list of counters to the catalogue by position: counter k has its text in row 27 + k, so
// neither can be reordered without the other.
TEST(LanguageTableCounters, CountersAreTheKeysOfRows27To39) {
  EXPECT_STREQ(counters[0], "C_SMILE");
  EXPECT_STREQ(counters[kCounters - 1], "C_MONOLOGUE");
  // Stops the test before the loop would read past the last row.
  ASSERT_LE(27 + kCounters, kCatalogueRows);
  for (int k = 0; k < kCounters; ++k) {
    // Looking at English is enough, as KeysInTheRowsOfEnglish holds the other languages to the
    // same rows.
    EXPECT_STREQ(counters[k], keys[0][27 + k][0]) << k;
  }
}

}  // namespace
}  // namespace loquax
