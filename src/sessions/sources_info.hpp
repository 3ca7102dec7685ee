// Which assistants' stores are present on this machine, for the page's list
// of the sources Zelto reads from.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/scan.hpp"
#include "store/settings.hpp"
#include "util/json.hpp"

namespace zelto {

struct SourceInfo {
  std::string id;
  std::string name;
  bool found = false;
  // The note of the source's listing when it left part of its store out
  // ("incomplete: N of M read", "incomplete: Chats: 1 link that leads out of
  // the folder skipped").
  std::optional<std::string> listing;
  // When the last scan kept only the newest of the source's files: how many
  // it kept (`listed`) of how many (`total`).
  std::optional<std::size_t> listed;
  std::optional<std::size_t> total;
};

// One row per row of the table of sources (default_sources()), in its
// order, each found by the row's own presence test. `settings` name the
// user's folders and projects; `path_var` is the PATH in which the aider
// program is looked for (inside the process).
std::vector<SourceInfo> sources_info(const ScanRoots& roots, const Settings& settings, std::string_view path_var);
// The same for this user's folders, settings and PATH.
std::vector<SourceInfo> sources_info();

// The rows as a JSON array of {found, id, name} objects, with `listing`,
// `listed` and `total` when a row has them (keys in byte order).
Json sources_info_json(const std::vector<SourceInfo>& rows);

}  // namespace zelto
