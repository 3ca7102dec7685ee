// Small helpers the session tests share: time spans in milliseconds and a
// parsed session's events as the JSON the page receives.
#pragma once

#include <cstdint>

#include "sessions/model.hpp"

namespace zelto::test {

inline constexpr std::int64_t kMin = 60'000;
inline constexpr std::int64_t kHour = 60 * kMin;

inline Json events_json(const ParsedSession& s) {
  Json out = Json::array();
  for (const auto& e : s.events) out.push_back(event_json(e));
  return out;
}

}  // namespace zelto::test
