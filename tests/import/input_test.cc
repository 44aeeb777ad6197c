#include "import/input.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "support/fixture.h"

namespace loquax::import {
namespace {

std::vector<std::string> all_lines(Input& in) {
  std::vector<std::string> lines;
  std::string_view line;
  while (in.next_line(line)) lines.emplace_back(line);
  return lines;
}

std::string gzipped(const std::string& bytes) {
  uLongf size = compressBound(bytes.size()) + 64;
  std::string out(size, '\0');
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);  // a gzip header
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(Input, LinesAsClientsWriteThem) {
  test::TempDir dir;
  test::write_file(dir / "a.log", "\xEF\xBB\xBFone\r\ntwo\n\nthree\r");
  Input in;
  ASSERT_TRUE(in.open(dir / "a.log"));
  EXPECT_EQ(all_lines(in), (std::vector<std::string>{"one", "two", "", "three"}));
  EXPECT_EQ(in.error(), "");
}

TEST(Input, ALineLongerThanTheBlockIsCut) {
  test::TempDir dir;
  std::string huge(Input::kBlock + 5000, 'x');
  test::write_file(dir / "a.log", "first\n" + huge + "\nlast\n");
  Input in;
  ASSERT_TRUE(in.open(dir / "a.log"));
  std::vector<std::string> lines = all_lines(in);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].size(), Input::kBlock);
  EXPECT_EQ(lines[2], "last");
}

TEST(Input, KeptLinesReadAgain) {
  test::TempDir dir;
  std::string text;
  for (int i = 0; i < 50000; ++i) text += "line " + std::to_string(i) + "\n";
  test::write_file(dir / "a.log", text);
  Input in;
  ASSERT_TRUE(in.open(dir / "a.log"));
  in.keep(true);
  std::string_view line;
  int kept = 0;
  while (kept < 100 && in.next_line(line)) ++kept;
  in.rewind();
  std::vector<std::string> lines = all_lines(in);
  ASSERT_EQ(lines.size(), 50000u);
  EXPECT_EQ(lines.front(), "line 0");
  EXPECT_EQ(lines.back(), "line 49999");
}

TEST(Input, GzipFiles) {
  test::TempDir dir;
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "12:00 <a> line " + std::to_string(i) + "\n";
  test::write_file(dir / "a.log.gz", gzipped(text));
  Input in;
  ASSERT_TRUE(in.open(dir / "a.log.gz"));
  std::vector<std::string> lines = all_lines(in);
  EXPECT_EQ(in.error(), "");
  ASSERT_EQ(lines.size(), 100000u);
  EXPECT_EQ(lines.back(), "12:00 <a> line 99999");

  // Cut short, it is an error, not a shorter log.
  std::string cut = gzipped(text);
  test::write_file(dir / "b.log.gz", cut.substr(0, cut.size() / 2));
  Input half;
  ASSERT_TRUE(half.open(dir / "b.log.gz"));
  all_lines(half);
  EXPECT_NE(half.error(), "");
}

// As gzip -d reads them: members one after the other, a file that is not
// compressed as it is, and bytes after the last member that start no other
// left out and said to be.
TEST(Input, GzipMembersAndWhatFollowsThem) {
  test::TempDir dir;
  const struct {
    std::string bytes;
    std::vector<std::string> lines;
    bool garbage;
  } cases[] = {
      {gzipped("one\n") + gzipped("two\n"), {"one", "two"}, false},
      {gzipped("one\n") + "garbage", {"one"}, true},
      {gzipped("one\n") + std::string(512, '\0'), {"one"}, true},
      {gzipped("one\n") + "\x1f", {"one"}, true},
      {"not compressed\n", {"not compressed"}, false},
      {"", {}, false},
  };
  for (const auto& c : cases) {
    test::write_file(dir / "a.log.gz", c.bytes);
    Input in;
    ASSERT_TRUE(in.open(dir / "a.log.gz"));
    EXPECT_EQ(all_lines(in), c.lines) << c.bytes.size() << " bytes";
    EXPECT_EQ(in.error(), "");
    EXPECT_EQ(in.trailing_garbage(), c.garbage) << c.bytes.size() << " bytes";
  }
}

// Zero bytes are looked for a block at a time: every line is said to hold
// one exactly when it does, wherever the refills of the buffer fall, in a
// line cut at the block, after a rewind and through zlib.
TEST(Input, ALineHoldsAZeroByteWhenItDoes) {
  std::string text(1, '\0');  // the file's first byte
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245 + 12345, seed >> 8; };
  while (text.size() < 3 * Input::kBlock) {
    size_t length = next() % 300;
    bool zero = next() % 20 == 0;
    for (size_t i = 0; i < length; ++i) text += zero && next() % 64 == 0 ? '\0' : static_cast<char>('a' + next() % 26);
    text += next() % 50 == 0 ? "\r\n" : "\n";
  }
  text += std::string(Input::kBlock + 10, 'x') + std::string("\0\nlast\0", 7);  // cut before its zero; ends without a line feed

  test::TempDir dir;
  test::write_file(dir / "a.log", text);
  test::write_file(dir / "a.log.gz", gzipped(text));
  for (const char* name : {"a.log", "a.log.gz"}) {
    for (bool rewound : {false, true}) {
      Input in;
      ASSERT_TRUE(in.open(dir / name));
      if (rewound) {
        in.keep(true);
        std::string_view line;
        for (int i = 0; i < 1000 && in.next_line(line); ++i) in.holds_zero(line);
        in.rewind();
      }
      std::string_view line;
      size_t lines = 0, with_zeros = 0;
      while (in.next_line(line)) {
        ++lines;
        bool zero = line.find('\0') != std::string_view::npos;
        with_zeros += zero;
        ASSERT_EQ(in.holds_zero(line), zero) << name << (rewound ? " rewound" : "") << ", line " << lines;
      }
      EXPECT_EQ(in.error(), "");
      EXPECT_GT(with_zeros, 100u);
      EXPECT_EQ(line, std::string_view("last\0", 5)) << name;
    }
  }
}

TEST(Input, WhatCannotBeOpened) {
  test::TempDir dir;
  Input missing, directory;
  EXPECT_FALSE(missing.open(dir / "none.log"));
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_FALSE(directory.open(dir.path()));
  EXPECT_EQ(directory.error(), "Is a directory");
}

}  // namespace
}  // namespace loquax::import
