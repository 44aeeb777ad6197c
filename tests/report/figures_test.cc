/*
 * Tests the JSON figures against the schema, against the HTML page of the same run, and against
 * small logs made up here. Example runs the program on a copy of the example channel and keeps its
 * page and its JSON, while figures_of goes through the library directly, from a log's text to the
 * JSON in one call. Either JSON is read back by parsed, which also checks its encoding, and
 * schema_problems turns a breach of the schema into text. The last tests cover the path of the
 * JSON file and the cases in which writing it must fail.
 */
#include "report/figures.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/schema.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>

#include "analysis/parse_log.h"
#include "analysis/words.h"
#include "report/catalogue.h"
#include "report/page.h"
#include "report/writer.h"
#include "support/fixture.h"

namespace fs = std::filesystem;

namespace loquax {
namespace {

// A parse error is noted as a failure but doesn't stop the caller, which gets an empty object; the
// ASSERT on HasMember in the tests then ends them. The flag makes invalid UTF-8 a parse error too.
rapidjson::Document parsed(const std::string& json) {
  rapidjson::Document d;
  d.Parse<rapidjson::kParseValidateEncodingFlag>(json.c_str(), json.size());
  EXPECT_FALSE(d.HasParseError()) << rapidjson::GetParseError_En(d.GetParseError()) << " at " << d.GetErrorOffset();
  if (d.HasParseError()) d.SetObject();  // which the tests' first look finds wanting
  return d;
}

// The problems schema/figures.schema.json finds in json, or "".
std::string schema_problems(const std::string& json) {
  // Read again on each call, so the result depends on nothing but json and the schema file.
  rapidjson::Document schema_json = parsed(test::read_file(LOQUAX_FIGURES_SCHEMA));
  rapidjson::SchemaDocument schema(schema_json);
  rapidjson::SchemaValidator validator(schema);
  rapidjson::Document d = parsed(json);
  // Accept plays the document through the validator and gives false as soon as a rule is broken,
  // so the text below tells of one breach and not of all.
  if (d.Accept(validator)) return "";
  rapidjson::StringBuffer where, rule;
  validator.GetInvalidSchemaPointer().StringifyUriFragment(rule);
  validator.GetInvalidDocumentPointer().StringifyUriFragment(where);
  return std::string(where.GetString()) + " breaks " + rule.GetString() + " (" + validator.GetInvalidSchemaKeyword() +
         ")";
}

// The example channel, run as shipped: its page and its figures.
struct Example {
  // Works in a copy, because the run writes its page and figures into the folder. The checks here
  // are EXPECT, since an ASSERT returns from its function and can't be used in a constructor.
  Example() {
    for (const auto& entry : fs::directory_iterator(LOQUAX_EXAMPLE)) {
      // Copied entry by entry, so that the files land in the folder itself, and subfolders come
      // with their content.
      fs::copy(entry.path(), fs::path(dir.path()) / entry.path().filename(), fs::copy_options::recursive);
    }
    test::Result r = test::run_loquax({"loquax.conf"}, dir.path(), dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    page = test::read_file(dir / "index.html");
    json = test::read_file(dir / "index.json");
  }
  // The division of the page with that id.
  std::string section(const std::string& id) const {
    // The division ends at the first "</div>" followed by an empty line, so divisions inside it
    // must close without one. For an id that isn't there the EXPECT fails and substr then throws.
    size_t at = page.find("<div id=\"loquax_" + id + "\">");
    EXPECT_NE(at, std::string::npos) << id;
    return page.substr(at, page.find("</div>\n\n", at) - at);
  }
  test::TempDir dir;
  std::string page, json;
};

TEST(Figures, TheExampleHoldsToTheSchema) {
  Example example;
  EXPECT_EQ(schema_problems(example.json), "");
  rapidjson::Document d = parsed(example.json);
  // RapidJSON asserts on a member that isn't there, so this has to stop the test before the next
  // line.
  ASSERT_TRUE(d.HasMember("version"));
  EXPECT_EQ(d["version"].GetInt(), kFiguresVersion);
}

// Shows that the schema can refuse at all: each case spoils one thing in figures that the test
// above finds valid.
TEST(Figures, TheSchemaRefusesWhatBreaksIt) {
  Example example;
  rapidjson::Document d = parsed(example.json);
  ASSERT_TRUE(d.HasMember("people"));
  const struct {
    const char* what;
    std::function<void(rapidjson::Document&)> change;
  } kBroken[] = {
      {"no version", [](rapidjson::Document& j) { j.RemoveMember("version"); }},
      {"23 hours", [](rapidjson::Document& j) { j["hours"].PopBack(); }},
      {"a negative count", [](rapidjson::Document& j) { j["people"][0]["lines"].SetInt(-1); }},
      {"a counter missing", [](rapidjson::Document& j) { j["people"][0]["counts"].RemoveMember("smiles"); }},
      {"a date of no pattern", [](rapidjson::Document& j) { j["calendar"]["latest_date"].SetString("2022-9-5"); }},
  };
  for (const auto& broken : kBroken) {
    rapidjson::Document copy;
    // A deep copy, so that the damage of one case doesn't reach the next.
    copy.CopyFrom(d, copy.GetAllocator());
    broken.change(copy);
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    copy.Accept(writer);
    // The copy was written back to text because schema_problems takes text, as the program would
    // write it.
    EXPECT_NE(schema_problems(text.GetString()), "") << broken.what;
  }
}

// Reads the page with regular expressions and compares each row with the entry at the same place
// in the JSON. A pattern that no longer fits the page would match nothing and compare nothing,
// which is why the rows are counted after the loops.
TEST(Figures, AgreeWithTheExamplePage) {
  Example example;
  rapidjson::Document d = parsed(example.json);
  ASSERT_TRUE(d.HasMember("people"));
  const auto& people = d["people"];

  // The ranking: place, nick and lines of every row, in order.
  std::string ranking = example.section("topusers");
  std::regex row("<tr><td>([0-9]+)</td><td>([^<]*)</td><td>([0-9]+)</td>");
  int rows = 0;
  for (std::sregex_iterator it(ranking.begin(), ranking.end(), row), end; it != end; ++it, ++rows) {
    const auto& p = people[static_cast<rapidjson::SizeType>(rows)];
    EXPECT_EQ(std::stoi((*it)[1]), p["rank"].GetInt());
    // The JSON has the nick as plain text, so it is put through the page's own escaping before the
    // two are compared.
    EXPECT_EQ((*it)[2], html_text(p["nick"].GetString(), true));
    EXPECT_EQ(std::stoi((*it)[3]), p["lines"].GetInt());
  }
  EXPECT_GT(rows, 10);
  EXPECT_EQ(rows, d["ranked_on_page"].GetInt());

  // The hours: each share as the page prints it, and the busiest the
  // tallest bar.
  std::string hours = example.section("tophours");
  // The bar is optional in the pattern: an hour without one still matches, with its third group
  // unset, and counts as height 0.
  std::regex share("<small>([0-9.]+)%</small>(<div class=\"v[0-9]\" style=\"height:([0-9]+)px\")?");
  int hour = 0, tallest = -1, busiest = -1;
  for (std::sregex_iterator it(hours.begin(), hours.end(), share), end; it != end; ++it, ++hour) {
    char text[32];
    // Rounded to one decimal as on the page: 5 lines of 200 give "2.5".
    std::snprintf(text, sizeof text, "%.1f", d["hours"][hour].GetInt() * 100.0 / d["totals"]["lines"].GetInt());
    EXPECT_EQ((*it)[1], text) << hour;
    int height = (*it)[3].matched ? std::stoi((*it)[3]) : 0;
    // Only a taller bar replaces the one before, so of equal bars the earliest hour is kept.
    if (height > tallest) tallest = height, busiest = hour;
  }
  EXPECT_EQ(hour, 24);
  EXPECT_EQ(busiest, d["busiest_hour"].GetInt());

  // The words and the big numbers, row by row.
  std::string words = example.section("topwords");
  std::regex word_row("<tr><td>([0-9]+)</td><td>\"([^\"]*)\"</td><td>([0-9]+)</td></tr>");
  rapidjson::SizeType w = 0;
  for (std::sregex_iterator it(words.begin(), words.end(), word_row), end; it != end; ++it, ++w) {
    EXPECT_EQ((*it)[2], d["words"][w]["word"].GetString());
    EXPECT_EQ(std::stoi((*it)[3]), d["words"][w]["count"].GetInt());
  }
  EXPECT_EQ(w, d["words"].Size());
  EXPECT_GT(w, 0u);
  std::string big = example.section("bignumbers");
  // The middle cell is matched but not compared.
  std::regex big_row("<tr><td>([^<]*)</td><td>[^<]*</td><td>([0-9]+)</td></tr>");
  rapidjson::SizeType b = 0;
  for (std::sregex_iterator it(big.begin(), big.end(), big_row), end; it != end; ++it, ++b) {
    EXPECT_EQ((*it)[1], html_text(d["big_numbers"][b]["nick"].GetString(), true));
    EXPECT_EQ(std::stoi((*it)[2]), d["big_numbers"][b]["count"].GetInt());
  }
  EXPECT_EQ(b, d["big_numbers"].Size());

  // The calendar: every day with lines, in order, with its lines.
  std::string calendar = example.section("calendar");
  // The count must start with 1 to 9, so cells that show 0 lines are passed over, as the JSON is
  // expected to leave those days out.
  std::regex day_cell("title=\"([0-9-]+): ([1-9][0-9]*)\"");
  std::map<std::string, int> shown;
  for (std::sregex_iterator it(calendar.begin(), calendar.end(), day_cell), end; it != end; ++it) {
    shown[(*it)[1]] = std::stoi((*it)[2]);
  }
  // Keyed by date on both sides, so a day that only one of them has makes the maps differ.
  std::map<std::string, int> figures;
  for (const auto& day : d["calendar"]["days"].GetArray()) figures[day["date"].GetString()] = day["lines"].GetInt();
  EXPECT_EQ(shown, figures);
  EXPECT_GT(figures.size(), 100u);
}

// The settings go into the store first, then the log is parsed, then bestwords works on what was
// parsed, and figures_json comes last.
std::string figures_of(const std::string& log, int language, PageCharset charset, bool counts_only = false) {
  test::TempDir dir;
  test::write_file(dir / "c.log", log);
  auto s = test::fixed_store();
  s->language = language;
  s->charset = charset;
  s->counts_only = counts_only;
  s->history = 1;
  parse_log(*s, dir / "c.log");
  bestwords(*s);
  return figures_json(*s);
}

// Each call parses the log anew into a store of its own, so equal bytes mean that nothing of the
// run itself gets into the figures.
TEST(Figures, SameLogsGiveTheSameBytes) {
  std::string log =
      "--- Log opened Mon Sep 05 10:12:05 2022\n10:13 <bob> hello there\n10:14 <amy> hello bob\n"
      "--- Day changed Tue Sep 06 2022\n09:00 <amy> morning\n";
  std::string once = figures_of(log, 0, kCharsetUtf8);
  EXPECT_EQ(figures_of(log, 0, kCharsetUtf8), once);
  EXPECT_EQ(schema_problems(once), "");
  rapidjson::Document d = parsed(once);
  ASSERT_TRUE(d.HasMember("people"));
  // amy before bob: two lines against one.
  EXPECT_STREQ(d["people"][0]["nick"].GetString(), "amy");
  EXPECT_STREQ(d["people"][0]["last_seen"].GetString(), "2022-09-06");
  EXPECT_STREQ(d["calendar"]["months"][0]["month"].GetString(), "2022-09");
}

// Texts of the log reach the figures in UTF-8, read as the page's own
// charset has them when they are not UTF-8 already; control bytes are
// escaped.
TEST(Figures, TextsAreUtf8WhateverTheCharsetOfThePage) {
  const struct {
    const char* language;
    PageCharset charset;
    std::string nick, quote, nick_utf8, quote_utf8;
  } kCases[] = {
      {"en", kCharsetLanguage, "caf\xe9", "d\xe9j\xe0 vu", "caf\xc3\xa9", "d\xc3\xa9j\xc3\xa0 vu"},
      {"en", kCharsetLanguage, "caf\xc3\xa9", "ok", "caf\xc3\xa9", "ok"},  // UTF-8 as it is
      {"ru", kCharsetLanguage, "\xc1\xc2", "\xd0\xd2\xc9\xd7\xc5\xd4", "\xd0\xb0\xd0\xb1",
       "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},                // KOI8-R: аб, привет
      {"en", kCharsetUtf8, "caf\xe9", "a\x01z", "caf\xc3\xa9", "a\x01z"},  // CP1252, as the page reads it
  };
  for (const auto& c : kCases) {
    std::string log = "10:00 <" + c.nick + "> " + c.quote + "\n";
    // One line by one nick, so the figures have exactly one person to look at.
    std::string json = figures_of(log, find_language(c.language), c.charset);
    rapidjson::Document d = parsed(json);
    ASSERT_TRUE(d.HasMember("people"));
    ASSERT_EQ(d["people"].Size(), 1u) << c.nick;
    EXPECT_EQ(d["people"][0]["nick"].GetString(), c.nick_utf8) << c.nick;
    // The parser has undone the escapes by now, so the control byte of "a\x01z" is compared as the
    // byte itself.
    EXPECT_EQ(d["people"][0]["quote"].GetString(), c.quote_utf8) << c.nick;
  }
}

// Under counts_only no text of the log reaches the figures, and every count does.
TEST(Figures, CountsOnlyHoldNoText) {
  // Brings in text by three ways, a repeated word, a link and a topic, with one mark of each
  // looked for below.
  std::string log =
      "--- Log opened Mon Sep 05 10:12:05 2022\n10:13 <bob> kettle kettle kettle sings\n"
      "10:14 <amy> http://example.org/plans\n10:15 -!- amy changed the topic of #c to: weekend plans\n";
  std::string all = figures_of(log, 0, kCharsetUtf8), counts = figures_of(log, 0, kCharsetUtf8, true);
  for (const char* text : {"kettle", "example.org", "weekend"}) {
    // Proves that the text does reach the figures without counts_only; otherwise its absence below
    // would mean nothing.
    EXPECT_NE(all.find(text), std::string::npos) << text;
    EXPECT_EQ(counts.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(schema_problems(counts), "");
  rapidjson::Document a = parsed(all), c = parsed(counts);
  // Compares the objects with all their members, whatever the order of these.
  EXPECT_TRUE(a["totals"] == c["totals"]);
  EXPECT_TRUE(a["people"][0]["counts"] == c["people"][0]["counts"]);
  EXPECT_EQ(c["topics"].Size(), 0u);
}

// Only the last extension gives way to ".json". A dot in a folder's name, as in "a.b/stats", or at
// the start of the file's name, as in ".stats", begins no extension, and there ".json" is added.
TEST(Figures, BesideThePage) {
  const struct {
    const char* page;
    const char* figures;
  } kPaths[] = {
      {"index.html", "index.json"}, {"out/stats.xhtml", "out/stats.json"},
      {"stats", "stats.json"},      {"a.b/stats", "a.b/stats.json"},
      {".stats", ".stats.json"},    {"d/.page", "d/.page.json"},
      {"x.tar.html", "x.tar.json"},
  };
  for (const auto& p : kPaths) EXPECT_EQ(figures_path(p.page), p.figures) << p.page;
}

TEST(Figures, NeverOverALogRead) {
  test::TempDir dir;
  test::write_file(dir / "c.json", "10:00 <amy> hi\n");
  auto s = test::fixed_store();
  parse_log(*s, dir / "c.json");
  // The page c.html would have its figures in c.json, which is the log just parsed, so the write
  // must end in a fatal message and leave the log as it was.
  EXPECT_EQ(test::fatal_message([&] { write_figures(*s, dir / "c.html"); }),
            "can't write json file \"" + (dir / "c.json") + "\" over the file it was read from\n");
  EXPECT_EQ(test::read_file(dir / "c.json"), "10:00 <amy> hi\n");
  // The folder "none" doesn't exist, so here it is the opening that fails, with a message of its
  // own.
  EXPECT_EQ(test::fatal_message([&] { write_figures(*s, dir / "none/c.html"); }),
            "can't open json file \"" + (dir / "none/c.json") + "\"\n");
}

}  // namespace
}  // namespace loquax
