#include "report/catalogue.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/charset.h"
#include "store/fatal.h"

namespace loquax {

namespace {

// The text in UTF-8 through cd, which converts from charset, every byte of
// the text being one of its characters.
std::string to_utf8(iconv_t cd, const char* text, const char* charset) {
  std::string out;
  char* from = const_cast<char*>(text);
  size_t left = std::strlen(text);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  while (left > 0) {
    char buffer[256];
    char* to = buffer;
    size_t room = sizeof buffer;
    size_t done = iconv(cd, &from, &left, &to, &room);
    out.append(buffer, static_cast<size_t>(to - buffer));
    if (done == static_cast<size_t>(-1) && errno != E2BIG) fatal(format("a text of the catalogue is not %s\n", charset));
  }
  return out;
}

// The charset that a language's "CHARSET" text names.
const char* charset_of(int language) {
  for (int r = 1; r < kCatalogueRows; ++r) {
    if (std::strcmp(keys[language][r][0], "CHARSET") == 0) return keys[language][r][1];
  }
  return "";
}

// Every text of one language in UTF-8: rows added to the tables convert
// with the others.
std::vector<std::string> utf8_language(int language) {
  const char* charset = charset_of(language);
  iconv_t cd = iconv_open("UTF-8", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // A converter the C library has but could not load, with every
    // descriptor taken, is not one it lacks.
    int error = iconv_open_error();
    if (error != EMFILE && error != ENFILE) fatal(format("the C library cannot convert from %s\n", charset));
    fatal(format("the C library cannot convert from %s : %s\n", charset, std::strerror(error)));
  }
  std::vector<std::string> rows(kCatalogueRows);
  for (int r = 1; r < kCatalogueRows; ++r) {
    rows[r] = std::strcmp(keys[language][r][0], "CHARSET") == 0 ? "UTF-8" : to_utf8(cd, keys[language][r][1], charset);
  }
  iconv_close(cd);
  return rows;
}

}  // namespace

const char* utf8_text(int language, int row) {
  // Each language converted at its first use, for the whole run.
  static std::vector<std::string> all[kLanguages];
  static std::once_flag once[kLanguages];
  std::call_once(once[language], [language] { all[language] = utf8_language(language); });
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
