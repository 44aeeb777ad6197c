/*
 * Formats the lines that date a log and reads their dates back. Writing turns a day number into a
 * calendar date with civil_date() and prints it in a fixed layout. Reading takes the text apart
 * word by word, each next_word() call consuming what it returns, and day_number() then decides
 * whether year, month and day make a date.
 */
#include "base/date_lines.h"

#include <cstdio>

#include "base/civil_days.h"

namespace loquax {

namespace {

std::string_view short_name(std::string_view name) { return name.substr(0, 3); }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The next word of text, blanks before it skipped; empty at the end.
std::string_view next_word(std::string_view& text) {
  size_t start = 0;
  while (start < text.size() && is_blank(text[start])) ++start;
  size_t end = start;
  while (end < text.size() && !is_blank(text[end])) ++end;
  std::string_view word = text.substr(start, end - start);
  text.remove_prefix(end);
  return word;
}

// Whether word is name, or its first three letters, in any case.
bool names(std::string_view word, std::string_view name) {
  // The size test also keeps name[i] in range: "Sep" and "September" go on to the comparison,
  // "Sept" is refused.
  if (word.size() != 3 && word.size() != name.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (lower(word[i]) != lower(name[i])) return false;
  }
  return true;
}

// 1 to 12 for a month's name, 0 for none.
int month_named(std::string_view word) {
  for (int m = 0; m < 12; ++m) {
    if (names(word, kMonthNames[m])) return m + 1;
  }
  return 0;
}

bool is_weekday(std::string_view word) {
  for (std::string_view name : kWeekdayNames) {
    if (names(word, name)) return true;
  }
  return false;
}

// The number that a word of min_digits to max_digits digits is, or -1.
int number(std::string_view word, size_t min_digits, size_t max_digits) {
  // An empty word, which next_word() gives at the end of the text, is refused here as long as
  // min_digits is at least 1.
  if (word.size() < min_digits || word.size() > max_digits) return -1;
  int n = 0;
  for (char c : word) {
    if (!is_digit(c)) return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// hh:mm or hh:mm:ss, two digits each.
bool is_time(std::string_view word) {
  if (word.size() != 5 && word.size() != 8) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    // Colons belong at indexes 2 and 5. Only the shape counts, so "99:99" passes too.
    if (i % 3 == 2 ? word[i] != ':' : !is_digit(word[i])) return false;
  }
  return true;
}

}  // namespace

std::string day_text(int32_t day) {
  CivilDate d = civil_date(day);
  std::string_view weekday = short_name(kWeekdayNames[d.weekday]), month = short_name(kMonthNames[d.month - 1]);
  char text[40];
  // The precision in %.3s does the cutting: data() points into the whole name, and a plain %s
  // would print past the view's three letters.
  std::snprintf(text, sizeof text, "%.3s %.3s %02d %d", weekday.data(), month.data(), d.day, d.year);
  return text;
}

std::string ctime_text(int32_t day, int32_t second) {
  CivilDate d = civil_date(day);
  std::string_view weekday = short_name(kWeekdayNames[d.weekday]), month = short_name(kMonthNames[d.month - 1]);
  char text[48];
  // Second 32700 gives 32700 / 3600 = 9, 545 % 60 = 5 and 0, written 09:05:00.
  std::snprintf(text, sizeof text, "%.3s %.3s %02d %02d:%02d:%02d %d", weekday.data(), month.data(), d.day,
                second / 3600, second / 60 % 60, second % 60, d.year);
  return text;
}

std::string day_changed_line(int32_t day) { return std::string(kDayChanged) + ' ' + day_text(day); }

std::string log_line(bool opened, int32_t day, int32_t second) {
  return std::string(opened ? kLogOpened : kLogClosed) + ' ' + ctime_text(day, second);
}

bool read_log_date(std::string_view text, int32_t& day) {
  std::string_view word = next_word(text);
  if (is_weekday(word)) word = next_word(text);
  int month = month_named(word);
  int day_of_month = number(next_word(text), 1, 2);
  word = next_word(text);
  if (is_time(word)) word = next_word(text);
  int year = number(word, 4, 4);
  // A missing or malformed year is -1 here and is left to day_number(), which refuses years below
  // 1000.
  if (month == 0 || day_of_month < 1 || !next_word(text).empty()) return false;
  int32_t found = day_number(year, month, day_of_month);
  if (found == kNoDay) return false;
  day = found;
  return true;
}

}  // namespace loquax
