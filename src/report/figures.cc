/*
 * Turns one Store into a JSON text and writes that text to a file named after the page.
 * write_figures() refuses a target the run has read, builds the whole text through figures_json(),
 * then hands it to a FileReplacement. A Figures object walks the store once and sends keys and
 * values to a RapidJSON writer over one buffer, so the order of its calls is the order of the
 * output. Strings taken from the store first pass through Texts, which gives UTF-8. The store is
 * only read.
 */
#include "report/figures.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/charset.h"
#include "base/file_id.h"
#include "base/file_replacement.h"
#include "base/write_all.h"
#include "report/calendar.h"
#include "report/catalogue.h"
#include "report/page.h"
#include "report/ranking.h"
#include "report/writer.h"
#include "store/fatal.h"

namespace loquax {

namespace {

using Json = rapidjson::Writer<rapidjson::StringBuffer>;

// The counters by name, in the order of Counter.
constexpr const char* kCounterNames[] = {
    "smiles", "frowns",         "exclamations", "questions", "actions",      "topics",     "modes",
    "kicks",  "kicks_received", "urls",         "joins",     "nick_changes", "monologues",
};
// The names are looked up with the same index as user::counts and Chosen::by_counter, so a missing
// name would read past the array. A swapped order would still compile and mislabel the counts.
static_assert(sizeof kCounterNames / sizeof *kCounterNames == kCounters, "a name for every counter");

// Indexed directly by store.ranking, so the order must follow that setting's values.
constexpr const char* kRankingNames[] = {"lines", "words", "letters"};
// First hour of each six-hour period; hours() puts hour h in period h / 6, which must agree with
// this table.
constexpr int kFirstHour[kPeriods] = {0, 6, 12, 18};

// The texts of one page in UTF-8: a UTF-8 page's texts are UTF-8 already
// (the parser made them so), but for what page_text() leaves out.
class Texts {
 public:
  // Only a page in the language's own charset needs the recoder, so it stays unopened on a UTF-8
  // page. On the other path L() gives the charset name as the catalogue holds it, and a converter
  // that cannot be opened ends the report here, before any output.
  explicit Texts(const Store& store) : utf8_(store.charset == kCharsetUtf8) {
    if (utf8_) return;
    std::string error;
    if (!recoder_.open("UTF-8", L(store, "CHARSET"), error)) {
      fatal(format("the C library cannot convert from %s\n", L(store, "CHARSET")));
    }
  }
  // The result can be the caller's own view, as it is for ASCII, and buffer_ is reused from call
  // to call. Use or copy the result while the argument still lives and before the next call.
  std::string_view operator()(std::string_view text) {
    // Most texts are ASCII, which every charset here reads as it is: no
    // conversion for them (twenty thousand nicks and quotes a big channel).
    bool ascii = true;
    // Where char is signed, a byte such as 0xE9 is negative and would pass for ASCII without the
    // cast.
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return text;
    return utf8_ ? page_text(to_utf8_, text, buffer_) : recoder_.convert(text);
  }

 private:
  // Chooses the converter for non-ASCII text: to_utf8_ with buffer_ when true, recoder_ when
  // false.
  bool utf8_;
  ToUtf8 to_utf8_;
  Recoder recoder_;
  std::string buffer_;
};

// Builds the JSON document. The RapidJSON writer expects a value after each key and balanced Start
// and End calls, so a method that writes a key must also write its value, null or an empty array
// included.
class Figures {
 public:
  explicit Figures(const Store& store) : store_(store), texts_(store) {}

  // Call it once per object: buffer_ is not cleared and the writer accepts a single root. The
  // order of the calls fixes the order of the keys.
  std::string write() {
    json_.StartObject();
    number("version", kFiguresVersion);
    text_key("generator", std::string("loquax ") + kVersion);
    text_key("channel", store_.channel);
    text_key("maintainer", store_.maintainer);
    run();
    settings();
    totals();
    hours();
    last_days();
    calendar();
    people();
    // Under counts_only the texts of the log stay off the figures too, their keys kept empty.
    samples(!store_.counts_only);
    words(!store_.counts_only);
    // Unlike topics, urls and words, which stay as empty arrays, the "emoji" key is absent
    // altogether when it is not shown.
    if (shows_emoji(store_) && !store_.counts_only) emoji();
    json_.EndObject();
    return {buffer_.GetString(), buffer_.GetSize()};
  }

