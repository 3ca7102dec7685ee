// The brief the automatic hand-off saves: a Markdown document built from one
// parsed session alone, so that another assistant can continue the work.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sessions/model.hpp"

namespace zelto {

// The first line of every automatically written brief.
inline constexpr std::string_view kAutoMarker = "<!-- zelto:auto -->";

// Where the session's temporary files live: edits of files under these
// folders are not listed as changes.
struct TempFolders {
  std::vector<std::string> prefixes;  // each ends in "/"
};

// "/tmp/", "/var/tmp/" and $TMPDIR.
TempFolders system_temp_folders();

// The brief for the session and its events. Pure: the same session gives the
// same text.
std::string build_auto_brief(const ParsedSession& session, const TempFolders& temp = system_temp_folders());

// Pieces of the brief, for tests.
std::string quote_block(std::string_view text, std::size_t n);
std::string short_path(std::string_view file, std::string_view folder);
bool is_real_request(std::string_view text);
// Every word that looks like a secret replaced by "[REDACTED]".
std::string mask_secrets(std::string_view text);

}  // namespace zelto
