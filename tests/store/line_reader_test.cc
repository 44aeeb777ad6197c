#include "store/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/fixture.h"

namespace loquax {
namespace {

std::vector<std::string> pieces(const std::string& bytes, size_t block = 1 << 20) {
  test::TempDir dir;
  test::write_file(dir / "f", bytes);
  LineReader reader(block);
  EXPECT_TRUE(reader.open(dir / "f"));
  std::vector<std::string> out;
  PaddedView piece;
  while (reader.next_line(piece)) out.emplace_back(piece);
  return out;
}

std::string x(size_t n) { return std::string(n, 'x'); }

TEST(LineReader, PiecesTakeAtMost1999Bytes) {
  struct Case {
    std::string input;
    std::vector<std::string> want;
  } cases[] = {
      {x(1997) + "\n", {x(1997) + "\n"}},
      {x(1998) + "\n", {x(1998) + "\n"}},        // 1999 bytes: fills the buffer
      {x(1999) + "\n", {x(1999), "\n"}},
      {x(2500) + "\n", {x(1999), x(501) + "\n"}},
      {x(1998) + "\r\n", {x(1998) + "\n"}},      // the carriage return is no byte of the piece
      {x(1999) + "\r\n", {x(1999), "\n"}},
      {"a\nb", {"a\n", "b"}},                    // a last line without line feed
      {"a\rb\r\n\r\n", {"a\rb\n", "\n"}},        // a lone carriage return stays
      {"end\r", {"end\r"}},
      {"", {}},
      {std::string("ab\0cd\nef\n", 9), {"ab", "ef\n"}},       // a zero byte ends the length
      {std::string("\0\r\n", 3), {""}},
      {std::string(1999, '\0') + "x\n", {"", "x\n"}},
  };
  for (const auto& c : cases) EXPECT_EQ(pieces(c.input), c.want) << c.input.size();
}

TEST(LineReader, CarriageReturnAndLineFeedSplitAcrossBlocks) {
  // The smallest block still holds a whole piece; lines are laid so that
  // pairs fall on every block boundary.
  std::string input;
  std::vector<std::string> want;
  for (int i = 0; i < 600; ++i) {
    std::string line = x(static_cast<size_t>(i % 37)) + std::to_string(i);
    input += line + "\r\n";
    want.push_back(line + "\n");
  }
  EXPECT_EQ(pieces(input, 1), want);
  EXPECT_EQ(pieces(input, 8001), want);
}

// The pieces of bytes as the rules define them, one byte at a time.
std::vector<std::string> reference_pieces(const std::string& s) {
  std::vector<std::string> out;
  for (size_t pos = 0; pos < s.size();) {
    size_t lf = s.find('\n', pos);
    std::string piece;
    size_t raw = std::min<size_t>(kPieceMax, s.size() - pos);
    piece = s.substr(pos, raw);
    if (lf != std::string::npos) {
      bool cr = lf > pos && s[lf - 1] == '\r';
      if (lf + 1 - pos - cr <= kPieceMax) {
        piece = s.substr(pos, lf - pos - cr) + "\n";
        raw = lf + 1 - pos;
      }
    }
    out.push_back(piece.substr(0, piece.find('\0')));
    pos += raw;
  }
  return out;
}

TEST(LineReader, RandomBytesGiveTheSamePiecesAsTheRules) {
  // Short and long lines, lone and paired carriage returns, zero bytes:
  // line ends fall on every boundary of the blocks and of the batches the
  // reader looks for line ends in.
  uint64_t state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  };
  for (int round = 0; round < 4; ++round) {
    std::string input;
    while (input.size() < 300000) {
      uint32_t r = next() % 100;
      if (r < 3) input += std::string(next() % 2600, 'y');
      else if (r < 60) input += std::string(next() % 90, 'x');
      else if (r < 85) input += '\n';
      else if (r < 93) input += "\r\n";
      else if (r < 97) input += '\r';
      else input += '\0';
    }
    std::vector<std::string> want = reference_pieces(input);
    EXPECT_EQ(pieces(input), want) << round;
    EXPECT_EQ(pieces(input, 8001), want) << round;
  }
}

TEST(LineReader, WordsAcrossLinesAndBlanks) {
  test::TempDir dir;
  test::write_file(dir / "f", "  alice a.png\tbob\n\n b.png \v carol " + x(2100) + " dave");
  LineReader reader(1);
  ASSERT_TRUE(reader.open(dir / "f"));
  std::vector<std::string> words;
  std::string_view w;
  while (reader.next_word(w)) words.emplace_back(w);
  EXPECT_EQ(words, (std::vector<std::string>{"alice", "a.png", "bob", "b.png", "carol", x(1999), "dave"}));
}

TEST(LineReader, DirectoriesAndMissingFilesDoNotOpen) {
  test::TempDir dir;
  LineReader reader;
  EXPECT_FALSE(reader.open(dir.path()));
  EXPECT_FALSE(reader.open(dir / "missing"));
}

}  // namespace
}  // namespace loquax
