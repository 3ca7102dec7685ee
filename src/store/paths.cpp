/*
 * Works out the per-user config and data folders from XDG variables, then the home directory, then
 * the temp folder, and creates the data and shots folders with owner-only permissions. The first
 * time a process opens a given data folder, stale write temporaries in it are removed. Containment
 * checks resolve both paths with canonical, so symlinks and ".." are followed before any
 * comparison. A screenshot path is accepted only as a regular .png file inside the shots folder
 * that starts with the signature in kPng.
 */
#include "store/paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>

#include "store/store.hpp"
#include "util/text.hpp"

namespace zelto {

namespace {

// Only absolute values count; an unset or relative value such as "rel/dir" gives nothing, so
// callers fall back.
std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || v[0] != '/') return std::nullopt;
  return fs::path(v);
}

// Creation errors are ignored; chmod still makes whatever exists owner-only.
void make_private_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  ::chmod(dir.c_str(), 0700);
}

}  // namespace

std::optional<fs::path> home_dir() {
  if (auto h = absolute_env("HOME")) return h;
  struct passwd pw {};
  struct passwd* out = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &out) == 0 && out && out->pw_dir &&
      out->pw_dir[0] == '/')
    return fs::path(out->pw_dir);
  return std::nullopt;
}

fs::path config_home() {
  if (auto p = absolute_env("XDG_CONFIG_HOME")) return *p;
  if (auto h = home_dir()) return *h / ".config";
  return fs::temp_directory_path();
}

fs::path data_home() {
  if (auto p = absolute_env("XDG_DATA_HOME")) return *p;
  if (auto h = home_dir()) return *h / ".local" / "share";
  return fs::temp_directory_path();
}

fs::path data_dir() {
  fs::path dir;
  // data_home is called only when one of its first two branches applies, so its throwing temp
  // fallback is never reached here.
  if (absolute_env("XDG_DATA_HOME") || home_dir()) {
    dir = data_home() / "com.zelto.app";
  } else {
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    dir = (ec ? fs::path("/tmp") : tmp) / "com.zelto.app";
  }
  make_private_dir(dir);
  // The first time this process opens a data folder, the temporaries of
  // writes that a kill cut short are removed.
  static std::mutex mu;
  // The set limits the sweep to once per distinct folder; the mutex guards only the insert, not
  // the removal.
  static std::set<fs::path> opened;
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(mu);
    first = opened.insert(dir).second;
  }
  if (first) remove_stale_temporaries(dir);
  return dir;
}

fs::path shots_dir() {
  const fs::path dir = data_dir() / "shots";
  make_private_dir(dir);
  return dir;
}

namespace {

// True when the resolved `p` lies inside the resolved folder `d`.
bool lies_within(const fs::path& p, const fs::path& d) {
  // Compares component by component: p=/a/b/c.png, d=/a/b matches both, then c.png remains, giving
  // true; p equal to d gives false.
  auto pi = p.begin();
  for (auto di = d.begin(); di != d.end(); ++di, ++pi) {
    if (pi == p.end() || *pi != *di) return false;
  }
  return pi != p.end();
}

}  // namespace

bool inside_dir(const fs::path& path, const fs::path& dir) {
  std::error_code ec;
  const fs::path p = fs::canonical(path, ec);
  if (ec) return false;
  const fs::path d = fs::canonical(dir, ec);
  if (ec) return false;
  return lies_within(p, d);
}

bool inside_app_data(const fs::path& path) {
  std::error_code ec;
  const fs::path p = fs::canonical(path, ec);
  if (ec) return false;
  const fs::path d = fs::canonical(data_dir(), ec);
  if (ec) return false;
  // The data folder itself counts as inside it.
  return p == d || lies_within(p, d);
}

std::optional<fs::path> checked_shot_path(const fs::path& path) {
  if (path.empty() || !path.is_absolute()) return std::nullopt;
  std::error_code ec;
  // canonical fails for a missing file, and a link inside shots that resolves elsewhere fails the
  // containment check.
  const fs::path real = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  const fs::path shots = fs::canonical(shots_dir(), ec);
  if (ec || !lies_within(real, shots)) return std::nullopt;
  if (!fs::is_regular_file(real, ec) || ec) return std::nullopt;
  if (!ascii_iequals(real.extension().string(), ".png")) return std::nullopt;
  std::ifstream in(real, std::ios::binary);
  char sig[8] = {};
  // A file shorter than eight bytes fails here.
  if (!in.read(sig, 8)) return std::nullopt;
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (int i = 0; i < 8; ++i)
    if (static_cast<unsigned char>(sig[i]) != kPng[i]) return std::nullopt;
  return real;
}

std::string path_text(const fs::path& path) { return lossy_utf8(path.native()); }

}  // namespace zelto
