// Times of the source to times of the output zone, through the system's
// time zone database, and the dates the readers find in names and stamps.
#pragma once

#include <cctz/time_zone.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/civil_days.h"
#include "import/event.h"

namespace loquax::import {

// The zone of an IANA name ("Europe/Paris", "UTC"); false when the database
// does not know it.
bool load_zone(const std::string& name, cctz::time_zone& zone);

// 1 to 12 for a month's name or abbreviation (English, and the common ones
// of German, French, Spanish, Italian, Dutch and Portuguese, in any case,
// with or without a final dot), 0 for anything else.
int month_number(std::string_view name);

// The date a file's name holds (2024-01-31, 20240131, 31Jan2024, as the
// last one of its base name), or kNoDay.
int32_t date_in_name(std::string_view path);
// Where the first date in s starts, in the shapes of date_in_name, or npos.
size_t date_start(std::string_view s);
// "2024-01-31" and nothing else: the date, or kNoDay.
int32_t parse_date(std::string_view s);

// A time of the output zone: its date (kNoDay when the source gave none),
// minute of the day and second of the minute.
struct OutTime {
  int32_t day = kNoDay;
  int32_t minute = 0;
  int32_t second = 0;
};

class Clock {
 public:
  Clock(const cctz::time_zone& out, const cctz::time_zone& source);

  // The output time of a source stamp. Lines come mostly in time order:
  // the latest source minute and output minute are remembered, so that a
  // zone is consulted once per distinct minute, not once per line. A local
  // time that a fall-back repeats is taken in its first pass until the
  // lines go back in time, then in its second.
  OutTime convert(const Stamp& stamp);

  // Seconds since the epoch of a source stamp (its date taken as today's
  // when it has none).
  int64_t instant(const Stamp& stamp);

  // The instant of a stamp of the next line, read as convert() reads it: a
  // repeated local time in its second pass once the lines went back.
  int64_t utc(const Stamp& stamp) {
    last_instant_ = instant(stamp);
    return last_instant_;
  }
  // The time in the output zone of an instant.
  OutTime at(int64_t instant) { return out_of(instant); }

 private:
  int64_t local_instant(int32_t day, int32_t second);
  OutTime out_of(int64_t instant);

  cctz::time_zone out_, source_;
  bool same_zone_;
  // A zone of one offset for all time is no zone to consult: its times are sums.
  bool source_fixed_ = false, out_fixed_ = false;
  int32_t source_offset_ = 0, out_offset_ = 0;
  int32_t today_;  // in the source zone, for stamps without a date
  int64_t last_instant_ = INT64_MIN;
  // The latest source minute (day * 1440 + minute) and its instant.
  int64_t local_key_ = INT64_MIN;
  int64_t local_start_ = 0;
  int64_t local_later_ = 0;  // the second pass of a repeated minute, else local_start_
  // The latest output minute (instant / 60) and its time.
  int64_t out_key_ = INT64_MIN;
  OutTime out_time_;
  int32_t out_second_ = 0;  // the second of the minute's start, 0 but in odd historic zones
};

}  // namespace loquax::import
