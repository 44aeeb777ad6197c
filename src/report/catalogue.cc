#include "report/catalogue.h"

#include <cstdio>
#include <string>

namespace loquax {

const char* L(const Store& store, std::string_view key) {
  const auto& rows = keys[store.language];
  for (int r = 1; r < kCatalogueRows; ++r) {
    if (key == rows[r][0]) return rows[r][1];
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
