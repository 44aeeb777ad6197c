#include "analysis/word_break.h"

#include <unicode/ubrk.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstring>

#include "store/fatal.h"

namespace loquax {

namespace {

bool is_dictionary(UScriptCode s) {
  switch (s) {
    case USCRIPT_HAN: case USCRIPT_HIRAGANA: case USCRIPT_KATAKANA: case USCRIPT_THAI:
    case USCRIPT_LAO: case USCRIPT_KHMER: case USCRIPT_MYANMAR:
      return true;
    default:
      return false;
  }
}

// One word break iterator for each thread, kept from line to line: opening
// one loads its rules and dictionaries.
class Breaker {
 public:
  Breaker() {
    UErrorCode error = U_ZERO_ERROR;
    iterator_ = ubrk_open(UBRK_WORD, "", nullptr, 0, &error);
    if (U_FAILURE(error)) fatal(format("ICU's word break cannot start: %s\n", u_errorName(error)));
  }
  ~Breaker() { ubrk_close(iterator_); }
  Breaker(const Breaker&) = delete;
  Breaker& operator=(const Breaker&) = delete;

  void words(std::string_view run, std::vector<RunWord>& out) {
    // ICU breaks UTF-16 text about a third faster than UTF-8 text through
    // UText, so the run is converted, each unit remembering its byte.
    units_.clear();
    bytes_.clear();
    const auto* s = reinterpret_cast<const uint8_t*>(run.data());
    auto n = static_cast<int32_t>(run.size());
    for (int32_t i = 0; i < n;) {
      int32_t at = i;
      UChar32 cp;
      U8_NEXT(s, i, n, cp);
      if (cp < 0) cp = 0xFFFD;
      UChar pair[2];
      int32_t k = 0;
      UBool error = false;
      U16_APPEND(pair, k, 2, cp, error);
      if (error) continue;  // none: every code point of UTF-8 has its UTF-16
      for (int32_t j = 0; j < k; ++j) {
        units_.push_back(pair[j]);
        bytes_.push_back(static_cast<size_t>(at));
      }
    }
    bytes_.push_back(run.size());
    UErrorCode error = U_ZERO_ERROR;
    ubrk_setText(iterator_, units_.data(), static_cast<int32_t>(units_.size()), &error);
    if (U_FAILURE(error)) return;
    int32_t from = ubrk_first(iterator_);
    for (int32_t to = ubrk_next(iterator_); to != UBRK_DONE; from = to, to = ubrk_next(iterator_)) {
      if (ubrk_getRuleStatus(iterator_) == UBRK_WORD_NONE) continue;
      size_t start = bytes_[static_cast<size_t>(from)];
      out.push_back({start, bytes_[static_cast<size_t>(to)] - start});
    }
  }

 private:
  UBreakIterator* iterator_ = nullptr;
  std::vector<UChar> units_;
  std::vector<size_t> bytes_;  // of each unit, and the run's end
};

}  // namespace

bool dictionary_script(int32_t cp) {
  if (cp < 0x0E00) return false;  // Thai is the first of them
  // The commonest, without asking ICU: Thai, kana, the unified ideographs.
  if ((cp <= 0x0E7F) || (cp >= 0x3041 && cp <= 0x30FA) || (cp >= 0x4E00 && cp <= 0x9FFF)) return true;
  UErrorCode error = U_ZERO_ERROR;
  UScriptCode script = uscript_getScript(cp, &error);
  if (is_dictionary(script)) return true;
  if (script != USCRIPT_COMMON && script != USCRIPT_INHERITED) return false;
  UScriptCode extensions[8];
  int32_t n = uscript_getScriptExtensions(cp, extensions, 8, &error);
  for (int32_t i = 0; i < n && U_SUCCESS(error); ++i) {
    if (is_dictionary(extensions[i])) return true;
  }
  return false;
}

void dictionary_words(std::string_view run, std::vector<RunWord>& words) {
  thread_local Breaker breaker;
  words.clear();
  breaker.words(run, words);
}

}  // namespace loquax
