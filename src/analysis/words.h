// Splitting message texts into words, and selecting the most used ones.
#pragma once

#include <cstdint>
#include <string_view>

#include "store/padded.h"
#include "store/store.h"

namespace loquax {

// Counts the words of text (maximal runs of ASCII letters, case folded) and
// returns how many it held. The store's word index keeps the words that can
// rank, those of five letters or more, with their occurrences.
int32_t findwords(Store& store, PaddedView text);

// Counts the words of the valid UTF-8 text as a UTF-8 page counts them
// and returns how many it held: a word is a run of Unicode letters, with
// the combining marks that follow its letters, compared and kept in its
// case-folded composed form; the index keeps those of five letters or more
// (marks not counted). A text of ASCII alone (ascii set) is counted as
// findwords() counts it.
int32_t findwords_unicode(WordIndex& index, PaddedView text, bool ascii);

// Counts the words of the valid UTF-8 text as findwords_unicode() does,
// but for the runs of Han, Hiragana, Katakana, Thai, Lao, Khmer and Myanmar,
// which ICU's dictionaries cut into words; of those, the index keeps the
// words of two letters or more. A text without such a letter is counted by
// findwords_unicode() itself.
int32_t findwords_segmented(WordIndex& index, PaddedView text, bool ascii);

// The same one code point at a time, whatever the text's length: the twin
// that the 64-byte blocks of findwords_unicode() must agree with.
int32_t findwords_unicode_scalar(WordIndex& index, PaddedView text);

// Fills `topwords` with the 20 most used words of five letters or more,
// visiting the words in alphabetical order as a letter-by-letter walk does:
// a word equal to the last entry does not enter, equal counts read in
// reverse alphabetical order.
void bestwords(Store& store);

}  // namespace loquax
