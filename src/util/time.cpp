/*
 * Converts between Unix milliseconds and calendar dates and times. The day-count pair
 * days_from_civil and civil_from_days maps proleptic Gregorian dates to days since 1970-01-01 and
 * back; the RFC 3339 parser and formatter and the calendar-day check are built on it. The zone
 * helpers turn an instant into a day and a wall-clock time into instants: an empty zone name goes
 * through the C library's local time (mktime, localtime_r), and a named zone goes through an ICU
 * Gregorian calendar made anew on each call, so calls share no calendar state.
 */
#include "util/time.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <utility>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "util/sat.hpp"

namespace zelto {

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Moves the year's start to March so the leap day falls at its end; January and February count
  // toward the year before.
  y -= m <= 2;
  // Floor division into 400-year eras: for y = -1, (-1 - 399) / 400 = -1, where plain division
  // would give 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year, months numbered March 0 to February 11: March 1 gives (0 + 2) / 5
  // + 0 = 0, and April 1 gives (153 + 2) / 5 + 0 = 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Traced for 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 =
  // 719468, so the result is 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Undoes the offset taken off in days_from_civil, so day 0 is again a March 1 that starts an
  // era.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the era's leap days before dividing by 365, so the last day of a leap year does not
  // spill into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // Gives January and February back to the calendar year they belong to.
  y += m <= 2;
}

namespace {

// Exactly `n` decimal digits at `pos`.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  unsigned v = 0;
  const char* end = s.data() + pos + n;
  const auto r = std::from_chars(s.data() + pos, end, v);
  // from_chars must consume exactly n characters; a sign, space or non-digit stops it early, so
  // r.ptr misses end and the field is refused.
  if (r.ec != std::errc() || r.ptr != end) return false;
  out = static_cast<int>(v);
  return true;
}

unsigned days_in_month(int y, int m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian leap rule: 2000 and 2024 have a February 29, 1900 does not.
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return kDays[m - 1];
}

}  // namespace

std::optional<std::int64_t> rfc3339_to_ms(std::string_view s) {
  int y, mo, d, h, mi, se;
  // The first digits call checks its own range, so the length test can follow it; once the text
  // has 19 bytes, every fixed index up to 18 may be read.
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) ||
      s[7] != '-' || !digits(s, 8, 2, d))
    return std::nullopt;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  if (!digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' ||
      !digits(s, 17, 2, se))
    return std::nullopt;
  // Second 60 is let through for a leap second; it adds 60 seconds, so 23:59:60 gives the same
  // instant as the next day's 00:00:00.
  if (mo < 1 || mo > 12 || d < 1 || d > static_cast<int>(days_in_month(y, mo)) || h > 23 ||
      mi > 59 || se > 60)
    return std::nullopt;
  std::size_t i = 19;
  std::int64_t frac_ms = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    const std::size_t start = i;
    // The first three fraction digits weigh 100, 10 and 1 ms; later digits are scanned but not
    // added, so ".6789" gives 678.
    int scale = 100;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (scale > 0) {
        frac_ms += (s[i] - '0') * scale;
        scale /= 10;
      }
      ++i;
    }
    if (i == start) return std::nullopt;
  }
  // A zone designator must follow: a text that stops after the seconds or fraction is refused.
  if (i >= s.size()) return std::nullopt;
  std::int64_t offset_min = 0;
  if (s[i] == 'Z' || s[i] == 'z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    int oh, om;
    // The offset must be exactly sign, two digits, colon, two digits: "+0100" fails at the colon
    // check.
    if (!digits(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' ||
        !digits(s, i + 4, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    // Subtracted below: 03:04 at +01:00 is 02:04 UTC.
    offset_min = (oh * 60 + om) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  const std::int64_t days = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  const std::int64_t secs = days * 86400 + h * 3600 + mi * 60 + se - offset_min * 60;
  // For "1970-01-01T00:00:01.500Z": days 0, secs 1, result 1500.
  return secs * 1000 + frac_ms;
}

std::optional<std::int64_t> rfc3339_to_ms(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return rfc3339_to_ms(std::string_view(*text));
}

std::optional<std::string> ms_to_rfc3339(std::int64_t ms) {
  // Years 0000..9999: the range a four-digit RFC 3339 year can write.
  constexpr std::int64_t kMin = -62167219200000LL;  // 0000-01-01T00:00:00Z
  constexpr std::int64_t kMax = 253402300799999LL;  // 9999-12-31T23:59:59.999Z
  if (ms < kMin || ms > kMax) return std::nullopt;
  std::int64_t secs = ms / 1000;
  std::int64_t rem = ms % 1000;
  // % truncates toward zero, so a negative remainder is moved into range: ms -1 gives secs -1 and
  // rem 999, that is 1969-12-31T23:59:59.999.
  if (rem < 0) {
    rem += 1000;
    secs -= 1;
  }
  std::int64_t days = secs / 86400;
  std::int64_t sod = secs % 86400;
  // The same floor step for days: secs -1 gives day -1 and second 86399 of it.
  if (sod < 0) {
    sod += 86400;
    days -= 1;
  }
  std::int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  // The longest form, "0000-01-01T00:00:00.000+00:00", is 29 characters plus the terminator.
  char buf[40];
  if (rem) {
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lld+00:00",
                  static_cast<long long>(y), m, d, static_cast<long long>(sod / 3600),
                  static_cast<long long>(sod / 60 % 60), static_cast<long long>(sod % 60),
                  static_cast<long long>(rem));
  } else {
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld+00:00",
                  static_cast<long long>(y), m, d, static_cast<long long>(sod / 3600),
                  static_cast<long long>(sod / 60 % 60), static_cast<long long>(sod % 60));
  }
  return std::string(buf);
}

bool is_calendar_day(const CivilDay& d) {
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) return false;
  std::int64_t y = 0;
  unsigned m = 0, dd = 0;
  // A day past its month's end, such as April 31, comes back from the round trip as May 1 and
  // fails the comparison.
  civil_from_days(days_from_civil(d.year, d.month, d.day), y, m, dd);
  return y == d.year && m == d.month && dd == d.day;
}

