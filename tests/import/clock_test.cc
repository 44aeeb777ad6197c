#include "import/clock.h"

#include <gtest/gtest.h>

#include <string>

namespace loquax::import {
namespace {

cctz::time_zone zone(const std::string& name) {
  cctz::time_zone z;
  EXPECT_TRUE(load_zone(name, z)) << name;
  return z;
}

Stamp utc(int y, int m, int d, int h, int min) {
  Stamp s;
  s.day = day_number(y, m, d);
  s.second = h * 3600 + min * 60;
  s.zoned = true;
  return s;
}

Stamp local(int y, int m, int d, int h, int min) {
  Stamp s = utc(y, m, d, h, min);
  s.zoned = false;
  return s;
}

struct Want {
  int y, m, d, h, min;
};

void expect_time(const OutTime& t, const Want& w, const std::string& what) {
  EXPECT_EQ(t.day, day_number(w.y, w.m, w.d)) << what;
  EXPECT_EQ(t.minute, w.h * 60 + w.min) << what;
}

// Stamps in UTC land in the right hour and day of Paris on both sides of
// each daylight-saving change of 2019 (31 March 01:00 UTC, 27 October
// 01:00 UTC).
TEST(Clock, UtcStampsAcrossDaylightSavingInParis) {
  Clock clock(zone("Europe/Paris"), zone("UTC"));
  const struct {
    Stamp in;
    Want out;
  } cases[] = {
      {utc(2019, 3, 30, 22, 59), {2019, 3, 30, 23, 59}},
      {utc(2019, 3, 30, 23, 0), {2019, 3, 31, 0, 0}},   // midnight in Paris, a new day
      {utc(2019, 3, 31, 0, 59), {2019, 3, 31, 1, 59}},
      {utc(2019, 3, 31, 1, 0), {2019, 3, 31, 3, 0}},    // summer time: 02:00 does not exist
      {utc(2019, 3, 31, 21, 59), {2019, 3, 31, 23, 59}},
      {utc(2019, 3, 31, 22, 0), {2019, 4, 1, 0, 0}},
      {utc(2019, 10, 26, 22, 0), {2019, 10, 27, 0, 0}},
      {utc(2019, 10, 27, 0, 30), {2019, 10, 27, 2, 30}},  // the first 02:30
      {utc(2019, 10, 27, 1, 30), {2019, 10, 27, 2, 30}},  // and the second
      {utc(2019, 10, 27, 22, 59), {2019, 10, 27, 23, 59}},
      {utc(2019, 10, 27, 23, 0), {2019, 10, 28, 0, 0}},
  };
  for (const auto& c : cases) {
    expect_time(clock.convert(c.in), c.out, std::to_string(c.in.day) + " " + std::to_string(c.in.second));
  }
}

// Local stamps of Paris to UTC: the hour that the fall-back repeats is read
// in its first pass until the stamps go back, then in its second.
TEST(Clock, LocalStampsOfParisToUtc) {
  Clock clock(zone("UTC"), zone("Europe/Paris"));
  const struct {
    Stamp in;
    Want out;
  } cases[] = {
      {local(2019, 3, 31, 1, 59), {2019, 3, 31, 0, 59}},
      {local(2019, 3, 31, 2, 30), {2019, 3, 31, 1, 30}},  // skipped: read as mktime does
      {local(2019, 3, 31, 3, 0), {2019, 3, 31, 1, 0}},
      {local(2019, 10, 27, 1, 59), {2019, 10, 26, 23, 59}},
      {local(2019, 10, 27, 2, 30), {2019, 10, 27, 0, 30}},
      {local(2019, 10, 27, 2, 59), {2019, 10, 27, 0, 59}},
      {local(2019, 10, 27, 2, 10), {2019, 10, 27, 1, 10}},  // back in time: the second pass
      {local(2019, 10, 27, 2, 50), {2019, 10, 27, 1, 50}},
      {local(2019, 10, 27, 3, 0), {2019, 10, 27, 2, 0}},
  };
  for (const auto& c : cases) {
    expect_time(clock.convert(c.in), c.out, std::to_string(c.in.second));
  }
}

// Zones of one offset for all time, whose times are sums, convert as the
// zone database converts them, on both sides of midnight and the epoch.
TEST(Clock, ZonesOfOneOffsetConvertAsTheDatabase) {
  for (const char* name : {"UTC", "Etc/GMT-2", "Etc/GMT+11", "Asia/Kolkata"}) {
    SCOPED_TRACE(name);
    cctz::time_zone z = zone(name);
    Clock in(zone("UTC"), z), out(z, zone("UTC"));
    for (int64_t instant : {int64_t{-86401}, int64_t{-1}, int64_t{0}, int64_t{1551740399}, int64_t{1551740400},
                            int64_t{1572137999}}) {
      cctz::civil_second local = cctz::convert(std::chrono::system_clock::from_time_t(instant), z);
      Stamp s;
      s.day = static_cast<int32_t>(cctz::civil_day(local) - cctz::civil_day(1970, 1, 1));
      s.second = local.hour() * 3600 + local.minute() * 60 + local.second();
      EXPECT_EQ(in.utc(s), instant);
      OutTime t = out.at(instant);
      EXPECT_EQ(t.day, s.day);
      EXPECT_EQ(t.minute * 60 + t.second, s.second);
    }
  }
}

TEST(Clock, OffsetsAndTheSameZone) {
  Clock same(zone("Europe/Paris"), zone("Europe/Paris"));
  Stamp s = local(2019, 10, 27, 2, 30);
  s.second += 17;
  OutTime t = same.convert(s);
  expect_time(t, {2019, 10, 27, 2, 30}, "same zone");
  EXPECT_EQ(t.second, 17);
  Stamp off = utc(2019, 3, 4, 23, 30);
  off.offset = -3600;  // 23:30 at UTC-1 is 00:30 UTC
  expect_time(same.convert(off), {2019, 3, 5, 1, 30}, "offset");
  Stamp undated = local(2019, 1, 1, 12, 0);
  undated.day = kNoDay;
  EXPECT_EQ(same.convert(undated).day, kNoDay);
}

TEST(Calendar, DatesInFileNames) {
  const struct {
    std::string path;
    int y, m, d;  // y 0: none
  } cases[] = {
      {"logs/#chan/2024-01-31.log", 2024, 1, 31},
      {"user_libera_#chan_20240131.log", 2024, 1, 31},
      {"chan.log.31Jan2024", 2024, 1, 31},
      {"chan.log.05mar2019.gz", 2019, 3, 5},
      {"#chan.2019-03-04.log", 2019, 3, 4},
      {"2019_03_04.txt", 2019, 3, 4},
      {"2023/12/chan-2024-01-02.log", 2024, 1, 2},   // the base name only
      {"2024-02-30.log", 0, 0, 0},                   // no such day
      {"chan-123456789.log", 0, 0, 0},               // digits of something else
      {"chan.log", 0, 0, 0},
      {"2019-03-04-to-2019-04-01.log", 2019, 4, 1},  // the last date of the name
  };
  for (const auto& c : cases) {
    EXPECT_EQ(date_in_name(c.path), c.y == 0 ? kNoDay : day_number(c.y, c.m, c.d)) << c.path;
  }
}

TEST(Calendar, MonthNames) {
  const struct {
    std::string name;
    int month;
  } cases[] = {
      {"Jan", 1}, {"january", 1}, {"JANV.", 1}, {"f\xc3\xa9vr.", 2}, {"M\xc3\xa4rz", 3}, {"mrt", 3},
      {"Sept", 9}, {"okt", 10}, {"Dez", 12}, {"dic", 12}, {"d\xe9" "c.", 12}, {"Ja", 0},
      {"Moon", 0}, {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(month_number(c.name), c.month) << c.name;
}

}  // namespace
}  // namespace loquax::import
