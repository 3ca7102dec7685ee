// Reading one session file with a named source's reader (zelto-host read).
#pragma once

#include <tl/expected.hpp>

#include <string>
#include <string_view>

#include "sessions/model.hpp"

namespace zelto {

// Reads the file (invalid UTF-8 replaced) and parses it with the reader of
// `source`; fails with a sentence for an unknown source or an unreadable file.
tl::expected<ParsedSession, std::string> read_session_file(std::string_view source,
                                                           const std::string& path);

// Events and artifacts as the JSON arrays of a session's detail.
Json events_json(const std::vector<SessionEvent>& events);
Json artifacts_json(const std::vector<Artifact>& artifacts);

// The parsed session as JSON: summary, events, artifacts, usage_samples, prompt_times.
Json parsed_session_json(const ParsedSession& s);

}  // namespace zelto