namespace {

// The earliest and latest instants of the local wall-clock time hour:minute
// on the day of `day` (its year, month and day of the month), as the C
// library converts it: two when that time exists twice that day, nothing
// when it does not exist.
std::optional<std::pair<std::time_t, std::time_t>> local_wall_times(const std::tm& day, unsigned hour,
                                                                    unsigned minute) {
  std::optional<std::pair<std::time_t, std::time_t>> found;
  // Tries the time once as standard and once as daylight time; a result counts only when
  // localtime_r shows back the same day, hour, minute and DST flag, so a time in a skipped hour
  // matches neither.
  for (int dst : {0, 1}) {
    std::tm want = day;
    want.tm_hour = static_cast<int>(hour);
    want.tm_min = static_cast<int>(minute);
    want.tm_sec = 0;
    want.tm_isdst = dst;
    std::tm probe = want;
    const std::time_t r = ::mktime(&probe);
    if (r == static_cast<std::time_t>(-1)) continue;
    std::tm back{};
    if (!::localtime_r(&r, &back)) continue;
    if (back.tm_year != day.tm_year || back.tm_mon != day.tm_mon || back.tm_mday != day.tm_mday ||
        back.tm_hour != want.tm_hour || back.tm_min != want.tm_min || back.tm_isdst != dst) {
      continue;
    }
    // Keeps the smaller and the larger accepted instant; on a day the clocks go back, the two DST
    // flags give two different instants.
    found = found ? std::pair{std::min(found->first, r), std::max(found->second, r)} : std::pair{r, r};
  }
  return found;
}

// The years the zone helpers convert: every reset and notice time lies in
// them, and the calendar is Gregorian throughout.
constexpr std::int64_t kFirstYear = 1600;
constexpr std::int64_t kLastYear = 9999;
// The first millisecond of 1600 and of 10000, the bounds day_in_zone accepts.
const std::int64_t kFirstMs = days_from_civil(kFirstYear, 1, 1) * 86'400'000;
const std::int64_t kEndMs = days_from_civil(kLastYear + 1, 1, 1) * 86'400'000;

bool convertible(const CivilDay& d) {
  return d.year >= kFirstYear && d.year <= kLastYear && is_calendar_day(d);
}

std::unique_ptr<icu::TimeZone> zone_named(std::string_view zone) {
  std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(
      icu::UnicodeString::fromUTF8(icu::StringPiece(zone.data(), static_cast<std::int32_t>(zone.size())))));
  // ICU gives its unknown zone rather than null for a name it does not recognise, so that zone is
  // treated as no zone.
  if (!tz || *tz == icu::TimeZone::getUnknown()) return nullptr;
  return tz;
}

// A calendar of the named zone, or nothing.
std::unique_ptr<icu::Calendar> calendar_in(std::string_view zone) {
  if (zone.empty() || zone.size() > 64) return nullptr;
  auto tz = zone_named(zone);
  if (!tz) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  // The calendar takes ownership of the released zone.
  auto cal = std::make_unique<icu::GregorianCalendar>(tz.release(), status);
  if (U_FAILURE(status)) return nullptr;
  return cal;
}

}  // namespace

