// The session list and session load: what the page asks of the catalogue.
#pragma once

#include <tl/expected.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "sessions/model.hpp"
#include "sessions/scan.hpp"

namespace zelto {

// The parsed sessions of the entries, in the entries' order (nothing for a
// session that cannot be read). Sessions not in the cache are parsed in
// parallel by a few threads.
std::vector<ParsedSessionPtr> parse_entries(const std::vector<ScanEntry>& entries);

// Every readable listed session with at least one user turn, newest first
// (equal times keep the scan's order).
std::vector<SessionSummary> list_session_summaries();
std::vector<SessionSummary> list_session_summaries(const std::vector<ScanEntry>& entries);

// Whether two paths name the same file by their text: "/" separates pieces,
// and repeated separators, a trailing separator and "." pieces other than a
// leading one do not count.
bool same_session_path(std::string_view a, std::string_view b);

// The SessionDetail of a listed session; fails with "Bad session id.",
// "That session is outside the folders Zelto reads." or "Could not read the
// session.".
tl::expected<Json, std::string> load_session(std::string_view id, bool with_images);
tl::expected<Json, std::string> load_session(std::string_view id, bool with_images,
                                             const std::vector<ScanEntry>& entries);

}  // namespace zelto
