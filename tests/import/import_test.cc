#include "import/import.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/fixture.h"

namespace loquax::import {
namespace {

// The time zone database takes a TZ it does not know (a POSIX rule such as
// "CET-1") for UTC; the importer refuses it rather than write wrong times.
TEST(Import, AZoneInTzThatTheDatabaseLacks) {
  test::TempDir dir;
  test::write_file(dir / "chan.weechatlog", "2019-03-04T12:00:00.000000Z\ta\thi\n");
  Options o;
  o.files = {dir / "chan.weechatlog"};
  o.output = dir / "out.log";
  const char* before = std::getenv("TZ");
  std::string saved = before != nullptr ? before : "";
  ::setenv("TZ", "CET-1", 1);
  EXPECT_EQ(run(o), 1);
  EXPECT_FALSE(test::file_exists(dir / "out.log"));
  ::setenv("TZ", ":Europe/Paris", 1);
  EXPECT_EQ(run(o), 0);
  EXPECT_EQ(test::read_file(dir / "out.log"), "13:00 <a> hi\n");
  if (before != nullptr) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
}

}  // namespace
}  // namespace loquax::import
