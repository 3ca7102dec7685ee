// Reading a chat file that the user picked, for import by the page.
#pragma once

#include <tl/expected.hpp>

#include <cstdint>
#include <string>

namespace zelto {

// Files larger than this are refused before any byte is read.
inline constexpr std::uint64_t kChatFileLimit = 60'000'000;

// The whole file as UTF-8 text (invalid sequences replaced), or the sentence
// for the user: too big, not text (9 or more NUL bytes among the first 4096),
// not a regular file, or the system's error.
tl::expected<std::string, std::string> read_chat_file(const std::string& path);

}  // namespace zelto
