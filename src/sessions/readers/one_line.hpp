// The one-line fields of a session (title, model, branch, working folder,
// times) are shown whole in lists and briefs, so they are bounded where they
// are read: a transcript line of many megabytes must not become a title or a
// folder that every reply to the page carries.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "util/text.hpp"

namespace zelto {

// The characters a title keeps (then "…").
inline constexpr std::size_t kTitleChars = 90;
// Longer than this no path names a folder (PATH_MAX).
inline constexpr std::size_t kMaxFolderBytes = 4096;
// Longer than this no text is a date and time.
inline constexpr std::size_t kMaxTimeBytes = 64;

// A title: trimmed and cut to kTitleChars characters.
inline std::string title_field(std::string_view text) { return cut_chars(text, kTitleChars); }

// A model or branch name: kept as written, unless it is longer than a title
// may be; then cut like one.
inline std::string name_field(std::string_view text) {
  return text.size() <= kTitleChars ? std::string(text) : cut_chars(text, kTitleChars);
}

// A working folder: kept as written, or nothing when no folder can have
// that path (a cut path would name another folder).
inline std::optional<std::string> folder_field(std::string_view text) {
  if (text.size() > kMaxFolderBytes) return std::nullopt;
  return std::string(text);
}

// A time text: kept as written, or nothing when too long to be one.
inline std::optional<std::string> time_field(std::string_view text) {
  if (text.size() > kMaxTimeBytes) return std::nullopt;
  return std::string(text);
}

}  // namespace zelto