 private:
  void key(const char* k) { json_.Key(k); }
  // The length is passed explicitly because a view need not end in a null byte. The text is
  // written before texts_ is used again, as its result requires.
  void text(std::string_view s) {
    std::string_view t = texts_(s);
    json_.String(t.data(), static_cast<rapidjson::SizeType>(t.size()));
  }
  void text_key(const char* k, std::string_view s) {
    key(k);
    text(s);
  }
  void number(const char* k, int64_t n) {
    key(k);
    json_.Int64(n);
  }
  void flag(const char* k, bool b) {
    key(k);
    json_.Bool(b);
  }
  // A template so that the int64_t sums made here and the store's own arrays share one path; each
  // value is widened to 64 bits.
  template <typename T>
  void numbers(const char* k, const T* values, int n) {
    key(k);
    json_.StartArray();
    for (int i = 0; i < n; ++i) json_.Int64(values[i]);
    json_.EndArray();
  }
  // A missing day becomes null, so the key is present either way.
  void date(const char* k, int32_t day) {
    key(k);
    if (day == kNoDay) {
      json_.Null();
    } else {
      std::string d = iso_date(day);
      json_.String(d.data(), static_cast<rapidjson::SizeType>(d.size()));
    }
  }

  void run() {
    key("run");
    json_.StartObject();
    number("started", store_.debut);
    number("seconds", static_cast<int32_t>(store_.clock() - store_.debut));
    number("lines_read", store_.totallines);
    number("day_changes", store_.days);
    json_.EndObject();
  }

  void settings() {
    key("settings");
    json_.StartObject();
    text_key("language", keys[store_.language][0][1]);
    // On a UTF-8 page L() gives "UTF-8" here, otherwise the charset of the language.
    text_key("charset", L(store_, "CHARSET"));
    text_key("ranking", kRankingNames[store_.ranking]);
    flag("quarter", store_.quarter);
    flag("top_words", store_.top_words);
    flag("history", store_.history);
    flag("week_map", store_.week_map);
    flag("last_seen", store_.last_seen);
    key("themes");
    json_.StartArray();
    std::string_view list = store_.theme;
    // Splits the list at commas and drops empty names. For "a,,b" the first pass writes "a" and
    // leaves ",b", the second finds the comma at 0 and writes nothing, and the third finds no
    // comma, writes "b" and empties the list.
    while (!list.empty()) {
      size_t comma = list.find(',');
      if (comma != 0) text(list.substr(0, comma));
      list = comma == std::string_view::npos ? "" : list.substr(comma + 1);
    }
    json_.EndArray();
    json_.EndObject();
  }

  void totals() {
    key("totals");
    json_.StartObject();
    number("lines", store_.lines);
    number("people", store_.users.nbusers());
    number("topics", store_.nbtopics);
    number("urls", store_.nburls);
    json_.EndObject();
  }

  // By hour whatever `quarter` says, and by quarter hour under it; the
  // periods of the day from the hours.
  void hours() {
    int64_t by_hour[24] = {}, by_period[kPeriods] = {};
    for (int s = 0; s < (store_.quarter ? kHourSlots : 24); ++s) {
      // With quarter on, four slots make an hour: slot 37 is hour 9, in period 9 / 6 = 1.
      // Otherwise the slot is the hour itself.
      int hour = store_.quarter ? s / 4 : s;
      by_hour[hour] += store_.hours[s];
      by_period[hour / 6] += store_.hours[s];
    }
    numbers("hours", by_hour, 24);
    if (store_.quarter) numbers("quarter_hours", store_.hours, kHourSlots);
    numbers("periods", by_period, kPeriods);
    int busiest = 0;
    // The strict comparison keeps the earliest hour on a tie: equal counts at 3 and 9 give 3.
    for (int h = 1; h < 24; ++h) busiest = by_hour[h] > by_hour[busiest] ? h : busiest;
    key("busiest_hour");
    // With no lines at all busiest is still 0, which would read as midnight, so null is written.
    if (by_hour[busiest] > 0) {
      json_.Int(busiest);
    } else {
      json_.Null();
    }
  }

