// Where things live: the user's folders, our data folder and its screenshot
// folder, and the test that a path lies inside them.
#pragma once

#include <filesystem>
#include <optional>

namespace zelto {

namespace fs = std::filesystem;

// $HOME, else the password database's home; absent when neither is known.
std::optional<fs::path> home_dir();
// $XDG_CONFIG_HOME when absolute, else ~/.config.
fs::path config_home();
// $XDG_DATA_HOME when absolute, else ~/.local/share.
fs::path data_home();

// Our data folder, $XDG_DATA_HOME/com.zelto.app (the temporary folder's
// com.zelto.app when no home is known). Created with mode 0700 on every
// call; a failure to create it is left to the operation that follows.
fs::path data_dir();

// The screenshot folder, data_dir()/shots, created when missing.
fs::path shots_dir();

// True when `path` and `dir` both resolve (links followed) and the resolved
// path lies inside the resolved folder, compared component by component.
bool inside_dir(const fs::path& path, const fs::path& dir);
// The same for the data folder, which itself counts as inside.
bool inside_app_data(const fs::path& path);

// A screenshot path the page may name: a regular PNG file (by its extension
// and signature) inside the screenshot folder. Answers the resolved path, on
// which the caller must act, or nothing.
std::optional<fs::path> checked_shot_path(const fs::path& path);

// Path as UTF-8 text, invalid sequences replaced.
std::string path_text(const fs::path& path);

}  // namespace zelto
