/*
 * Checks how text and counts reach the written page. The escaping cases write through a PageWriter
 * and read the file back only after close() has succeeded. The chart cases fill a Store by hand,
 * render it with gen_xhtml and search the page for the exact bar markup, and the last case expects
 * a fatal message instead of a page.
 */
#include "report/page.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "report/writer.h"
#include "support/fixture.h"

namespace loquax {
namespace {

std::string page_of(Store& s) {
  test::TempDir dir;
  gen_xhtml(s, dir / "p.html");
  return test::read_file(dir / "p.html");
}

TEST(Printhtml, EscapesMarkupAndDropsControlBytes) {
  test::TempDir dir;
  {
    PageWriter out;
    ASSERT_TRUE(out.open(dir / "t"));
    printhtml(out, "&<>\"'\xe9");
    out.put("|");
    printattr(out, "&<>\"'");
    out.put("|");
    // The length of 11 keeps the zero byte and the d after it in the string. The literal is split
    // because \x03 would otherwise take the b as another hex digit. The tab is the one control
    // byte that stays.
    printhtml(out, std::string("a\x01\x02\x03" "b\x1f\x7f\tc\0d", 11));
    out.put("|");
    printhtml(out, "");
    ASSERT_TRUE(out.close());
  }
  EXPECT_EQ(test::read_file(dir / "t"), "&amp;&lt;&gt;\"'\xe9|&amp;&lt;&gt;&quot;'|ab\tcd|");
}

TEST(Printhtml, LongTextsPassThroughTheBuffer) {
  test::TempDir dir;
  std::string big(200000, 'a');
  big[150000] = '<';
  {
    PageWriter out;
    ASSERT_TRUE(out.open(dir / "t"));
    printhtml(out, big);
    out.put(big);
    ASSERT_TRUE(out.close());
  }
  // Only the first copy has its markup escaped, since put() writes its bytes as they are.
  std::string want = big.substr(0, 150000) + "&lt;" + big.substr(150001) + big;
  EXPECT_EQ(test::read_file(dir / "t"), want);
}

TEST(GenXhtml, BarsOfHugeCountsStayWithinTheirCharts) {
  auto s = std::make_unique<Store>();
  s->lastdays[0].total = INT32_MAX;
  s->lastdays[0].periods[0] = INT32_MAX;
  s->lastdays[1].total = INT32_MAX / 2;
  s->lastdays[1].periods[3] = INT32_MAX / 2;
  s->hours[3] = INT32_MAX;
  s->lines = INT32_MAX;
  int32_t id = s->users.dichotomic("busy", false);
  s->users[id].lines = INT32_MAX;
  s->users[id].periods[0] = INT32_MAX;
  s->users[id].letters = INT32_MAX;
  std::string page = page_of(*s);
  EXPECT_NE(page.find("<small>2147483647</small><div class=\"v1\" style=\"height:150px\"></div>"), std::string::npos);
  // Half of the largest count, 1073741823 of 2147483647, on a chart 150 pixels high gives 74.99,
  // cut to 74.
  EXPECT_NE(page.find("<div class=\"v4\" style=\"height:74px\"></div>"), std::string::npos);
  EXPECT_NE(page.find("<small>100.0%</small><div class=\"v1\" style=\"height:150px\"></div>"), std::string::npos);
  EXPECT_NE(page.find("<div class=\"h1\" style=\"width:100px\"></div>"), std::string::npos);
}

TEST(GenXhtml, PageThatCannotBeCreatedIsFatal) {
  auto s = std::make_unique<Store>();
  EXPECT_EQ(test::fatal_message([&] { gen_xhtml(*s, "/nonexistent-dir/p.html"); }),
            "can't open xhtml file \"/nonexistent-dir/p.html\"\n");
}

}  // namespace
}  // namespace loquax