  void last_days() {
    key("last_days");
    json_.StartArray();
    for (const daystat& d : store_.lastdays) {
      json_.StartObject();
      number("lines", d.total);
      numbers("periods", d.periods, kPeriods);
      json_.EndObject();
    }
    json_.EndArray();
  }

  // Serves months and years alike, k being the key of the name. The line count is summed from the
  // periods, so the two agree.
  void month_entry(const char* k, const std::string& name, const int64_t* periods) {
    json_.StartObject();
    text_key(k, name);
    int64_t total = 0;
    for (int p = 0; p < kPeriods; ++p) total += periods[p];
    number("lines", total);
    numbers("periods", periods, kPeriods);
    json_.EndObject();
  }

  // Every month of the dated lines, from the first to the last named or
  // with lines, every year of them, and the weekday-by-hour map.
  void calendar() {
    const History& h = store_.calendar;
    key("calendar");
    json_.StartObject();
    flag("dated", h.dated());
    date("latest_date", h.latest());
    number("undated_lines", h.undated());
    std::vector<std::pair<int32_t, const MonthLines*>> shown;
    // Starting at key 0 leaves out negative keys, which name no calendar month.
    for (auto it = h.months().lower_bound(0); it != h.months().end(); ++it) {
      if (it->second.named || it->second.total() != 0) shown.emplace_back(it->first, &it->second);
    }
    key("months");
    json_.StartArray();
    std::vector<std::pair<int32_t, std::vector<int64_t>>> years;
    if (!shown.empty()) {
      auto at = shown.begin();
      // Steps through every month key, not just those in shown, so gaps appear with zeros. A key
      // is year * 12 + month from 0: with 24250 (2020-11) and 24252 (2021-01) shown, 24251 is
      // written as 2020-12 with no lines. The iterator moves on only when its month is reached.
      for (int32_t m = shown.front().first; m <= shown.back().first; ++m) {
        int64_t periods[kPeriods] = {};
        if (at != shown.end() && at->first == m) {
          for (int p = 0; p < kPeriods; ++p) periods[p] = at->second->periods[p];
          ++at;
        }
        // Months come in rising order, so comparing with the last year is enough to know when a
        // new one begins. The parentheses make a vector of kPeriods zeros.
        if (years.empty() || years.back().first != m / 12) years.emplace_back(m / 12, std::vector<int64_t>(kPeriods));
        for (int p = 0; p < kPeriods; ++p) years.back().second[p] += periods[p];
        month_entry("month", format("%04d-%02d", m / 12, m % 12 + 1), periods);
      }
    }
    json_.EndArray();
    key("years");
    json_.StartArray();
    for (const auto& [year, periods] : years) month_entry("year", format("%04d", year), periods.data());
    json_.EndArray();
    key("days");
    json_.StartArray();
    std::vector<DayLines> days = active_days(h);
    for (const DayLines& d : days) {
      json_.StartObject();
      date("date", d.day);
      number("lines", d.lines);
      json_.EndObject();
    }
    json_.EndArray();
    Streak longest, current;
    // Works from the same list of days just written and fills both streaks.
    streaks(h, days, longest, current);
    streak("longest_streak", longest);
    streak("current_streak", current);
    key("week_hours");
    json_.StartArray();
    // Seven rows of 24 hours, Monday first, with zeros kept so that position alone identifies a
    // cell.
    for (int w = 0; w < History::kWeekdays; ++w) {
      json_.StartArray();
      for (int hour = 0; hour < 24; ++hour) json_.Int(h.week(w, hour));
      json_.EndArray();
    }
    json_.EndArray();
    json_.EndObject();
  }

