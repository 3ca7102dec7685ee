/*
 * Finds the installed programs of the hand-off targets from a fixed table. Each target id has
 * candidates that are tried in order, and look resolves one candidate against a base folder taken
 * from DetectPlaces. PATH candidates go through find_program_in with the PATH text held in
 * DetectPlaces, and other files must be executable. AppImages are picked by name from a folder,
 * and an editor extension resolves to the vscode target's program.
 */
#include "targets/detect.hpp"

#include <dirent.h>

#include <cstdlib>
#include <memory>

#include "store/paths.hpp"
#include "util/program.hpp"
#include "util/text.hpp"

namespace zelto {

namespace {

namespace fs = std::filesystem;

// How one candidate is looked for.
enum class Look {
  OnPath,     // `name` on PATH
  File,       // the file `name` under `base`
  AppImage,   // the last (by name) executable "<name>….AppImage" in the folder `folder` under `base`
  Extension,  // an entry "<name>…" in the editor-extension folder `folder` under `base`:
              // then the result is VS Code's program
};
enum class Base { Root, Home, DataHome };

struct Candidate {
  Look look;
  Base base;
  std::string name;
  // Only AppImage and Extension candidates use `folder`.
  std::string folder = {};
};

struct Row {
  std::string_view id;
  std::vector<Candidate> candidates;
};

Candidate on_path(std::string name) { return {Look::OnPath, Base::Root, std::move(name)}; }

std::vector<Candidate> jetbrains_candidates() {
  std::vector<Candidate> out;
  // Each product's Toolbox script comes before the same product on PATH, then the next product
  // follows: idea script, idea, pycharm script, and so on.
  for (auto product : JETBRAINS_SCRIPTS) {
    out.push_back({Look::File, Base::DataHome, "JetBrains/Toolbox/scripts/" + std::string(product)});
    out.push_back(on_path(std::string(product)));
  }
  return out;
}

Candidate extension(std::string prefix) {
  return {Look::Extension, Base::Home, std::move(prefix), ".vscode/extensions"};
}

// The candidates of every target, tried in order; the first hit is the result.
const std::vector<Row>& rows() {
  // Built once on first use; the extension prefixes are lower-case because entry names are
  // lower-cased before they are compared.
  static const std::vector<Row> table = {
      {"antigravity", {on_path("antigravity")}},
      {"vscode", {on_path("code"), {Look::File, Base::Root, "/usr/share/code/code"}}},
      {"cursor", {on_path("cursor"), {Look::AppImage, Base::Home, "cursor", "Applications"}}},
      {"windsurf", {on_path("windsurf")}},
      {"zed", {{Look::File, Base::Home, ".local/bin/zed"}, on_path("zed"), on_path("zeditor")}},
      {"trae", {on_path("trae")}},
      {"kiro", {on_path("kiro")}},
      {"jetbrains", jetbrains_candidates()},
      {"claude-desktop", {on_path("claude-desktop")}},
      {"cline", {extension("saoudrizwan.claude-dev")}},
      {"roo-code", {extension("rooveterinaryinc.roo-cline")}},
      {"kilo-code", {extension("kilocode.kilo-code")}},
      {"claude-code", {on_path("claude")}},
      {"codex", {on_path("codex")}},
      {"gemini-cli", {on_path("gemini")}},
      {"qwen-code", {on_path("qwen")}},
      {"opencode", {on_path("opencode")}},
      {"aider", {on_path("aider")}},
      {"copilot-cli", {on_path("copilot")}},
      {"cursor-agent", {on_path("cursor-agent")}},
  };
  return table;
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Calls `visit` with the lower-cased name of every entry of `dir`, until it
// returns true; returns whether one did.
template <typename Visit>
bool any_entry(const fs::path& dir, Visit visit) {
  // The unique_ptr closes the directory on every return, including an early true.
  std::unique_ptr<DIR, DirCloser> d(::opendir(dir.c_str()));
  if (!d) return false;
  while (const dirent* e = ::readdir(d.get())) {
    const std::string_view name = e->d_name;
    // The callback gets the lower-cased name for matching and the raw name for building paths.
    if (name == "." || name == "..") continue;
    if (visit(to_lower(lossy_utf8(name)), name)) return true;
  }
  return false;
}

// Root is /, Home may be unknown, and an empty data_home means the data folder is not searched.
std::optional<fs::path> base_path(Base base, const DetectPlaces& places) {
  switch (base) {
    case Base::Root: return fs::path("/");
    case Base::Home: return places.home;
    case Base::DataHome:
      if (places.data_home.empty()) return std::nullopt;
      return places.data_home;
  }
  return std::nullopt;
}

std::optional<std::string> look(const Candidate& c, const DetectPlaces& places) {
  if (c.look == Look::OnPath) return find_program_in(c.name, places.path_var);
  const auto base = base_path(c.base, places);
  // A base that is missing or relative is rejected, so no candidate is resolved against the
  // working folder.
  if (!base || !base->is_absolute()) return std::nullopt;
  switch (c.look) {
    case Look::File: {
      const std::string path = (*base / c.name).string();
      if (is_executable_file(path)) return path;
      return std::nullopt;
    }
    case Look::AppImage: {
      const fs::path dir = *base / c.folder;
      std::optional<std::string> best;
      // The visitor always returns false so every entry is seen; the greatest raw name in byte
      // order wins, so cursor-9.AppImage beats cursor-10.AppImage.
      any_entry(dir, [&](const std::string& lower, std::string_view name) {
        if (lower.starts_with(c.name) && lower.ends_with(".appimage") &&
            is_executable_file((dir / name).string()) && (!best || name > *best))
          best = std::string(name);
        return false;
      });
      if (!best) return std::nullopt;
      return (dir / *best).string();
    }
    case Look::Extension:
      if (!dir_has_prefix(*base / c.folder, c.name)) return std::nullopt;
      // The extension only counts when VS Code itself is found, and VS Code's program is the
      // result.
      return detect_target("vscode", places);
    case Look::OnPath: break;
  }
  return std::nullopt;
}

}  // namespace

DetectPlaces DetectPlaces::from_environment() {
  DetectPlaces places;
  places.home = home_dir();
  // data_home() falls back to the temporary folder, where no program of the
  // user's is to be looked for.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // data_home is filled only when the home folder is known or XDG_DATA_HOME is absolute; otherwise
  // it stays empty and DataHome candidates are skipped.
  if (places.home || (xdg && xdg[0] == '/')) places.data_home = zelto::data_home();
  const char* path = std::getenv("PATH");
  // An unset PATH is held as empty text.
  places.path_var = path ? path : "";
  return places;
}

bool dir_has_prefix(const fs::path& dir, std::string_view prefix) {
  return any_entry(dir, [&](const std::string& lower, std::string_view) {
    return lower.starts_with(prefix);
  });
}

std::optional<std::string> detect_target(std::string_view id, const DetectPlaces& places) {
  for (const auto& row : rows()) {
    // The first row with this id decides; an id with no row falls through to nothing.
    if (row.id != id) continue;
    for (const auto& c : row.candidates)
      if (auto found = look(c, places)) return found;
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<DetectedTarget> targets_detect(const DetectPlaces& places) {
  std::vector<DetectedTarget> out;
  out.reserve(TARGET_IDS.size());
  for (auto id : TARGET_IDS) out.push_back({std::string(id), detect_target(id, places)});
  return out;
}

}  // namespace zelto
