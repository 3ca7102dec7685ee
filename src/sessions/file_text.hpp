// Reading a session file as padded UTF-8 text for the JSON parser.
#pragma once

#include <simdjson.h>
#include <tl/expected.hpp>

#include <string>

namespace zelto {

// The whole file, invalid UTF-8 sequences replaced by U+FFFD, followed by the
// padding the parser needs. Fails with the system's error text.
tl::expected<simdjson::padded_string, std::string> read_file_text(const std::string& path);

// Bytes already read, made valid UTF-8 and padded.
simdjson::padded_string padded_text(std::string_view bytes);

}  // namespace zelto
