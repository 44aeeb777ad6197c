// The encoding of an archive's blocks: every field of every kind of event
// comes back as it went in, and bytes that are no block are refused
// without reading past them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/day_block.h"

namespace loquax::import {
namespace {

std::vector<StoredEvent> sample_events() {
  const int64_t day = 17959 * int64_t{86400};
  std::vector<StoredEvent> events;
  auto add = [&](int64_t instant, Kind kind, std::string_view nick, std::string_view text) -> StoredEvent& {
    StoredEvent& e = events.emplace_back();
    e.instant = instant;
    e.kind = kind;
    e.nick = nick;
    e.text = text;
    e.channel = "#chan";
    return e;
  };
  add(day + 5, Kind::message, "alice", "hello").mark = '@';
  add(day + 3, Kind::message, "bob", "a step back in time").seconds = false;
  StoredEvent& join = add(day + 60, Kind::join, "carol", "");
  join.host = "~c@host.example";
  join.channel = "#other";
  StoredEvent& kick = add(day + 86399, Kind::kick, "carol", "a reason");
  kick.other = "alice";
  add(day + 86400 + 1, Kind::nick, "alice", "").other = "alice_";
  StoredEvent& id = add(day + 2 * 86400, Kind::message, "dave", "caf\xe9");
  id.utf8 = false;
  id.bot = true;
  id.id = "1234567890";
  add(day + 2 * 86400 + 7, Kind::mode, "", "+o alice_").letter = true;
  add(day + 2 * 86400 + 8, Kind::message, "alice", "");  // an empty text, a nick seen before
  add(day + 2 * 86400 + 9, Kind::message, "alice", "an export's\ntwo lines\n");
  return events;
}

void expect_same(const StoredEvent& a, const StoredEvent& b) {
  EXPECT_EQ(a.instant, b.instant);
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.mark, b.mark);
  EXPECT_EQ(a.seconds, b.seconds);
  EXPECT_EQ(a.undated, b.undated);
  EXPECT_EQ(a.utf8, b.utf8);
  EXPECT_EQ(a.letter, b.letter);
  EXPECT_EQ(a.bot, b.bot);
  EXPECT_EQ(a.nick, b.nick);
  EXPECT_EQ(a.other, b.other);
  EXPECT_EQ(a.channel, b.channel);
  EXPECT_EQ(a.host, b.host);
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.id, b.id);
}

TEST(DayBlock, EveryFieldComesBackThroughCompression) {
  std::vector<StoredEvent> in = sample_events();
  BlockEncoder encoder;
  for (const StoredEvent& e : in) encoder.add(e);
  EXPECT_EQ(encoder.first_day(), 17959);
  EXPECT_EQ(encoder.last_day(), 17961);
  uint32_t count = encoder.events();
  size_t raw_size = 0;
  std::string packed = encoder.compress(kBlockLevel, raw_size), back, error;
  EXPECT_EQ(encoder.events(), 0u);
  ASSERT_TRUE(decompress_block(packed, raw_size, back, error)) << error;
  EXPECT_FALSE(decompress_block(packed, raw_size + 1, back, error));
  std::vector<StoredEvent> out;
  ASSERT_TRUE(decode_block(back, 17959, 17961, count, 7, out));
  ASSERT_EQ(out.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    SCOPED_TRACE(i);
    expect_same(in[i], out[i]);
    EXPECT_EQ(out[i].source, 7);
  }
  // Days outside the record's, another count: no block of those.
  out.clear();
  EXPECT_FALSE(decode_block(back, 17960, 17961, count, 7, out));
  out.clear();
  EXPECT_FALSE(decode_block(back, 17959, 17960, count, 7, out));
  out.clear();
  EXPECT_FALSE(decode_block(back, 17959, 17961, count - 1, 7, out));
}

TEST(DayBlock, UndatedEventsKeepTheirSecondOfTheDay) {
  BlockEncoder encoder;
  StoredEvent e;
  e.undated = true;
  e.kind = Kind::message;
  e.nick = "dave";
  e.text = "no date";
  for (int64_t second : {43200, 43260, 0, 86399}) {
    e.instant = second;
    encoder.add(e);
  }
  EXPECT_EQ(encoder.first_day(), kUndatedDay);
  std::string raw = encoder.take();
  std::vector<StoredEvent> out;
  ASSERT_TRUE(decode_block(raw, kUndatedDay, kUndatedDay, 4, 1, out));
  EXPECT_EQ(out[2].instant, 0);
  EXPECT_EQ(out[3].instant, 86399);
  out.clear();
  EXPECT_FALSE(decode_block(raw, 0, 0, 4, 1, out)) << "undated events in a block of a date";
}

