/*
 * Finds dates in file names and stamps, and turns stamps of a source zone into times of an output
 * zone. The date readers share one matcher, tried at successive places of a string, and count days
 * from 1970-01-01. In the Clock a stamp becomes an instant in seconds, by arithmetic when an
 * offset is known and by a zone lookup otherwise, and the instant then becomes a day, minute and
 * second. The Clock keeps the latest minute of either side and the latest instant, so stamps must
 * be given in the order of their lines: a repeated local hour is resolved by comparison with the
 * instant before.
 */
#include "import/clock.h"

#include <cctz/civil_time.h>

#include <chrono>
#include <ctime>

namespace loquax::import {

namespace {

const cctz::civil_day kEpoch(1970, 1, 1);

cctz::time_point<cctz::seconds> point(int64_t instant) {
  return std::chrono::time_point_cast<cctz::seconds>(std::chrono::system_clock::from_time_t(0)) +
         cctz::seconds(instant);
}

int64_t seconds_of(const cctz::time_point<cctz::seconds>& tp) {
  return (tp - point(0)).count();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks neither bounds nor characters: all_digits() must have accepted the same range first.
int digits(std::string_view s, size_t at, size_t n) {
  int v = 0;
  for (size_t i = 0; i < n; ++i) v = v * 10 + (s[at + i] - '0');
  return v;
}

// A range that runs past the end is false, so callers may ask beyond the string.
bool all_digits(std::string_view s, size_t at, size_t n) {
  if (at + n > s.size()) return false;
  for (size_t i = 0; i < n; ++i) {
    if (!is_digit(s[at + i])) return false;
  }
  return true;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A date starting at s[at], in one of the shapes of file names; kNoDay when
// none starts there. A digit or letter right before or after it makes it
// part of something else.
int32_t date_at(std::string_view s, size_t at) {
  // Otherwise the tail of a longer number would read as a date: "120240131" from index 1.
  if (at > 0 && is_digit(s[at - 1])) return kNoDay;
  auto free_after = [&](size_t end) { return end >= s.size() || !is_digit(s[end]); };
  if (all_digits(s, at, 4)) {
    char sep = at + 4 < s.size() ? s[at + 4] : 0;
    // Both separators must be the same, so "2024-01_31" is no date. Each length check comes before
    // the index it protects.
    if ((sep == '-' || sep == '_' || sep == '.') && all_digits(s, at + 5, 2) &&
        at + 7 < s.size() && s[at + 7] == sep && all_digits(s, at + 8, 2) && free_after(at + 10)) {
      return day_number(digits(s, at, 4), digits(s, at + 5, 2), digits(s, at + 8, 2));
    }
    if (all_digits(s, at, 8) && free_after(at + 8)) {
      return day_number(digits(s, at, 4), digits(s, at + 4, 2), digits(s, at + 6, 2));
    }
  }
  // The size is checked before the three letters are indexed; "31Jan2024" takes exactly nine
  // bytes.
  if (all_digits(s, at, 2) && at + 9 <= s.size() && is_alpha(s[at + 2]) && is_alpha(s[at + 3]) &&
      is_alpha(s[at + 4]) && all_digits(s, at + 5, 4) && free_after(at + 9)) {
    int month = month_number(s.substr(at + 2, 3));
    if (month != 0) return day_number(digits(s, at + 5, 4), month, digits(s, at, 2));
  }
  return kNoDay;
}

}  // namespace

bool load_zone(const std::string& name, cctz::time_zone& zone) {
  return !name.empty() && cctz::load_time_zone(name, &zone);
}

int month_number(std::string_view name) {
  // Lower case; accented names in UTF-8 and in ISO-8859-1.
  static const struct {
    std::string_view name;
    int month;
  } kNames[] = {
      {"jan", 1}, {"january", 1}, {"janv", 1}, {"janvier", 1}, {"januar", 1}, {"ene", 1},
      {"enero", 1}, {"gen", 1}, {"gennaio", 1}, {"januari", 1}, {"janeiro", 1},
      {"feb", 2}, {"february", 2}, {"fev", 2}, {"fevr", 2}, {"f\xc3\xa9v", 2}, {"f\xc3\xa9vr", 2},
      {"f\xe9v", 2}, {"f\xe9vr", 2}, {"fevrier", 2}, {"f\xc3\xa9vrier", 2}, {"f\xe9vrier", 2},
      {"februar", 2}, {"febrero", 2}, {"febbraio", 2}, {"februari", 2}, {"fevereiro", 2},
      {"mar", 3}, {"march", 3}, {"mars", 3}, {"m\xc3\xa4r", 3}, {"m\xe4r", 3}, {"m\xc3\xa4rz", 3},
      {"m\xe4rz", 3}, {"maerz", 3}, {"marzo", 3}, {"maart", 3}, {"mrt", 3}, {"mar\xc3\xa7o", 3},
      {"apr", 4}, {"april", 4}, {"avr", 4}, {"avril", 4}, {"abr", 4}, {"abril", 4}, {"aprile", 4},
      {"may", 5}, {"mai", 5}, {"mayo", 5}, {"mag", 5}, {"maggio", 5}, {"mei", 5}, {"maio", 5},
      {"jun", 6}, {"june", 6}, {"juin", 6}, {"juni", 6}, {"junio", 6}, {"giu", 6}, {"giugno", 6},
      {"junho", 6},
      {"jul", 7}, {"july", 7}, {"juil", 7}, {"juillet", 7}, {"juli", 7}, {"julio", 7}, {"lug", 7},
      {"luglio", 7}, {"julho", 7},
      {"aug", 8}, {"august", 8}, {"aout", 8}, {"ao\xc3\xbbt", 8}, {"ao\xfbt", 8}, {"ago", 8},
      {"agosto", 8}, {"augustus", 8},
      {"sep", 9}, {"sept", 9}, {"september", 9}, {"septembre", 9}, {"septiembre", 9},
      {"set", 9}, {"settembre", 9}, {"setembro", 9},
      {"oct", 10}, {"october", 10}, {"octobre", 10}, {"okt", 10}, {"oktober", 10},
      {"octubre", 10}, {"ott", 10}, {"ottobre", 10}, {"out", 10}, {"outubro", 10},
      {"nov", 11}, {"november", 11}, {"novembre", 11}, {"noviembre", 11}, {"novembro", 11},
      {"dec", 12}, {"december", 12}, {"d\xc3\xa9" "c", 12}, {"d\xe9" "c", 12}, {"decembre", 12},
      {"d\xc3\xa9" "cembre", 12}, {"d\xe9" "cembre", 12}, {"dez", 12}, {"dezember", 12},
      {"dic", 12}, {"diciembre", 12}, {"dicembre", 12}, {"dezembro", 12},
  };
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  // The upper bound is the size of the buffer below. Sizes are in bytes: an accented letter in
  // UTF-8 counts as two.
  if (name.size() < 3 || name.size() > 12) return 0;
  char lower[12];
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    // Only ASCII letters are lowered, so an accented capital keeps its bytes and matches no entry.
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  }
  std::string_view key(lower, name.size());
  for (const auto& entry : kNames) {
    if (entry.name == key) return entry.month;
  }
  return 0;
}

int32_t date_in_name(std::string_view path) {
  size_t slash = path.rfind('/');
  // Dates in directory names do not count.
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  int32_t found = kNoDay;
  for (size_t at = 0; at < base.size(); ++at) {
    int32_t day = date_at(base, at);
    // The search goes on after a match, so the last date wins: "2024-01-01_2024-01-31.log" gives
    // 31 January.
    if (day != kNoDay) found = day;
  }
  return found;
}

size_t date_start(std::string_view s) {
  for (size_t at = 0; at < s.size(); ++at) {
    if (date_at(s, at) != kNoDay) return at;
  }
  return std::string_view::npos;
}

int32_t parse_date(std::string_view s) {
  // The size comes first: it keeps s[4] and s[7] in range.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !all_digits(s, 0, 4) || !all_digits(s, 5, 2) ||
      !all_digits(s, 8, 2)) {
    return kNoDay;
  }
  return day_number(digits(s, 0, 4), digits(s, 5, 2), digits(s, 8, 2));
}

namespace {

// Whether a zone keeps one offset for all time (UTC, Etc/GMT-2), and which.
bool fixed_offset(const cctz::time_zone& zone, int32_t& offset) {
  // A zone with no transition after the earliest time has one offset throughout, so the lookup at
  // the epoch holds for any instant. When there is one, offset is left as it was.
  cctz::time_zone::civil_transition change;
  if (zone.next_transition(cctz::time_point<cctz::seconds>::min(), &change)) return false;
  offset = zone.lookup(point(0)).offset;
  return true;
}

}  // namespace

// Today is read once, here: a Clock that lives past midnight keeps the day it started with.
Clock::Clock(const cctz::time_zone& out, const cctz::time_zone& source)
    : out_(out), source_(source), same_zone_(out == source) {
  source_fixed_ = fixed_offset(source_, source_offset_);
  out_fixed_ = fixed_offset(out_, out_offset_);
  cctz::civil_day now = cctz::civil_day(cctz::convert(std::chrono::system_clock::now(), source_));
  today_ = static_cast<int32_t>(now - kEpoch);
}

int64_t Clock::local_instant(int32_t day, int32_t second) {
  // With an offset of 7200, day 1 at second 3600 is 86400 + 3600 - 7200 = 82800.
  if (source_fixed_) return int64_t{day} * kDaySeconds + second - source_offset_;
  int64_t key = int64_t{day} * 1440 + second / 60;
  if (key != local_key_) {
    // The lookup is for the start of the minute (second 3661 gives 3660), so that the result
    // serves every second of it.
    cctz::civil_second minute = cctz::civil_second(kEpoch + day) + second / 60 * 60;
    cctz::time_zone::civil_lookup found = source_.lookup(minute);
    local_key_ = key;
    // A skipped minute reads with the offset before the change, as mktime does.
    local_start_ = seconds_of(found.pre);
    // For a skipped minute post differs from pre too, but must not count as a second pass; equal
    // values switch the test below off.
    local_later_ = found.kind == cctz::time_zone::civil_lookup::REPEATED ? seconds_of(found.post)
                                                                         : local_start_;
  }
  int64_t instant = local_start_ + second % 60;
  // In Paris on 2024-10-27, 02:05 after a line at 02:59 would be 00:05 UTC, before the latest
  // 00:59, so it becomes 01:05 UTC. The cache holds both passes because this choice depends on the
  // line before.
  if (local_later_ != local_start_ && instant < last_instant_) instant = local_later_ + second % 60;
  return instant;
}

int64_t Clock::instant(const Stamp& stamp) {
  int32_t day = stamp.day == kNoDay ? today_ : stamp.day;
  if (stamp.zoned) return int64_t{day} * kDaySeconds + stamp.second - stamp.offset;
  return local_instant(day, stamp.second);
}

OutTime Clock::out_of(int64_t instant) {
  if (out_fixed_) {
    int64_t local = instant + out_offset_;
    int32_t second = second_of_day(local);
    return {day_of(local), second / 60, second % 60};
  }
  // Rounds down, also before 1970: instant -1 is in minute -1, at second 59, where plain division
  // would give minute 0.
  int64_t key = floor_div(instant, 60);
  if (key != out_key_) {
    cctz::civil_second start = cctz::convert(point(key * 60), out_);
    out_key_ = key;
    out_time_.day = static_cast<int32_t>(cctz::civil_day(start) - kEpoch);
    out_time_.minute = start.hour() * 60 + start.minute();
    out_second_ = start.second();
  }
  // An offset that is not whole minutes makes a local minute begin inside this one. With 561
  // seconds, minute 0 starts at 00:09:21 and instant 45 is 00:10:06, so the cached minute would be
  // wrong.
  if (out_second_ == 0) {
    OutTime t = out_time_;
    t.second = static_cast<int32_t>(instant - key * 60);
    return t;
  }
  cctz::civil_second exact = cctz::convert(point(instant), out_);
  return {static_cast<int32_t>(cctz::civil_day(exact) - kEpoch), exact.hour() * 60 + exact.minute(),
          exact.second()};
}

OutTime Clock::convert(const Stamp& stamp) {
  // Nothing to convert: the stamp passes as written, without a date if it had none, and the latest
  // instant stays as it was.
  if (!stamp.zoned && same_zone_) return {stamp.day, stamp.second / 60, stamp.second % 60};
  int64_t at = instant(stamp);
  // Set after instant(), which compares with the value of the line before.
  last_instant_ = at;
  OutTime t = out_of(at);
  // Today's date served only to choose an offset; the result must not claim a date the source
  // lacks.
  if (stamp.day == kNoDay) t.day = kNoDay;
  return t;
}

}  // namespace loquax::import
