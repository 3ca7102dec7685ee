// Which assistants' stores are present on this machine, for the page's list
// of the sources Zelto reads from.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sessions/scan.hpp"
#include "util/json.hpp"

namespace zelto {

struct SourceInfo {
  std::string id;
  std::string name;
  bool found = false;
};

// One row per session source, in the sources' fixed order. `path_var` is the
// PATH in which the aider program is looked for (inside the process).
std::vector<SourceInfo> sources_info(const ScanRoots& roots, std::string_view path_var);
// The same for this user's folders and PATH.
std::vector<SourceInfo> sources_info();

// The rows as a JSON array of {found, id, name} objects.
Json sources_info_json(const std::vector<SourceInfo>& rows);

}  // namespace zelto
