#include "checkpoint/autosave.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "context/handoff.hpp"
#include "store/paths.hpp"
#include "store/settings.hpp"
#include "store/store.hpp"
#include "util/fd.hpp"
#include "util/file.hpp"
#include "util/io.hpp"
#include "util/sat.hpp"
#include "util/time.hpp"

namespace zelto {

namespace {

constexpr std::array<const char*, 12> kProjectMarkers = {
    ".git", "package.json", "Cargo.toml", "pyproject.toml", "requirements.txt", "go.mod",
    "composer.json", "pom.xml", "build.gradle", "index.html", "src", ".zelto"};

constexpr std::int64_t kRewriteGapMs = 89'999;  // more than this since the last write
constexpr std::int64_t kForeignAgeS = 899;       // a foreign brief older than this is replaced
constexpr std::size_t kMaxUserDirsBytes = 64 * 1024;

std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& part : p.lexically_normal()) {
    const std::string s = part.native();
    if (s.empty() || s == ".") continue;
    out.push_back(s);
  }
  return out;
}

bool setting_on() { return current_settings()->auto_save; }

// What the existing brief allows: pass (maybe after keeping it in history)
// or refuse.
enum class Existing { None, Ours, Foreign, Refuse };

Existing existing_brief(int hdir, std::int64_t now) {
  struct stat st {};
  if (::fstatat(hdir, "HANDOFF.md", &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Existing::None : Existing::Refuse;
  }
  if (S_ISREG(st.st_mode)) {
    // Only the marker's bytes are read.
    auto file = open_regular_nonblocking("HANDOFF.md", hdir, O_NOFOLLOW);
    if (file) {
      const auto head = read_up_to(file->fd(), kAutoMarker.size() - 1);
      if (head && std::string_view(*head) == kAutoMarker) return Existing::Ours;
    }
  }
  // Someone else's brief (or something unreadable): only once it has been
  // left alone for 15 minutes. A time in the future refuses.
  const std::int64_t mtime = sat_add(sat_mul(static_cast<std::int64_t>(st.st_mtim.tv_sec), std::int64_t{1000}),
                                     static_cast<std::int64_t>(st.st_mtim.tv_nsec / 1'000'000));
  const std::int64_t elapsed = sat_sub(now, mtime);
  if (elapsed < 0 || elapsed / 1000 <= kForeignAgeS) return Existing::Refuse;
  return Existing::Foreign;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the open folder `project` (described by `st`) is the root or one of
// the refused folders. The folder actually opened is compared, so no spelling
// of the path (a link to the home folder, /proc/self/root/..., /proc/self/cwd)
// gets past; the spelling is compared as well.
bool refused_folder(const fs::path& cwd, const struct stat& st,
                    const std::vector<fs::path>& refused) {
  struct stat other {};
  if (::stat("/", &other) == 0 && same_file(st, other)) return true;
  for (const fs::path& folder : refused) {
    if (same_folder(cwd, folder)) return true;
    if (::stat(folder.c_str(), &other) == 0 && S_ISDIR(other.st_mode) && same_file(st, other))
      return true;
  }
  return false;
}

// Whether the open folder `project` may hold the user's brief: it belongs to
// the user, and the folder it lies in is not open to everyone's writes
// (where another user could put a folder of their own in its place).
bool users_own_folder(int project, const struct stat& st) {
  if (st.st_uid != ::geteuid()) return false;
  struct stat parent {};
  if (::fstatat(project, "..", &parent, 0) != 0) return false;
  return (parent.st_mode & S_IWOTH) == 0;
}

}  // namespace

std::vector<fs::path> user_dirs_entries(std::string_view text, const fs::path& home) {
  std::vector<fs::path> out;
  for (const char* key : {"XDG_DESKTOP_DIR", "XDG_DOCUMENTS_DIR", "XDG_DOWNLOAD_DIR"}) {
    std::optional<std::string> value;
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t eol = text.find('\n', pos);
      if (eol == std::string_view::npos) eol = text.size();
      std::string_view line = text.substr(pos, eol - pos);
      pos = eol + 1;
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
      const std::string prefix = std::string(key) + "=";
      if (line.substr(0, prefix.size()) != prefix) continue;
      std::string_view v = line.substr(prefix.size());
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
      if (v.size() < 2 || v.front() != '"' || v.back() != '"') continue;
      v = v.substr(1, v.size() - 2);
      std::string path;
      if (v.substr(0, 5) == "$HOME") {
        path = home.native() + std::string(v.substr(5));
      } else if (!v.empty() && v.front() == '/') {
        path = std::string(v);
      } else {
        continue;
      }
      value = path;  // the last line of a key wins
    }
    if (value) out.emplace_back(*value);
  }
  return out;
}

