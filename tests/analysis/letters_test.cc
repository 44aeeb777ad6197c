// Every kernel that runs here must give what the scalar one gives: the same
// letter bits, the same word counts, the same packed words. The texts are
// random, their bytes drawn mostly from the edges of the letter ranges.
#include "analysis/letters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis/words.h"
#include "store/byte_bits.h"
#include "store/padded.h"

namespace loquax {
namespace {

struct Rng {
  uint64_t state;
  uint64_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 17;
  }
  size_t below(size_t n) { return static_cast<size_t>(next() % n); }
};

std::vector<std::string> random_texts(int count) {
  static const char kEdges[] = {'@', 'A', 'Z', '[', '`', 'a', 'z', '{', ' ', '\0', '\x7f', '\xc0',
                                '\xc1', '\xda', '\xdb', '\xe0', '\xe1', '\xfa', '\xfb', '\xff'};
  Rng r{2026};
  std::vector<std::string> texts;
  for (int t = 0; t < count; ++t) {
    // Lengths around every block boundary, up to the longest line.
    size_t len = t % 3 == 0 ? 64 * r.below(32) + r.below(3) - 1 : r.below(kLineMax + 1);
    len = std::min<size_t>(len, kLineMax);
    std::string s;
    while (s.size() < len) {
      switch (r.below(4)) {
        case 0: s += kEdges[r.below(sizeof kEdges)]; break;
        case 1: s += static_cast<char>(r.next()); break;
        default: {  // a word of 1 to 20 letters, either case
          for (size_t n = 1 + r.below(20); n > 0; --n) {
            s += static_cast<char>((r.below(2) ? 'a' : 'A') + r.below(26));
          }
        }
      }
    }
    s.resize(len);
    texts.push_back(s);
  }
  return texts;
}

std::vector<Kernel> running_kernels() {
  std::vector<Kernel> running;
  for (Kernel k : kKernels) {
    if (letter_blocks_of(k) != nullptr) running.push_back(k);
  }
  return running;
}

// Puts the kernel in use back when the test ends.
class KernelGuard {
 public:
  KernelGuard() : saved_(letter_blocks) {}
  ~KernelGuard() { letter_blocks = saved_; }

 private:
  LetterBlocks saved_;
};

TEST(Kernels, GiveTheLetterBitsOfEveryText) {
  ASSERT_NE(letter_blocks_of(Kernel::scalar), nullptr);
  for (const std::string& text : random_texts(400)) {
    PaddedString padded(text);
    size_t blocks = text.size() / 64 + 1;  // the padding makes the last block readable
    std::vector<uint64_t> want(blocks, 0);
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) want[i / 64] |= uint64_t{1} << (i % 64);
    }
    for (Kernel k : running_kernels()) {
      std::vector<uint64_t> got(blocks);
      letter_blocks_of(k)(padded.view().data(), blocks, got.data());
      ASSERT_EQ(got, want) << kernel_name(k) << " on a text of " << text.size() << " bytes";
    }
  }
}

TEST(Kernels, CountTheSameWords) {
  KernelGuard guard;
  std::vector<std::string> texts = random_texts(300);
  std::vector<int32_t> scalar_counts;
  std::map<std::string, int32_t> scalar_index;
  for (Kernel k : running_kernels()) {
    ASSERT_TRUE(use_kernel(k));
    auto store = std::make_unique<Store>();
    std::vector<int32_t> counts;
    for (const std::string& text : texts) counts.push_back(findwords(*store, PaddedString(text)));
    std::map<std::string, int32_t> index;
    for (const counted_word& w : store->words.words(1)) index[store->words.text(w)] = w.nb;
    if (k == Kernel::scalar) {
      scalar_counts = counts;
      scalar_index = index;
      continue;
    }
    EXPECT_EQ(counts, scalar_counts) << kernel_name(k);
    EXPECT_TRUE(index == scalar_index) << kernel_name(k) << " keeps other words or counts";
  }
  EXPECT_FALSE(scalar_index.empty());
}

// UTF-8 texts of letters of several scripts, combining marks, emoji,
// separators and bytes of no character, their code points straddling the
// 64-byte blocks: the words counted by blocks are those counted one code
// point at a time, with every kernel.
TEST(Kernels, UnicodeWordsByBlocksAndByCodePointsAgree) {
  static const char* const kPieces[] = {
      "a", "Z", "\xc3\xa9", "\xc3\x89", "e\xcc\x81", "\xcc\x81", "\xd0\x96", "\xd0\xb6", "\xce\xa3",
      "\xcf\x82", "\xe6\xbc\xa2", "\xf0\x9f\x98\x80", "\xef\xb8\x8f", "\xc3\x9f", " ", "-", "'", "1",
      "\xe2\x80\x94", "\xe9", "\x80", "\xf0\x9f", "\xe0\xa4\xa8\xe0\xa5\x8d"};
  Rng r{99};
  std::vector<std::string> texts;
  for (int t = 0; t < 300; ++t) {
    size_t len = t % 3 == 0 ? 64 * r.below(8) + r.below(5) : r.below(kLineMax - 3);
    std::string s;
    while (s.size() < len) s += kPieces[r.below(std::size(kPieces))];
    texts.push_back(s.size() > kLineMax ? s.substr(0, kLineMax) : s);
  }
  KernelGuard guard;
  for (Kernel k : running_kernels()) {
    ASSERT_TRUE(use_kernel(k));
    WordIndex blocks, scalar;
    for (const std::string& text : texts) {
      PaddedString padded(text);
      ASSERT_EQ(findwords_unicode(blocks, padded, false), findwords_unicode_scalar(scalar, padded))
          << kernel_name(k) << ": " << text;
    }
    std::map<std::string, int32_t> by_blocks, by_code_points;
    for (const counted_word& w : blocks.words(1)) by_blocks[blocks.text(w)] = w.nb;
    for (const counted_word& w : scalar.words(1)) by_code_points[scalar.text(w)] = w.nb;
    EXPECT_TRUE(by_blocks == by_code_points) << kernel_name(k) << " keeps other words or counts";
    EXPECT_GT(by_blocks.size(), 100u);
  }
}

TEST(Kernels, VectorAndScalarTwinsAgree) {
  Rng r{7};
  for (const std::string& text : random_texts(200)) {
    PaddedString padded(text);
    const char* p = padded.view().data();
    for (size_t at = 0; at + 16 <= text.size() + kPadding; at += 1 + r.below(40)) {
      char a = text.empty() ? 'a' : text[r.below(text.size())];
      char b = r.below(2) ? a : static_cast<char>(r.next());
      if (at + 64 <= text.size() + kPadding) {
        ASSERT_EQ(byte_bits64(p + at, a, b), byte_bits64_scalar(p + at, a, b)) << at;
        ASSERT_EQ(high_bits64(p + at), high_bits64_scalar(p + at)) << at;
      }
      size_t len = 1 + r.below(kPackedMax);
      packed_word v = pack_letters(p + at, len), s = pack_letters_scalar(p + at, len);
      ASSERT_TRUE(v.lo == s.lo && v.hi == s.hi) << "packing " << len << " bytes at " << at;
    }
  }
}

}  // namespace
}  // namespace loquax
