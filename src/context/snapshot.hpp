// The project snapshot: the picture of a project folder that a hand-off brief
// gives the next assistant (tree, file count, recent files, git facts, the
// opening text of the files that describe a project).
#pragma once

#include <tl/expected.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "context/git.hpp"
#include "util/json.hpp"

namespace zelto {

// Folders the walk never enters or lists (besides every other folder whose
// name starts with "." except ".github").
inline constexpr std::array<std::string_view, 30> SKIP_DIRS = {
    ".git", "node_modules", "dist", "build", "target", ".next", ".nuxt", ".svelte-kit",
    ".venv", "venv", "env", "__pycache__", ".zelto", ".idea", ".vscode", "coverage", "out",
    ".cache", ".turbo", ".parcel-cache", "vendor", "bin", "obj", "release", ".gradle",
    ".dart_tool", "Pods", ".expo", ".angular", "site-packages"};

// Lower-cased file names kept out of the recent files and the count.
inline constexpr std::array<std::string_view, 8> SECRET_FILE_NAMES = {
    ".env", ".npmrc", ".pypirc", "id_rsa", "id_ed25519", ".netrc", "credentials", "secrets"};

// The files whose opening text describes a project, looked for directly in it.
inline constexpr std::array<std::string_view, 13> KEY_FILES = {
    "AGENTS.md",    "CLAUDE.md",      "GEMINI.md",        ".cursorrules", "README.md",
    "readme.md",    "package.json",   "pyproject.toml",   "requirements.txt", "Cargo.toml",
    "go.mod",       "composer.json",  "index.html"};

inline constexpr std::size_t kMaxRecordedFiles = 8000;
inline constexpr int kMaxEnterDepth = 10;  // folders are entered while depth < 10
inline constexpr int kTreeDepth = 4;       // tree lines for depths 0 to 3
inline constexpr std::size_t kMaxTreeLines = 260;
inline constexpr std::size_t kMaxLinesPerFolder = 40;
inline constexpr std::size_t kRecentFiles = 20;
// Only this much of a key file is read.
inline constexpr std::size_t kKeyFilePrefix = 64 * 1024;

struct SnapshotOptions {
  using Clock = std::chrono::steady_clock;
  // The walk stops (and the result is marked truncated) after listing this
  // many folders, or once this much time has passed.
  std::size_t max_folders = 20000;
  std::chrono::milliseconds time_budget{3000};
  std::function<Clock::time_point()> clock = [] { return Clock::now(); };
  GitOptions git;
};

struct RecentFile {
  std::string path;  // relative to the project, "/" between components
  std::int64_t mtime = 0;
  std::uint64_t size = 0;
};

// What the walk gathers.
struct ProjectWalk {
  std::vector<std::string> tree;
  std::vector<RecentFile> files;
  bool truncated = false;
};

// Folders first, then by the lower-cased name.
struct EntrySortKey {
  bool not_folder;
  std::string lower_name;
  auto operator<=>(const EntrySortKey&) const = default;
};
EntrySortKey entry_sort_key(bool is_folder, std::string_view name);

// Walks the folder `root` (an open folder descriptor is made from the path).
ProjectWalk walk_project(const std::string& root, const SnapshotOptions& options);

// The secret-looking file names that are not recorded.
bool secret_file_name(std::string_view name);

// The excerpt of a key file's content: trimmed, cut to 3000 characters for a
// ".md" name and 1800 otherwise. `more` says that the content went on past
// what was read.
std::string key_file_excerpt(std::string_view name, std::string_view content, bool more);

// The ProjectSnapshot reply, or "That project folder no longer exists.".
tl::expected<Json, std::string> project_snapshot(const std::string& path,
                                                 const SnapshotOptions& options = {});

}  // namespace zelto