bool known_time_zone(std::string_view zone) {
  return !zone.empty() && zone.size() <= 64 && zone_named(zone) != nullptr;
}

std::optional<CivilDay> day_in_zone(std::int64_t at_ms, std::string_view zone) {
  if (at_ms < kFirstMs || at_ms >= kEndMs) return std::nullopt;
  if (zone.empty()) {
    // Floor division to whole seconds: -1 ms gives (-1 - 999) / 1000 = -1 s, a second before 1970.
    const std::time_t t = static_cast<std::time_t>(at_ms >= 0 ? at_ms / 1000 : (at_ms - 999) / 1000);
    std::tm day{};
    if (!::localtime_r(&t, &day)) return std::nullopt;
    return CivilDay{std::int64_t{day.tm_year} + 1900, static_cast<unsigned>(day.tm_mon + 1),
                    static_cast<unsigned>(day.tm_mday)};
  }
  auto cal = calendar_in(zone);
  if (!cal) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(static_cast<UDate>(at_ms), status);
  // ICU calls return at once when status already holds an error, so one check after the three gets
  // covers them all.
  const std::int32_t y = cal->get(UCAL_EXTENDED_YEAR, status);
  const std::int32_t m = cal->get(UCAL_MONTH, status);
  const std::int32_t d = cal->get(UCAL_DATE, status);
  if (U_FAILURE(status)) return std::nullopt;
  // ICU numbers months from 0.
  return CivilDay{y, static_cast<unsigned>(m + 1), static_cast<unsigned>(d)};
}

std::optional<WallTimes> wall_times_in_zone(const CivilDay& day, unsigned hour, unsigned minute,
                                            std::string_view zone) {
  if (!convertible(day) || hour > 23 || minute > 59) return std::nullopt;
  if (zone.empty()) {
    std::tm want{};
    want.tm_year = static_cast<int>(day.year - 1900);
    want.tm_mon = static_cast<int>(day.month - 1);
    want.tm_mday = static_cast<int>(day.day);
    const auto found = local_wall_times(want, hour, minute);
    if (!found) return std::nullopt;
    return WallTimes{sat_mul(static_cast<std::int64_t>(found->first), std::int64_t{1000}),
                     sat_mul(static_cast<std::int64_t>(found->second), std::int64_t{1000})};
  }
  auto cal = calendar_in(zone);
  if (!cal) return std::nullopt;
  // The time read as the first and as the last of a repeated hour: two
  // instants when the clocks go back over it that day.
  WallTimes found;
  for (UCalendarWallTimeOption repeated : {UCAL_WALLTIME_FIRST, UCAL_WALLTIME_LAST}) {
    UErrorCode status = U_ZERO_ERROR;
    // clear() drops the fields and time of the previous pass, so only the fields set next decide
    // the instant.
    cal->clear();
    cal->setRepeatedWallTimeOption(repeated);
    cal->set(static_cast<std::int32_t>(day.year), static_cast<std::int32_t>(day.month - 1),
             static_cast<std::int32_t>(day.day), static_cast<std::int32_t>(hour), static_cast<std::int32_t>(minute), 0);
    const UDate at = cal->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    (repeated == UCAL_WALLTIME_FIRST ? found.first : found.last) = static_cast<std::int64_t>(at);
  }
  // A time the clock skips that day reads back as another time.
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(static_cast<UDate>(found.first), status);
  // Comparing the day as well catches a time that was moved across midnight.
  if (U_FAILURE(status) || cal->get(UCAL_HOUR_OF_DAY, status) != static_cast<std::int32_t>(hour) ||
      cal->get(UCAL_MINUTE, status) != static_cast<std::int32_t>(minute) ||
      cal->get(UCAL_DATE, status) != static_cast<std::int32_t>(day.day) || U_FAILURE(status)) {
    return std::nullopt;
  }
  return found;
}

std::int64_t unix_ms(const struct timespec& t) {
  // Any time before 1970 gives 0.
  if (t.tv_sec < 0) return 0;
  // Nanoseconds are cut to whole milliseconds: 1,999,999 ns gives 1 ms.
  return sat_add(sat_mul(static_cast<std::int64_t>(t.tv_sec), std::int64_t{1000}),
                 static_cast<std::int64_t>(t.tv_nsec / 1000000));
}

std::string local_time_text(std::int64_t ms) {
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace zelto
