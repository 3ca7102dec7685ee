// Reading a session file as padded UTF-8 text for the JSON parser.
#pragma once

#include <simdjson.h>
#include <tl/expected.hpp>

#include <functional>
#include <string>
#include <string_view>

#include "util/file.hpp"

namespace zelto {

// Opens the file for reading when it is a regular file (links followed),
// never waiting on a named pipe; fails with the system's error text.
tl::expected<RegularFile, std::string> open_regular_file(const std::string& path);

// The whole file, invalid UTF-8 sequences replaced by U+FFFD, followed by the
// padding the parser needs. Fails with the system's error text.
tl::expected<simdjson::padded_string, std::string> read_file_text(const std::string& path);

// The whole file as it is, padded; the caller deals with invalid UTF-8.
tl::expected<simdjson::padded_string, std::string> read_file_bytes(const std::string& path);

// Calls `line` with each line of the file as stored (without its line feed;
// not padded, not checked for UTF-8), reading the file in pieces, until
// `line` answers false. Fails with the
// system's error text when the file cannot be opened or read.
tl::expected<void, std::string> for_each_file_line(
    const std::string& path, const std::function<bool(std::string_view)>& line);

// Bytes already read, made valid UTF-8 and padded.
simdjson::padded_string padded_text(std::string_view bytes);

}  // namespace zelto