  void streak(const char* k, const Streak& s) {
    key(k);
    json_.StartObject();
    number("days", s.days);
    date("first", s.first);
    date("last", s.last);
    json_.EndObject();
  }

  // A rank of 0 stands for unranked and is written as null.
  void person(const user& u, int64_t rank) {
    json_.StartObject();
    key("rank");
    if (rank > 0) {
      json_.Int64(rank);
    } else {
      json_.Null();
    }
    text_key("nick", u.nick.view());
    number("lines", u.lines);
    number("words", u.words);
    number("letters", u.letters);
    // Whole division, rounded down: 7 letters in 2 lines give 3. The test avoids dividing by zero
    // for a user without lines.
    number("average_letters", u.lines != 0 ? u.letters / u.lines : 0);
    numbers("periods", u.periods, kPeriods);
    text_key("quote", store_.counts_only || !shows_quote(store_, u) ? std::string_view() : u.quote.view());
    key("counts");
    json_.StartObject();
    for (int k = 0; k < kCounters; ++k) number(kCounterNames[k], u.counts[k]);
    json_.EndObject();
    int32_t seen = stamp_day(u.seen);
    // Both dates are null when the period is undated, whatever the stamps hold.
    date("last_seen", store_.calendar.dated() ? seen : kNoDay);
    date("first_seen", store_.calendar.dated() ? stamp_day(u.first) : kNoDay);
    key("photo");
    if (u.photo.empty()) {
      json_.Null();
    } else {
      text(u.photo);
    }
    json_.EndObject();
  }

  // Everyone, in the order of the ranking, its rank null for those the
  // ranking passes over (nothing to rank them by); then who leads each
  // period of the day and each counter.
  void people() {
    key("people");
    json_.StartArray();
    int64_t rank = 0;
    for (int32_t id : ranking_order(store_)) {
      const user& u = store_.users[id];
      // The rank advances only for users with a value above zero, so those passed over leave no
      // gap in the numbers.
      person(u, ranked_value(store_, u) > 0 ? ++rank : 0);
    }
    json_.EndArray();
    // The smaller of the number of ranked users and kRanked.
    number("ranked_on_page", rank < static_cast<int64_t>(kRanked) ? rank : static_cast<int64_t>(kRanked));
    const Chosen chosen = choose_users(store_);
    key("by_period");
    json_.StartArray();
    for (int p = 0; p < kPeriods; ++p) {
      json_.StartObject();
      text_key("hours", format("%d-%d", kFirstHour[p], kFirstHour[p] + 5));
      key("people");
      json_.StartArray();
      for (size_t r = 0; r < chosen.by_period[p].size(); ++r) {
        const user& u = store_.users[chosen.by_period[p].id(r)];
        json_.StartObject();
        text_key("nick", u.nick.view());
        number("lines", u.periods[p]);
        json_.EndObject();
      }
      json_.EndArray();
      json_.EndObject();
    }
    json_.EndArray();
    key("big_numbers");
    json_.StartArray();
    for (int k = 0; k < kCounters; ++k) {
      // A counter that nobody leads is left out, so entries must be found by their "counter" name,
      // not by position.
      if (chosen.by_counter[k].size() == 0) continue;
      const user& u = store_.users[chosen.by_counter[k].id(0)];
      json_.StartObject();
      text_key("counter", kCounterNames[k]);
      text_key("nick", u.nick.view());
      number("count", u.counts[k]);
      json_.EndObject();
    }
    if (shows_emoji(store_) && chosen.by_emoji.size() != 0) {
      const user& u = store_.users[chosen.by_emoji.id(0)];
      json_.StartObject();
      text_key("counter", "emoji");
      text_key("nick", u.nick.view());
      number("count", u.emoji);
      json_.EndObject();
    }
    json_.EndArray();
  }

