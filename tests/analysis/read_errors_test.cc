// A read that fails (EIO from a failing disk or an NFS mount) is no end of
// a file: every file loquax reads is then a fatal error naming it, never a
// page built from part of it.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <cerrno>
#include <memory>
#include <string>

#include "analysis/parse_log.h"
#include "analysis/photos.h"
#include "base/file_id.h"
#include "report/page.h"
#include "run/config.h"
#include "support/faulty_calls.h"
#include "support/fixture.h"

namespace loquax {
namespace {

// Reads of path fail with EIO from byte `from` on.
void fail_reads(test::FaultyCalls& calls, const std::string& path, off_t from) {
  FileId failing;
  ASSERT_TRUE(regular_file_id(path, failing));
  calls.read_fails = [failing, from](int fd, off_t offset) {
    FileId id;
    return offset >= from && regular_file_id(fd, id) && id == failing ? EIO : 0;
  };
}

std::string a_log(int lines) {
  std::string log;
  for (int i = 0; i < lines; ++i) log += "12:00 <nick" + std::to_string(i % 50) + "> some words of line " + std::to_string(i) + "\n";
  return log;
}

// In order, and in pieces with the failing read in a middle piece or in
// the last one, on one thread or three.
TEST(ReadErrors, ALogThatCannotBeReadToItsEndIsFatal) {
  test::TempDir dir;
  std::string path = dir / "chan.log";
  std::string log = a_log(30000);
  test::write_file(path, log);
  const uint64_t third = log.size() / 3;
  struct Case {
    const char* name;
    PieceOptions options;
    off_t failing_from;
  };
  PieceOptions in_order;
  PieceOptions three_pieces;
  three_pieces.threads = 3;
  three_pieces.min_size = 0;
  three_pieces.splits = {third, 2 * third};
  PieceOptions one_thread = three_pieces;
  one_thread.threads = 1;
  for (const Case& c : {Case{"in order", in_order, static_cast<off_t>(third)},
                        Case{"a middle piece", three_pieces, static_cast<off_t>(third + 5000)},
                        Case{"the last piece", three_pieces, static_cast<off_t>(2 * third + 5000)},
                        Case{"pieces on one thread", one_thread, static_cast<off_t>(third + 5000)}}) {
    SCOPED_TRACE(c.name);
    auto store = std::make_unique<Store>();
    store->debug = kDebugNone;
    test::FaultyCalls calls;
    fail_reads(calls, path, c.failing_from);
    EXPECT_EQ(test::fatal_message([&] { parse_log(*store, path, c.options); }),
              "can't read log file \"" + path + "\" : Input/output error\n");
  }
}

TEST(ReadErrors, PhotoListsAndConfigurationsThatCannotBeReadAreFatal) {
  test::TempDir dir;
  std::string photos = dir / "photos", conf = dir / "conf";
  std::string list;
  for (int i = 0; i < 20000; ++i) list += "nick" + std::to_string(i) + " nick.png\n";
  test::write_file(photos, list);
  std::string script = "debug : none\n";
  for (int i = 0; i < 80000; ++i) script += "channel : #chan\n";  // more than one block of the reader
  script += "output : " + dir / "index.html" + "\n";
  test::write_file(conf, script);
  {
    auto store = std::make_unique<Store>();
    test::FaultyCalls calls;
    fail_reads(calls, photos, 1);
    EXPECT_EQ(test::fatal_message([&] { parse_photo(*store, photos); }),
              "can't read photo file \"" + photos + "\" : Input/output error\n");
  }
  auto store = std::make_unique<Store>();
  test::FaultyCalls calls;
  fail_reads(calls, conf, 1);
  EXPECT_EQ(test::fatal_message([&] { parse_config(*store, conf.c_str()); }),
            "can't read config file : \"" + conf + "\" : Input/output error\n");
  EXPECT_FALSE(test::file_exists(dir / "index.html")) << "the lines after the failing read ran";
}

// A header or footer cut by a failing read would end the page in part of
// it: the old page stays.
TEST(ReadErrors, AHeaderOrFooterThatCannotBeReadKeepsTheOldPage) {
  for (const char* which : {"header", "footer"}) {
    SCOPED_TRACE(which);
    test::TempDir dir;
    std::string page = dir / "index.html", copied = dir / which;
    test::write_file(page, "old page\n");
    test::write_file(copied, std::string(10000, 'x'));
    auto store = std::make_unique<Store>();
    (std::string(which) == "header" ? store->header : store->footer) = copied;
    test::FaultyCalls calls;
    fail_reads(calls, copied, 4000);
    EXPECT_EQ(test::fatal_message([&] { gen_xhtml(*store, page); }),
              "can't read " + std::string(which) + " file \"" + copied + "\" : Input/output error\n");
    EXPECT_EQ(test::read_file(page), "old page\n");
  }
}

}  // namespace
}  // namespace loquax
