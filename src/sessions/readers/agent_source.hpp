// Loading one stored session of every source that has no transcript reader
// of its own in the catalogue: the Gemini and Qwen command-line agents,
// Continue, the Cline family, Copilot chat, aider, the user's folders and the
// two database sources (Cursor and OpenCode, whose path is "database#key").
#pragma once

#include <tl/expected.hpp>

#include <string>
#include <string_view>

#include "sessions/model.hpp"

namespace zelto {

// Reads the session at `path` with the reader of the source id (compared
// exactly); fails with a sentence for a source this loader does not read or
// a file that cannot be read.
tl::expected<ParsedSession, std::string> read_agent_session(std::string_view source,
                                                            const std::string& path);

// True when read_agent_session reads this source id.
bool is_agent_source(std::string_view source);

}  // namespace zelto
