// The words of the scripts written without spaces between them (Han,
// Hiragana, Katakana, Thai, Lao, Khmer, Myanmar), found by ICU's dictionary
// word break.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace loquax {

// Whether the code point belongs to one of those scripts, by its script or,
// for a common one such as the prolonged sound mark, by its extensions.
bool dictionary_script(int32_t cp);

// A word of a run: its bytes from start, len of them.
struct RunWord {
  size_t start;
  size_t len;
};

// Cuts the valid UTF-8 run (letters and marks of those scripts) into the
// words of ICU's dictionaries, in order, into words (emptied first).
void dictionary_words(std::string_view run, std::vector<RunWord>& words);

}  // namespace loquax
