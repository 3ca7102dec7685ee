#include <gtest/gtest.h>

#include "util/time.hpp"

namespace zelto {
namespace {

TEST(Rfc3339ToMs, Table) {
  struct Case {
    const char* in;
    std::optional<std::int64_t> ms;
  };
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T00:00:01.5Z", 1500},
      {"1970-01-01t00:00:01.999999z", 1999},  // below a millisecond dropped
      {"1970-01-01 01:00:00+01:00", 0},
      {"1969-12-31T23:59:59.999Z", -1},
      {"2025-03-01T10:00:00.250Z", 1740823200250},
      {"2024-02-29T00:00:00-05:30", 1709184600000},
      {"2023-02-29T00:00:00Z", std::nullopt},  // no such day
      {"2025-03-01T10:00:00", std::nullopt},   // no offset
      {"2025-03-01T10:00Z", std::nullopt},     // no seconds
      {"2025-03-01T24:00:00Z", std::nullopt},
      {"2025-03-01T10:00:00.Z", std::nullopt},
      {"2025-03-01T10:00:00Z ", std::nullopt},  // trailing text
      {"2025-3-01T10:00:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(rfc3339_to_ms(std::string_view(c.in)), c.ms) << c.in;
}

TEST(MsToRfc3339, Table) {
  struct Case {
    std::int64_t ms;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {0, "1970-01-01T00:00:00+00:00"},
      {1500, "1970-01-01T00:00:01.500+00:00"},
      {-1, "1969-12-31T23:59:59.999+00:00"},
      {1740823200250, "2025-03-01T10:00:00.250+00:00"},
      {253402300799999, "9999-12-31T23:59:59.999+00:00"},
      {253402300800000, std::nullopt},
      {INT64_MIN, std::nullopt},
      {INT64_MAX, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ms_to_rfc3339(c.ms), c.out) << c.ms;
}

TEST(Rfc3339, RoundTrips) {
  for (std::int64_t ms : {std::int64_t{0}, std::int64_t{-86400001}, std::int64_t{951782400123},
                          std::int64_t{4102444800000}}) {
    EXPECT_EQ(rfc3339_to_ms(std::string_view(*ms_to_rfc3339(ms))), ms);
  }
}

// Days and wall-clock times in a named zone, whatever the computer's own:
// a time the clock skips that day is none, as is a zone the database does
// not know, a day that is no calendar day or one out of range; a time the
// clock repeats is shown at both instants.
TEST(ZonedTime, DaysAndWallTimesInANamedZone) {
  ::setenv("TZ", "Pacific/Kiritimati", 1);  // far from every zone below
  ::tzset();
  const std::int64_t late = 1765927800000;  // 2025-12-16T23:30Z: already the 17th in Seoul
  EXPECT_EQ(day_in_zone(late, "Asia/Seoul"), (CivilDay{2025, 12, 17}));
  EXPECT_EQ(day_in_zone(late, "UTC"), (CivilDay{2025, 12, 16}));
  EXPECT_EQ(day_in_zone(late, "America/Anchorage"), (CivilDay{2025, 12, 16}));
  EXPECT_EQ(day_in_zone(late, ""), (CivilDay{2025, 12, 17}));  // local: UTC+14
  EXPECT_EQ(day_in_zone(late, "Mars/Olympus"), std::nullopt);
  EXPECT_EQ(day_in_zone(INT64_MAX, "UTC"), std::nullopt);
  EXPECT_EQ(day_in_zone(INT64_MIN, ""), std::nullopt);

  const auto once = [](std::int64_t at) { return std::optional<WallTimes>(WallTimes{at, at}); };
  const struct {
    CivilDay day;
    unsigned hour, minute;
    const char* zone;
    std::optional<WallTimes> at;
  } cases[] = {
      {{2025, 12, 17}, 10, 0, "Asia/Seoul", once(1765933200000)},
      {{2025, 12, 16}, 23, 30, "UTC", once(1765927800000)},
      // 1:30 happens twice that night, an hour apart.
      {{2025, 11, 2}, 1, 30, "America/New_York", WallTimes{1762061400000, 1762065000000}},
      {{2025, 11, 2}, 3, 30, "America/New_York", once(1762072200000)},
      {{2025, 3, 30}, 2, 30, "Europe/Berlin", std::nullopt},  // skipped: 2:00 jumps to 3:00
      {{2025, 3, 30}, 1, 30, "Europe/Berlin", once(1743294600000)},
      {{2025, 2, 29}, 1, 0, "UTC", std::nullopt},
      {{2025, 4, 31}, 1, 0, "UTC", std::nullopt},
      {{2025, 4, 1}, 24, 0, "UTC", std::nullopt},
      {{10000, 1, 1}, 0, 0, "UTC", std::nullopt},
      {{2025, 4, 1}, 1, 0, "Not/AZone", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wall_times_in_zone(c.day, c.hour, c.minute, c.zone), c.at) << c.zone << " " << c.day.month << "/" << c.day.day;
  }
  EXPECT_TRUE(known_time_zone("Asia/Tokyo"));
  EXPECT_FALSE(known_time_zone("Asia/Atlantis"));
  EXPECT_FALSE(known_time_zone(""));
  ::unsetenv("TZ");
  ::tzset();
}

// Every instant that shows a wall-clock time on a day, in a named zone and
// in the computer's own: two when the clocks go back over it, none when
// they skip it, one on the days beside.
TEST(ZonedTime, TheInstantsThatShowAWallTime) {
  const struct {
    const char* local_zone;
    CivilDay day;
    unsigned hour, minute;
    const char* zone;
    std::optional<WallTimes> at;
  } cases[] = {
      {"Pacific/Kiritimati", {2026, 11, 1}, 1, 30, "America/New_York", WallTimes{1793511000000, 1793514600000}},
      {"America/New_York", {2026, 11, 1}, 1, 30, "", WallTimes{1793511000000, 1793514600000}},
      {"Pacific/Kiritimati", {2026, 11, 1}, 2, 30, "America/New_York", WallTimes{1793518200000, 1793518200000}},
      {"America/New_York", {2026, 11, 1}, 0, 30, "", WallTimes{1793507400000, 1793507400000}},
      {"Pacific/Kiritimati", {2026, 3, 8}, 2, 30, "America/New_York", std::nullopt},
      {"America/New_York", {2026, 3, 8}, 2, 30, "", std::nullopt},
      {"Pacific/Kiritimati", {2026, 3, 9}, 2, 30, "America/New_York", WallTimes{1773037800000, 1773037800000}},
      {"America/New_York", {2026, 3, 9}, 2, 30, "", WallTimes{1773037800000, 1773037800000}},
      {"Europe/Berlin", {2025, 10, 27}, 0, 0, "", WallTimes{1761519600000, 1761519600000}},
      {"Europe/Berlin", {2025, 10, 26}, 2, 30, "", WallTimes{1761438600000, 1761442200000}},
      {"Europe/Berlin", {2025, 2, 29}, 1, 0, "", std::nullopt},
      {"Europe/Berlin", {2025, 4, 1}, 1, 0, "Not/AZone", std::nullopt},
  };
  for (const auto& c : cases) {
    ::setenv("TZ", c.local_zone, 1);
    ::tzset();
    EXPECT_EQ(wall_times_in_zone(c.day, c.hour, c.minute, c.zone), c.at)
        << c.local_zone << " " << c.zone << " " << c.day.month << "/" << c.day.day;
  }
  ::unsetenv("TZ");
  ::tzset();
}

TEST(UnixMs, SaturatesAndStartsAt1970) {
  struct Case {
    timespec t;
    std::int64_t ms;
  };
  const Case cases[] = {
      {{0, 0}, 0},
      {{1, 999999999}, 1999},
      {{-1, 500000000}, 0},
      {{INT64_MAX / 1000, 999999999}, INT64_MAX},
      {{INT64_MAX, 0}, INT64_MAX},
      {{INT64_MIN, 0}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(unix_ms(c.t), c.ms) << c.t.tv_sec;
}

}  // namespace
}  // namespace zelto
