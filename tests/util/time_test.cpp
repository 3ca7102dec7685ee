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

}  // namespace
}  // namespace zelto
