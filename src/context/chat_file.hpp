// Reading a chat file that the user picked, for import by the page.
#pragma once

#include <tl/expected.hpp>

#include <cstdint>
#include <string>

#include "platform/chosen_files.hpp"

namespace zelto {

// Files larger than this are refused before any byte is read.
inline constexpr std::uint64_t kChatFileLimit = 60'000'000;

// The refusal of a path the page may not have read.
inline constexpr const char* kChatFileNotPermitted =
    "Zelto imports only a file you picked, or one inside your own chat folders.";

// Whether the page may have `path` read: a path the file chooser returned
// in this run (`chosen` may be null: there is no chooser), or a file that,
// links resolved, lies inside one of the folders of the settings'
// "/customSources" list, whether or not it exists.
bool chat_file_permitted(const std::string& path, const ChosenFiles* chosen);

// The whole file as UTF-8 text (invalid sequences replaced), or the sentence
// for the user: too big, not text (9 or more NUL bytes among the first 4096),
// not a regular file, or the system's error.
tl::expected<std::string, std::string> read_chat_file(const std::string& path);

}  // namespace zelto
