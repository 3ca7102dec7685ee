// What the catalogue adds to a reader's result: the stamp by which a session
// is cached, and the summary fields the readers leave to the catalogue. The
// cache itself is the Catalogue's (catalogue.hpp).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "sessions/model.hpp"
#include "sessions/scan.hpp"

namespace zelto {

using Stamp = FileStamp;

// The bytes the catalogue's sessions held with their events may take.
inline constexpr std::size_t kEventCacheBytes = std::size_t{64} << 20;
// The bytes of a transcript one reading reads: a larger file (a sparse file
// of many GB reads as zeros for minutes) is read this far, and its summary
// says so ("incomplete: 1.0 GiB of 32.0 GiB read"). A later reading of the
// file after it changed goes on from there.
inline constexpr std::uint64_t kSessionReadBytes = std::uint64_t{1} << 30;
// The bytes search keeps of the sessions' texts together.
inline constexpr std::size_t kKeptSearchBytes = std::size_t{256} << 20;

bool is_sqlite_source(std::string_view source);

// The summary fields the readers leave to the catalogue: identity, counts,
// prompts, limit detection, title, context window and size.
void complete_summary(ParsedSession& session, std::string_view source,
                      const std::string& path_text, const Stamp& stamp);
// The same with the source's own last step (SessionSource::complete), run
// after the title and before the context size.
void complete_summary(ParsedSession& session, const std::function<void(SessionSummary&)>& own,
                      std::string_view source, const std::string& path_text, const Stamp& stamp);

// A catalogue's counters, for tests and benchmarks.
struct ParseCounters {
  std::uint64_t full_parses = 0;
  std::uint64_t resumed_parses = 0;
  std::uint64_t bytes_read = 0;
  std::uint64_t peak_buffer = 0;  // the largest read buffer one parse needed
  std::uint64_t details_made = 0;  // session details written for the page
};

}  // namespace zelto
