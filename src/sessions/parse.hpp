// parse_session: the one way the catalogue reads a listed session. Results
// are kept in a process-wide cache by source and path and reused while the
// file is unchanged; a transcript that only grew is read on from where the
// last read stopped.
#pragma once

#include <tl/expected.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/model.hpp"
#include "sessions/scan.hpp"

namespace zelto {

using Stamp = FileStamp;

// The bytes the catalogue's sessions held with their events may take.
inline constexpr std::size_t kEventCacheBytes = std::size_t{64} << 20;

bool is_sqlite_source(std::string_view source);

// The file stamp, or for a database session (path "db#key") the newer time
// and the summed size of the database and its "-wal" file.
Stamp session_stamp(std::string_view source, const fs::path& path);

// The completed session, or nothing when it cannot be read. `known` is a
// stamp the caller took just before (the scan's), saving a second stat.
ParsedSessionPtr parse_session(std::string_view source, const fs::path& path,
                               const Stamp* known = nullptr);

// The summary fields the readers leave to the catalogue: identity, counts,
// prompts, limit detection, title, context window and size.
void complete_summary(ParsedSession& session, std::string_view source,
                      const std::string& path_text, const Stamp& stamp);
// The same with the source's own last step (SessionSource::complete), run
// after the title and before the context size.
void complete_summary(ParsedSession& session, const std::function<void(SessionSummary&)>& own,
                      std::string_view source, const std::string& path_text, const Stamp& stamp);

// The working folders of every cached session that has one.
std::vector<std::string> cached_working_folders();

// Counters for tests and benchmarks.
struct ParseCounters {
  std::uint64_t full_parses = 0;
  std::uint64_t resumed_parses = 0;
  std::uint64_t bytes_read = 0;
  std::uint64_t peak_buffer = 0;  // the largest read buffer one parse needed
  std::uint64_t details_made = 0;  // session details written for the page
};
ParseCounters parse_counters();

// Reads one session with its source's reader, without the cache: the
// reader's own result, not completed. Fails with a sentence for an unknown
// source or an unreadable file.
tl::expected<ParsedSession, std::string> read_session_uncached(std::string_view source,
                                                               const fs::path& path);

// Empties the cache (tests only).
void clear_parse_cache();

}  // namespace zelto
