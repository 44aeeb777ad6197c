// UTF-8 logs converted by loquax-import for the charset of a page's
// language give pages whose text reads right once decoded in the charset
// that the page declares.
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

#include "support/fixture.h"

namespace loquax::test {
namespace {

// The page's bytes in UTF-8, as a browser that follows its declaration
// shows them.
std::string decoded(const std::string& bytes, const char* charset) {
  iconv_t cd = iconv_open("UTF-8", charset);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out(bytes.size() * 4, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t left = bytes.size(), room = out.size();
  char* to = out.data();
  EXPECT_NE(iconv(cd, &in, &left, &to, &room), static_cast<size_t>(-1));
  iconv_close(cd);
  out.resize(out.size() - room);
  return out;
}

std::string page_of(const std::string& log, const std::string& charset, const std::string& language) {
  TempDir dir;
  write_file(dir / "chan.weechatlog", log);
  Start import;
  import.program = "loquax-import";
  Result r = run_loquax({"--charset", charset, "-o", "chan.log", "chan.weechatlog"}, dir.path(), "", {}, import);
  EXPECT_EQ(r.status, 0) << r.err;
  write_file(dir / "page.conf", "debug : none\nlanguage : " + language + "\ninput : chan.log\noutput : index.html\n");
  r = run_loquax({"page.conf"}, dir.path(), "");
  EXPECT_EQ(r.status, 0) << r.err;
  return read_file(dir / "index.html");
}

TEST(ImportedPages, Utf8ToTheLatin1OfTheEnglishPage) {
  std::string page = page_of(
      "2026-01-12 10:00:00\tzo\xc3\xab\tcaf\xc3\xa9 cr\xc3\xa8me br\xc3\xbbl\xc3\xa9" "e\n"
      "2026-01-12 10:01:00\tfran\xe7ois\tna\xefve gar\xe7on\n",  // an old line in CP1252
      "ISO-8859-1", "en");
  EXPECT_NE(page.find("charset=ISO-8859-1"), std::string::npos);
  std::string shown = decoded(page, "ISO-8859-1");
  EXPECT_NE(shown.find("caf\xc3\xa9 cr\xc3\xa8me br\xc3\xbbl\xc3\xa9" "e"), std::string::npos);
  EXPECT_NE(shown.find("zo\xc3\xab"), std::string::npos);
  EXPECT_NE(shown.find("na\xc3\xafve gar\xc3\xa7on"), std::string::npos);
  EXPECT_NE(shown.find("fran\xc3\xa7ois"), std::string::npos);
}

TEST(ImportedPages, Utf8ToTheKoi8rOfTheRussianPage) {
  const std::string privet = "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";  // привет
  const std::string olga = "\xd0\x9e\xd0\xbb\xd1\x8c\xd0\xb3\xd0\xb0";            // Ольга
  std::string page = page_of("2026-01-12 10:00:00\t" + olga + "\t" + privet + ", \xd0\xbc\xd0\xb8\xd1\x80!\n",
                             "KOI8-R", "ru");
  EXPECT_NE(page.find("charset=KOI8-R"), std::string::npos);
  std::string shown = decoded(page, "KOI8-R");
  EXPECT_NE(shown.find(privet + ", \xd0\xbc\xd0\xb8\xd1\x80!"), std::string::npos);
  EXPECT_NE(shown.find(olga), std::string::npos);
}

}  // namespace
}  // namespace loquax::test