// Each prefix and each byte changed: refused or read, never read past its
// end (ASan watches the reads: the bytes are copied to a buffer of their
// own size).
TEST(DayBlock, BytesThatAreNoBlockAreRefused) {
  BlockEncoder encoder;
  for (const StoredEvent& e : sample_events()) encoder.add(e);
  const std::string raw = encoder.take();
  std::vector<StoredEvent> out;
  for (size_t n = 0; n < raw.size(); ++n) {
    std::string cut = raw.substr(0, n);
    out.clear();
    EXPECT_FALSE(decode_block(cut, 17959, 17961, 9, 1, out)) << "cut after " << n << " bytes";
  }
  for (size_t i = 0; i < raw.size(); ++i) {
    for (unsigned char flip : {0x01, 0x80, 0xFF}) {
      std::string bad = raw;
      bad[i] = static_cast<char>(bad[i] ^ flip);
      out.clear();
      if (!decode_block(bad, 17959, 17961, 9, 1, out)) continue;
      for (const StoredEvent& e : out) {
        for (std::string_view v : {e.nick, e.other, e.channel, e.host, e.text, e.id}) {
          EXPECT_TRUE(v.empty() || (v.data() >= bad.data() && v.data() + v.size() <= bad.data() + bad.size()));
        }
      }
    }
  }
  out.clear();
  EXPECT_FALSE(decode_block(std::string(1, '\x04'), 17959, 17961, 0, 1, out)) << "an encoding yet to come";
  EXPECT_FALSE(decode_block(std::string(1, PackWriter::kEncoding), 17959, 17961, 0, 1, out)) << "a pack";
  // A record of more events than its bytes could hold: no room made for them.
  std::vector<StoredEvent> none;
  EXPECT_FALSE(decode_block(raw, 17959, 17961, UINT32_MAX, 1, none));
  EXPECT_EQ(none.capacity(), 0u);
}

}  // namespace
}  // namespace loquax::import

namespace loquax::import {
namespace {

// A block tells whether its events come in the order of their days, which
// lets a reader take it a day at a time.
TEST(DayBlock, EventsOutOfTheOrderOfDaysAreToldOf) {
  for (bool back : {false, true}) {
    BlockEncoder encoder;
    StoredEvent e;
    e.kind = Kind::message;
    e.nick = "alice";
    for (int64_t instant : {86400 * 10 + 86399, 86400 * 11 + 5, back ? 86400 * 10 + 86398 : 86400 * 11 + 6}) {
      e.instant = instant;
      encoder.add(e);
    }
    std::string raw = encoder.take();
    BlockReader reader;
    ASSERT_TRUE(reader.open(raw, 10, 11, 3, 1));
    EXPECT_EQ(reader.in_day_order(), !back);
    int n = 0;
    while (reader.next(e)) ++n;
    EXPECT_EQ(n, 3);
    EXPECT_TRUE(reader.ok());
  }
}

}  // namespace
}  // namespace loquax::import

namespace loquax::import {
namespace {

// Events listed by the reading thread come back as they went in, a
// channel of the event before written once, fields of every length.
TEST(EventList, EventsComeBackAsTheyWentIn) {
  std::vector<StoredEvent> in = sample_events();
  std::string longer(300, 'x');
  for (size_t n : {size_t{1}, size_t{3}, size_t{4}, size_t{7}, size_t{8}, size_t{16}, size_t{17}, size_t{300}}) {
    StoredEvent& e = in.emplace_back(in.back());
    e.nick = std::string_view(longer).substr(0, n);
    e.channel = n % 2 == 0 ? "#chan" : "#other";
  }
  EventList list;
  for (const StoredEvent& e : in) list.add(e);
  EXPECT_EQ(list.events(), in.size());
  size_t i = 0;
  list.each([&](const StoredEvent& e) {
    ASSERT_LT(i, in.size());
    SCOPED_TRACE(i);
    expect_same(in[i++], e);
  });
  EXPECT_EQ(i, in.size());
  list.clear();
  EXPECT_EQ(list.events(), 0u);
  list.each([&](const StoredEvent&) { ADD_FAILURE() << "an event after clear()"; });
}

}  // namespace
}  // namespace loquax::import

