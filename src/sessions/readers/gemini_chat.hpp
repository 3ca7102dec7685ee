// The chat files of the Gemini and Qwen command-line agents: one JSON object
// per file with the start time and the list of messages.
#pragma once

#include <string_view>

#include "sessions/readers/model.hpp"

namespace zelto {

// Reads one chat file; never fails (text that is not JSON gives a session
// without events). The working folder is derived from the files its tool
// calls touched, joined in `style`.
ParsedSession read_gemini_chat(std::string_view text, PathStyle style = PathStyle::Posix);

}  // namespace zelto
