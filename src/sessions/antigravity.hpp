// The Antigravity session reader: the step log of one brain folder and the
// Markdown documents kept beside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "sessions/model.hpp"

namespace zelto {

// `path` is the step log (<id>/.system_generated/logs/transcript.jsonl) and
// `text` its whole content. Never fails.
ParsedSession read_antigravity(const std::filesystem::path& path, std::string_view text);

// The session folder of a step log, its third parent
// (<id>/.system_generated/logs/transcript.jsonl); nothing when it has none.
std::optional<std::filesystem::path> antigravity_folder(const std::filesystem::path& log);

// The ".md" files directly inside the folder, sorted by name.
std::vector<std::filesystem::path> list_markdown_files(const std::filesystem::path& folder);

}  // namespace zelto
