// Completing a reader's summary: the fields every source's summary gets the
// same way (identity, counts, prompts, limit detection, title, context size),
// which the readers leave to the catalogue, and the stamp by which a session
// is cached.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "sessions/readers/model.hpp"
#include "sessions/scan.hpp"

namespace zelto {

using Stamp = FileStamp;

// The summary fields the readers leave to the catalogue: identity, counts,
// prompts, limit detection, title, context window and size, with the
// source's own last step (SessionSource::complete, may be empty) run after
// the title and before the context size.
void complete_summary(ParsedSession& session, const std::function<void(SessionSummary&)>& own,
                      std::string_view source, const std::string& path_text, const Stamp& stamp);
// The same with the own step of the source's row in default_sources(), for
// callers without a catalogue (tests and tools).
void complete_summary(ParsedSession& session, std::string_view source,
                      const std::string& path_text, const Stamp& stamp);

}  // namespace zelto
