#include "report/catalogue.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "store/fatal.h"

namespace loquax {

namespace {

// The text in UTF-8 from the charset, every byte of which must be one of
// its characters.
std::string to_utf8(const char* text, const char* charset) {
  iconv_t cd = iconv_open("UTF-8", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) fatal(format("the C library cannot convert from %s\n", charset));
  std::string out;
  char* from = const_cast<char*>(text);
  size_t left = std::strlen(text);
  while (left > 0) {
    char buffer[256];
    char* to = buffer;
    size_t room = sizeof buffer;
    size_t done = iconv(cd, &from, &left, &to, &room);
    out.append(buffer, static_cast<size_t>(to - buffer));
    if (done == static_cast<size_t>(-1) && errno != E2BIG) {
      iconv_close(cd);
      fatal(format("a text of the catalogue is not %s\n", charset));
    }
  }
  iconv_close(cd);
  return out;
}

// Every text of every language in UTF-8, made at the first call: rows
// added to the tables convert with the others.
using Utf8Catalogue = std::vector<std::vector<std::string>>;

Utf8Catalogue make_utf8_catalogue() {
  Utf8Catalogue all(kLanguages);
  for (int l = 0; l < kLanguages; ++l) {
    const char* charset = "";
    for (int r = 1; r < kCatalogueRows; ++r) {
      if (std::strcmp(keys[l][r][0], "CHARSET") == 0) charset = keys[l][r][1];
    }
    all[l].resize(kCatalogueRows);
    for (int r = 1; r < kCatalogueRows; ++r) {
      all[l][r] = std::strcmp(keys[l][r][0], "CHARSET") == 0 ? "UTF-8" : to_utf8(keys[l][r][1], charset);
    }
  }
  return all;
}

}  // namespace

const char* utf8_text(int language, int row) {
  static const Utf8Catalogue all = make_utf8_catalogue();
  return all[language][row].c_str();
}

const char* L(const Store& store, std::string_view key) {
  const auto& rows = keys[store.language];
  for (int r = 1; r < kCatalogueRows; ++r) {
    if (key != rows[r][0]) continue;
    return store.charset == kCharsetUtf8 ? utf8_text(store.language, r) : rows[r][1];
  }
  std::fprintf(stderr, "unknown language key: %s\n", std::string(key).c_str());
  return "";
}

int find_language(std::string_view code) {
  for (int i = 0; i < kLanguages; ++i) {
    if (code == keys[i][0][1]) return i;
  }
  return -1;
}

}  // namespace loquax
