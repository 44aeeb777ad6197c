// The message catalogue: every language-dependent text of the page.
#pragma once

#include <string_view>

#include "store/store.h"

namespace loquax {

inline constexpr int kLanguages = 11;
// Rows 1 to 39 hold the keys of every page, the rows after them those of
// the sections that keywords turn on.
inline constexpr int kCatalogueRows = 65;

// keys[language][row][column]: row 0 holds the language's name and code,
// rows 1 to 64 a key and its text, as bytes of the language's charset.
extern const char* const keys[kLanguages][kCatalogueRows][2];

// Key of the phrase of each user counter, "C_SMILE" to "C_MONOLOGUE".
extern const char* const counters[kCounters];

// Text of key in the store's language, in UTF-8 on a UTF-8 page (see
// utf8_text()); for a key the catalogue lacks, writes
// "unknown language key: %s\n" to standard error and gives "".
const char* L(const Store& store, std::string_view key);

// Text of row (1 to kCatalogueRows - 1) of language in UTF-8, converted
// exactly from the language's charset; the "CHARSET" row reads "UTF-8".
// Valid for the whole run.
const char* utf8_text(int language, int row);

// Index of the language whose code equals code exactly, or -1.
int find_language(std::string_view code);

}  // namespace loquax
