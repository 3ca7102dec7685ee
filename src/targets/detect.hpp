// Which hand-off targets are installed: editors, IDEs and command-line agents.
// Detection only looks at the file system (PATH included, searched inside the
// process); it starts nothing and keeps nothing between calls.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto {

// The target ids, in the order targets_detect returns them.
inline constexpr std::array<std::string_view, 20> TARGET_IDS = {
    "antigravity", "vscode",      "cursor",      "windsurf",   "zed",
    "trae",        "kiro",        "jetbrains",   "claude-desktop", "cline",
    "roo-code",    "kilo-code",   "claude-code", "codex",      "gemini-cli",
    "qwen-code",   "opencode",    "aider",       "copilot-cli", "cursor-agent"};

// The JetBrains products whose Toolbox launcher scripts and programs count,
// in the order they are tried.
inline constexpr std::array<std::string_view, 9> JETBRAINS_SCRIPTS = {
    "idea", "pycharm", "webstorm", "phpstorm", "goland", "rider", "clion", "rustrover", "rubymine"};

// Where detection looks.
struct DetectPlaces {
  std::optional<std::filesystem::path> home;  // nothing when unknown
  std::filesystem::path data_home;            // $XDG_DATA_HOME or ~/.local/share
  std::string path_var;                       // PATH's value

  static DetectPlaces from_environment();
};

struct DetectedTarget {
  std::string id;
  std::optional<std::string> path;  // the program found, or nothing
};

// The program (or launcher script) of a target id, compared exactly; nothing
// for an id that is not one of TARGET_IDS or a target that is not installed.
// Only regular executable files count.
std::optional<std::string> detect_target(std::string_view id, const DetectPlaces& places);

// One row per id of TARGET_IDS, in that order.
std::vector<DetectedTarget> targets_detect(const DetectPlaces& places);

// Whether an entry of `dir` has a name that, lower-cased, starts with
// `prefix`. A folder that cannot be listed has none.
bool dir_has_prefix(const std::filesystem::path& dir, std::string_view prefix);

}  // namespace zelto