  // The kept topics and URLs, newest first as the page lists them.
  void samples(bool shown) {
    key("topics");
    json_.StartArray();
    // Counts down from the last sample. Three shown topics, with kSamples larger, give indexes 2,
    // 1, 0; none gives -1 and an empty array, as does a false shown.
    for (int i = (shown_topics(store_) < kSamples ? shown_topics(store_) : kSamples) - 1; shown && i >= 0; --i) {
      json_.StartObject();
      text_key("nick", store_.topics[i].nick.view());
      text_key("topic", store_.topics[i].text.view());
      json_.EndObject();
    }
    json_.EndArray();
    key("urls");
    json_.StartArray();
    for (int i = (shown_urls(store_) < kSamples ? shown_urls(store_) : kSamples) - 1; shown && i >= 0; --i) {
      json_.StartObject();
      text_key("nick", store_.urls[i].nick.view());
      text_key("url", store_.urls[i].url.view());
      json_.EndObject();
    }
    json_.EndArray();
  }

  void words(bool shown) {
    key("words");
    json_.StartArray();
    for (int i = 0; shown && store_.top_words && i < kTopWords; ++i) {
      const topword& t = store_.topwords[i];
      // Empty slots are skipped but the rank stays tied to the slot: with slots 0 and 2 filled,
      // the ranks are 1 and 3.
      if (t.nb == 0) continue;
      json_.StartObject();
      number("rank", i + 1);
      text_key("word", t.word.view());
      number("count", t.nb);
      json_.EndObject();
    }
    json_.EndArray();
  }

  void emoji() {
    key("emoji");
    json_.StartArray();
    int64_t rank = 0;
    for (const EmojiIndex::Entry& e : store_.emoji.top(kTopEmoji)) {
      json_.StartObject();
      number("rank", ++rank);
      text_key("emoji", e.emoji);
      number("count", e.nb);
      text_key("last_used_by", e.last);
      json_.EndObject();
    }
    json_.EndArray();
  }

  // Held by reference, so the store must outlive this object.
  const Store& store_;
  Texts texts_;
  rapidjson::StringBuffer buffer_;
  // Writes into buffer_, which is declared before it so that it is built first and destroyed last.
  Json json_{buffer_};
};

}  // namespace

// A dot counts only after the first character of the file name: "out.d/page" has its dot in the
// directory and gives "out.d/page.json". Only the last extension goes, so "a.b.html" gives
// "a.b.json".
std::string figures_path(const std::string& page_path) {
  size_t slash = page_path.rfind('/');
  size_t dot = page_path.rfind('.');
  size_t name = slash == std::string::npos ? 0 : slash + 1;
  // A leading dot (".stats") starts a name, not an extension.
  if (dot == std::string::npos || dot <= name) return page_path + ".json";
  return page_path.substr(0, dot) + ".json";
}

std::string json_text(const Store& store, std::string_view text) {
  Texts texts(store);
  // Copied into a string because the view may point into texts, which ends with this call.
  return std::string(texts(text));
}

std::string figures_json(const Store& store) { return Figures(store).write(); }

void write_figures(const Store& store, const std::string& page_path) {
  std::string path = figures_path(page_path);
  FileId id;
  // Compares file identities rather than names, so another path to the same file is caught too.
  // When no identity can be had, as for a file that does not exist yet, there is nothing to
  // compare.
  if (regular_file_id(path, id) && store.read_files.holds(id)) {
    fatal(format("can't write json file \"%s\" over the file it was read from\n", path.c_str()));
  }
  // Built in full before the file is opened, so a fatal charset error leaves no new file behind.
  std::string json = figures_json(store);
  json += '\n';
  FileReplacement file;
  if (!file.open(path)) fatal(format("can't open json file \"%s\"\n", path.c_str()));
  int error = write_all(file.fd(), json.data(), json.size());
  if (error != 0) {
    // Gives the incomplete file up explicitly before fatal(), without relying on the destructor of
    // file.
    file.discard();
    fatal(format("can't write json file \"%s\" : %s\n", path.c_str(), std::strerror(error)));
  }
  // commit() leaves its cause in errno, whereas write_all() returns it, so no other call that may
  // change errno belongs between the two.
  if (!file.commit()) fatal(format("can't write json file \"%s\" : %s\n", path.c_str(), std::strerror(errno)));
}

}  // namespace loquax
