// Spans of time in milliseconds that the session tests share.
#pragma once

#include <cstdint>

namespace zelto::test {

inline constexpr std::int64_t kMin = 60'000;
inline constexpr std::int64_t kHour = 60 * kMin;

}  // namespace zelto::test
