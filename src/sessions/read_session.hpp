// Reading one session file with a named source's reader, through the table
// of sources and without any cache (zelto-host read, tests).
#pragma once

#include <tl/expected.hpp>

#include <string>
#include <string_view>

#include "sessions/readers/model.hpp"

namespace zelto {

// Reads the file (invalid UTF-8 replaced) and parses it with the reader of
// `source`; fails with a sentence for an unknown source or an unreadable file.
tl::expected<ParsedSession, std::string> read_session_file(std::string_view source,
                                                           const std::string& path);

}  // namespace zelto