std::vector<fs::path> refused_folders() {
  std::vector<fs::path> out;
  const auto home = home_dir();
  if (home) out.push_back(*home);
  if (!home) return out;
  // A small settings file: only its first 64 KiB are read, and only when it
  // is a regular file.
  auto file = open_regular_nonblocking((config_home() / "user-dirs.dirs").native());
  if (!file) return out;
  auto text = read_up_to(file->fd(), kMaxUserDirsBytes);
  if (!text) return out;
  text->resize(std::min(text->size(), kMaxUserDirsBytes));
  for (auto& p : user_dirs_entries(*text, *home)) out.push_back(std::move(p));
  return out;
}

bool same_folder(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

AutosaveEnv default_autosave_env() {
  AutosaveEnv env;
  env.now = [] { return now_ms(); };
  env.refused = [] { return refused_folders(); };
  env.temp = system_temp_folders();
  return env;
}

bool AutosaveLog::due(const std::string& id, std::int64_t updated, std::int64_t now) const {
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = written_.find(id);
  if (it == written_.end()) return true;
  if (it->second.updated == updated) return false;
  const std::int64_t since = sat_sub(now, it->second.ts);
  // A clock set back does not hold the writer off until it catches up.
  return !(since >= 0 && since <= kRewriteGapMs);
}

void AutosaveLog::record(const std::string& id, std::int64_t updated, const std::string& path, std::int64_t now) {
  std::lock_guard<std::mutex> lock(mu_);
  written_[id] = {updated, path, now};
}

Json AutosaveLog::status() const {
  std::lock_guard<std::mutex> lock(mu_);
  Json out = Json::object();
  for (const auto& [id, entry] : written_) out[id] = Json{{"path", entry.path}, {"ts", entry.ts}};
  return out;
}

std::optional<std::string> handoff_autosave(AutosaveLog& log, const ParsedSession& session,
                                            const AutosaveEnv& env) {
  const SessionSummary& s = session.summary;
  // 1-3: the setting, a user turn, a folder.
  if (!setting_on() || s.user_turns == 0 || !s.cwd) return std::nullopt;
  const fs::path cwd(*s.cwd);
  // 4: an existing folder (a link to one counts), opened once and used
  // through its descriptor from here on.
  if (!cwd.is_absolute()) return std::nullopt;
  UniqueFd project(::open(cwd.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
  if (!project) return std::nullopt;
  struct stat project_st {};
  if (::fstat(project.get(), &project_st) != 0) return std::nullopt;
  // 5: not the root; 6: not a refused folder (both judged by the folder
  // opened, whatever the path's spelling).
  if (components(cwd).size() <= 1) return std::nullopt;
  if (refused_folder(cwd, project_st, env.refused())) return std::nullopt;
  // The brief holds the user's prompts: only a folder of the user's own.
  if (!users_own_folder(project.get(), project_st)) return std::nullopt;
  // 7: a project marker.
  bool marked = false;
  for (const char* marker : kProjectMarkers) {
    struct stat st {};
    if (::fstatat(project.get(), marker, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      marked = true;
      break;
    }
  }
  if (!marked) return std::nullopt;
  // 8: the throttle.
  const std::int64_t now = env.now();
  if (!log.due(s.id, s.updated, now)) return std::nullopt;
  const std::string target = path_text(cwd / std::string(kDefaultHandoffDir) / "HANDOFF.md");
  {
    // 9-12 under the hand-off writers' lock, so that a hand-off written on
    // request cannot slip in between the look at HANDOFF.md and the write.
    std::lock_guard<std::mutex> lock(handoff_write_mutex());
    struct stat st {};
    UniqueFd hdir;
    if (::fstatat(project.get(), kDefaultHandoffDir.data(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      hdir.reset(::openat(project.get(), kDefaultHandoffDir.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!hdir) return std::nullopt;
      // A hand-off folder someone else made is not written into.
      if (::fstat(hdir.get(), &st) != 0 || st.st_uid != ::geteuid()) return std::nullopt;
    }
    const Existing existing = hdir ? existing_brief(hdir.get(), now) : Existing::None;
    if (existing == Existing::Refuse) return std::nullopt;
    if (!hdir) {
      auto opened = open_handoff_folder(project.get(), std::string(kDefaultHandoffDir));
      if (!opened) return std::nullopt;
      hdir.reset(*opened);
    } else if (::fstatat(hdir.get(), ".gitignore", &st, AT_SYMLINK_NOFOLLOW) != 0) {
      hdir.reset();
      auto opened = open_handoff_folder(project.get(), std::string(kDefaultHandoffDir));
      if (!opened) return std::nullopt;
      hdir.reset(*opened);
    }
    // A brief someone else wrote is kept, never discarded.
    if (existing == Existing::Foreign && keep_replaced_brief(hdir.get(), now) != 0) return std::nullopt;
    const std::string brief = build_auto_brief(session, env.temp);
    // Private to the user, as the data folder's files are.
    const int err = write_atomic_at(
        hdir.get(), "HANDOFF.md", [&](int fd) { return write_all(fd, brief.data(), brief.size()); }, 0600);
    if (err != 0) return std::nullopt;
  }
  // 13: record.
  log.record(s.id, s.updated, target, now);
  return target;
}

}  // namespace zelto