namespace loquax::import {
namespace {

// Blocks of tricky events, each made by one encoder: the samples, texts
// empty, long and not UTF-8, a block of many names, undated events, and a
// block of no events.
std::vector<std::string> tricky_blocks() {
  std::vector<std::string> raws;
  BlockEncoder encoder;
  for (const StoredEvent& e : sample_events()) encoder.add(e);
  raws.push_back(encoder.take());
  const std::string long_text(70000, 'x'), bytes = std::string("\xff\xfe\0\x01 \xc3", 6);
  std::vector<std::string> names, hosts;  // the encoder keeps views of them until take()
  for (int i = 0; i < 300; ++i) {
    names.push_back("nick" + std::to_string(i));
    hosts.push_back(names.back() + "@host");
  }
  StoredEvent e;
  e.kind = Kind::message;
  e.channel = "#chan";
  e.instant = 17960 * int64_t{86400};
  for (std::string_view text : {std::string_view(), std::string_view(long_text), std::string_view(bytes)}) {
    e.text = text;
    e.nick = "alice";
    e.utf8 = text != bytes;
    encoder.add(e);
  }
  raws.push_back(encoder.take());
  e.text = "hi";
  for (size_t i = 0; i < names.size(); ++i) {
    e.nick = names[i];
    e.host = hosts[i];
    ++e.instant;
    encoder.add(e);
  }
  raws.push_back(encoder.take());
  e.undated = true;
  e.instant = 600;
  encoder.add(e);
  raws.push_back(encoder.take());
  raws.push_back(encoder.take());
  return raws;
}

// Each block comes out of a pack as the bytes it had alone, and blocks of
// version 1 are not taken in.
TEST(DayPack, BlocksComeBackAsTheyWere) {
  const std::vector<std::string> raws = tricky_blocks();
  PackWriter writer;
  for (const std::string& raw : raws) ASSERT_TRUE(writer.add(raw));
  EXPECT_FALSE(writer.add(std::string("\x01\x00\x00", 3))) << "a block of version 1";
  EXPECT_EQ(writer.blocks(), raws.size());
  const std::string pack = writer.take();
  EXPECT_EQ(writer.blocks(), 0u);
  PackReader reader;
  ASSERT_TRUE(reader.open(pack));
  ASSERT_EQ(reader.blocks(), raws.size());
  std::string raw;
  for (uint32_t i = 0; i < raws.size(); ++i) {
    ASSERT_TRUE(reader.block(i, raw));
    EXPECT_EQ(raw, raws[i]) << "block " << i;
  }
  EXPECT_FALSE(reader.block(static_cast<uint32_t>(raws.size()), raw));
  std::vector<StoredEvent> out;
  ASSERT_TRUE(reader.block(2, raw));
  ASSERT_TRUE(decode_block(raw, 17960, 17960, 300, 1, out));
  EXPECT_EQ(out[299].host, "nick299@host");
}

// A pack cut anywhere, or with a byte changed, is refused or gives blocks
// that are each checked as a block is, never read past its end.
TEST(DayPack, BytesThatAreNoPackAreRefused) {
  PackWriter writer;
  std::vector<std::string> raws = tricky_blocks();
  raws.resize(2);
  raws[1] = raws[0];
  for (const std::string& raw : raws) writer.add(raw);
  const std::string pack = writer.take();
  PackReader reader;
  for (size_t n = 0; n < pack.size(); ++n) EXPECT_FALSE(reader.open(pack.substr(0, n))) << "cut after " << n;
  std::string raw;
  for (size_t i = 0; i < pack.size(); ++i) {
    std::string bad = pack;
    bad[i] = static_cast<char>(bad[i] ^ 0x80);
    if (!reader.open(bad)) continue;
    for (uint32_t b = 0; b < reader.blocks(); ++b) {
      ASSERT_TRUE(reader.block(b, raw));
      std::vector<StoredEvent> out;
      decode_block(raw, 17959, 17961, 9, 1, out);
    }
  }
  EXPECT_FALSE(reader.open(std::string("\x03\xff\xff\xff\xff\x0f", 6))) << "more blocks than bytes";
}

}  // namespace
}  // namespace loquax::import
