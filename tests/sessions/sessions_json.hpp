// The whole detail value of a session, as the tests compare the detail the
// catalogue writes with: what serializing this value gives, byte for byte.
#pragma once

#include <algorithm>

#include "sessions/readers/model.hpp"
#include "sessions/readers/readers.hpp"
#include "sessions/session_detail.hpp"
#include "util/json.hpp"

namespace zelto::testing {

// The detail value: {summary, events, artifacts, images}, `images` empty
// (the pictures are collected for each load); the events hold the note of
// the events left out at their place.
inline Json session_detail_json(const ParsedSession& s) {
  Json out = Json::object();
  out["summary"] = summary_json(s.summary);
  Json events = events_json(s.events);
  if (s.dropped.events != 0) {
    const std::size_t gap = std::min(s.dropped.at, s.events.size());
    events.insert(events.begin() + static_cast<std::ptrdiff_t>(gap), event_json(left_out_note(s.dropped.events)));
  }
  out["events"] = std::move(events);
  out["artifacts"] = artifacts_json(s.artifacts);
  out["images"] = Json::array();
  return out;
}

}  // namespace zelto::testing
