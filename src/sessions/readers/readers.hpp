// A reader's result as JSON, whole: what zelto-host read prints and what
// tests compare readings by.
#pragma once

#include <vector>

#include "sessions/readers/model.hpp"

namespace zelto {

// Events and artifacts as the JSON arrays of a session's detail.
Json events_json(const std::vector<SessionEvent>& events);
Json artifacts_json(const std::vector<Artifact>& artifacts);

// The parsed session as JSON: summary, events, artifacts, usage_samples, prompt_times.
Json parsed_session_json(const ParsedSession& s);

}  // namespace zelto
