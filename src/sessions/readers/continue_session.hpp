// The session files of the Continue editor extension: one JSON object per
// file with a title, the workspace folder and the history of messages.
#pragma once

#include <string_view>

#include "sessions/readers/model.hpp"

namespace zelto {

// Reads one session file; never fails. A "file://" workspace folder becomes
// a path of `style`.
ParsedSession read_continue_session(std::string_view text, PathStyle style = PathStyle::Posix);

}  // namespace zelto
