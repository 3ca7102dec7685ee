// Clock and RFC 3339 helpers.
#pragma once

#include <time.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelto {

// The system clock as Unix milliseconds (UTC).
std::int64_t now_ms();

// Parses one whole RFC 3339 date-time ("2025-01-02T03:04:05.678+01:00"; "t"
// or a blank may stand for "T", "z" for "Z"). Digits below the millisecond
// are dropped toward the earlier instant.
std::optional<std::int64_t> rfc3339_to_ms(std::string_view text);
std::optional<std::int64_t> rfc3339_to_ms(const std::optional<std::string>& text);

// The instant in UTC: "1970-01-01T00:00:01.500+00:00"; the fraction only when
// the millisecond part is not zero. Absent outside the years 0000 to 9999.
std::optional<std::string> ms_to_rfc3339(std::int64_t ms);

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d);
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d);

// A day of the Gregorian calendar.
struct CivilDay {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
  bool operator==(const CivilDay&) const = default;
};

// Whether the day is one of the calendar's: not a day past its month's end
// (April 31, February 29 of a common year).
bool is_calendar_day(const CivilDay& d);

// Whether the time zone database knows the zone by this name ("Asia/Tokyo",
// "UTC").
bool known_time_zone(std::string_view zone);

// The day `at_ms` falls on in the named zone, or in the computer's local
// zone when `zone` is empty; nothing for a zone the database does not know or
// an instant outside the years 1600 to 9999.
std::optional<CivilDay> day_in_zone(std::int64_t at_ms, std::string_view zone);

// The first and the last instant at which the clock shows hour:minute on
// `day`, in the named zone or the computer's local zone as above: the same
// instant on most days, two when the clocks go back over that time; nothing
// when they skip it that day, and in the cases above where the day cannot
// be converted.
struct WallTimes {
  std::int64_t first = 0;
  std::int64_t last = 0;
  bool operator==(const WallTimes&) const = default;
};
std::optional<WallTimes> wall_times_in_zone(const CivilDay& day, unsigned hour, unsigned minute,
                                            std::string_view zone);

// A file time (st_mtim and the like) as Unix milliseconds: 0 before 1970,
// saturating at the largest 64-bit value.
std::int64_t unix_ms(const struct timespec& t);

// Local time as "%Y-%m-%d %H:%M:%S", for the log.
std::string local_time_text(std::int64_t ms);

}  // namespace zelto
