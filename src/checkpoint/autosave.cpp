#include "checkpoint/autosave.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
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
#include "util/os_error.hpp"
#include "util/path_text.hpp"
#include "util/sat.hpp"
#include "util/time.hpp"

namespace zelto {

namespace {

constexpr std::array<const char*, 12> kProjectMarkers = {
    ".git", "package.json", "Cargo.toml", "pyproject.toml", "requirements.txt", "go.mod",
    "composer.json", "pom.xml", "build.gradle", "index.html", "src", ".zelto"};

constexpr std::int64_t kRewriteGapMs = 90'000;  // a brief written less than this ago waits
constexpr std::int64_t kForeignAgeS = 900;       // a foreign brief this old or older is replaced
constexpr std::size_t kMaxUserDirsBytes = 64 * 1024;

bool setting_on() { return current_settings()->auto_save; }

// What the existing brief allows: pass (maybe after keeping it in history)
// or refuse; a brief the user wrote too recently is left alone until
// `free_at` (Unix ms).
enum class Existing { None, Ours, Foreign, Refuse, Recent };
struct ExistingBrief {
  Existing kind;
  std::int64_t free_at = 0;
};

ExistingBrief existing_brief(int hdir, std::int64_t now) {
  struct stat st {};
  if (::fstatat(hdir, "HANDOFF.md", &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return {errno == ENOENT ? Existing::None : Existing::Refuse};
  }
  if (S_ISREG(st.st_mode)) {
    // Only the marker's bytes are read.
    auto file = open_regular_nonblocking("HANDOFF.md", hdir, O_NOFOLLOW);
    if (file) {
      const auto head = read_up_to(file->fd(), kAutoMarker.size() - 1);
      if (head && std::string_view(*head) == kAutoMarker) return {Existing::Ours};
    }
  }
  // Someone else's brief (or something unreadable): only once it has been
  // left alone for 15 minutes. A time in the future refuses until then too.
  const std::int64_t mtime = sat_add(sat_mul(static_cast<std::int64_t>(st.st_mtim.tv_sec), std::int64_t{1000}),
                                     static_cast<std::int64_t>(st.st_mtim.tv_nsec / 1'000'000));
  const std::int64_t elapsed = sat_sub(now, mtime);
  if (elapsed < 0 || elapsed / 1000 < kForeignAgeS) return {Existing::Recent, sat_add(mtime, kForeignAgeS * 1000)};
  return {Existing::Foreign};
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
  for (const fs::path& folder : refused) {
    if (same_path_text(cwd.native(), folder.native(), PathCut::Normal)) return true;
    if (::stat(folder.c_str(), &other) == 0 && S_ISDIR(other.st_mode) && same_file(st, other))
      return true;
  }
  return false;
}

// The root folder as the system describes it (zeroes when it cannot).
struct stat root_stat() {
  struct stat st {};
  if (::stat("/", &st) != 0) st = {};
  return st;
}

// Whether the folder the open folder `project` lies in is closed to other
// users' writes (where another user could put a folder of their own in its
// place).
bool parent_closed(int project) {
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

AutosaveEnv default_autosave_env() {
  AutosaveEnv env;
  env.now = [] { return now_ms(); };
  env.refused = [] { return refused_folders(); };
  env.temp = system_temp_folders();
  return env;
}

namespace {

// The end of the gap after a write at `written_at`, when `now` lies inside it.
// A clock set back does not hold the writer off until it catches up.
std::optional<std::int64_t> gap_end(std::int64_t written_at, std::int64_t now) {
  const std::int64_t since = sat_sub(now, written_at);
  if (since < 0 || since >= kRewriteGapMs) return std::nullopt;
  return sat_add(written_at, kRewriteGapMs);
}

}  // namespace

bool AutosaveLog::due(const std::string& id, std::int64_t updated, std::int64_t now) const {
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = entries_.find(id);
  if (it == entries_.end() || !it->second.written) return true;
  if (it->second.updated == updated) return false;
  return !gap_end(it->second.ts, now);
}

std::optional<std::int64_t> AutosaveLog::held_until(const std::string& id, std::int64_t updated,
                                                    std::int64_t now) const {
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  const Entry& e = it->second;
  if (e.written && e.updated == updated) return std::nullopt;
  if (e.written) {
    if (const auto end = gap_end(e.ts, now)) return end;
  }
  if (e.brief_hold > now) return e.brief_hold;
  return std::nullopt;
}

void AutosaveLog::record(const std::string& id, std::int64_t updated, const std::string& path, std::int64_t now) {
  std::lock_guard<std::mutex> lock(mu_);
  Entry& e = entries_[id];
  e = Entry{};
  e.written = true;
  e.updated = updated;
  e.path = path;
  e.ts = now;
}

void AutosaveLog::refuse(const std::string& id, const std::string& path, std::string why, std::int64_t now) {
  std::lock_guard<std::mutex> lock(mu_);
  Entry& e = entries_[id];
  // The throttle keeps the last write's version and time; the status shows
  // the refusal.
  e.refused = std::move(why);
  e.refused_path = path;
  e.refused_ts = now;
  e.brief_hold = 0;
}

void AutosaveLog::hold(const std::string& id, std::int64_t until) {
  std::lock_guard<std::mutex> lock(mu_);
  entries_[id].brief_hold = until;
}

void AutosaveLog::accept(const std::string& id) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = entries_.find(id);
  if (it == entries_.end()) return;
  if (!it->second.written) {
    entries_.erase(it);
  } else {
    it->second.refused.clear();
    it->second.brief_hold = 0;
  }
}

Json AutosaveLog::refusal_entry(const Entry& e) {
  return Json{{"path", e.refused_path}, {"refused", e.refused}, {"ts", e.refused_ts}};
}

Json AutosaveLog::status() const {
  std::lock_guard<std::mutex> lock(mu_);
  Json out = Json::object();
  for (const auto& [id, e] : entries_) {
    if (!e.refused.empty()) {
      out[id] = refusal_entry(e);
    } else if (e.written) {
      out[id] = Json{{"path", e.path}, {"ts", e.ts}};
    }
  }
  return out;
}

std::optional<Json> AutosaveLog::refusal(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = entries_.find(id);
  if (it == entries_.end() || it->second.refused.empty()) return std::nullopt;
  return refusal_entry(it->second);
}

namespace {

using namespace autosave_refusal;

// What one attempt came to: the written path, or the sentence that says why
// the folder got no brief (empty when there is nothing to tell: the
// setting is off, the session has no folder or nothing new, or a brief the
// user wrote is being left alone a while, until `hold`).
struct Attempt {
  std::optional<std::string> written;
  std::string why;
  std::optional<std::int64_t> hold;
};

Attempt refused(std::string_view why) { return {std::nullopt, std::string(why)}; }
Attempt failed(int err) { return {std::nullopt, std::string(kFailed) + errno_text(err) + "."}; }

// Opens the session's folder. A path through /proc (the program's own
// working folder, another process's root) names no project: refused by its
// spelling, and by refusing the kernel's magic links on the way (a link
// elsewhere that leads into /proc).
tl::expected<UniqueFd, Attempt> open_project(const fs::path& cwd) {
  const auto parts = path_pieces(cwd.native(), PathCut::Normal);
  if (!parts.empty() && parts.front() == "/" && parts.size() > 1 && parts[1] == "proc")
    return tl::make_unexpected(refused(kProc));
  struct open_how how {};
  how.flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;
  how.resolve = RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, cwd.c_str(), &how, sizeof how);
  if (fd >= 0) return UniqueFd(static_cast<int>(fd));
  const int err = errno;
  if (err != ENOSYS && err != EPERM && err != ELOOP) {
    // Gone or never a folder: nothing to tell; anything else is told.
    if (err == ENOENT || err == ENOTDIR) return tl::make_unexpected(Attempt{});
    return tl::make_unexpected(failed(err));
  }
  // No openat2 here (ENOSYS, or EPERM from a filter), or a loop of links,
  // or a magic link on the way: the plain open tells which.
  UniqueFd plain(::open(cwd.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
  if (plain && err == ELOOP) return tl::make_unexpected(refused(kProc));
  if (plain) return plain;
  if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return tl::make_unexpected(Attempt{});
  return tl::make_unexpected(failed(errno));
}

Attempt autosave_once(AutosaveLog& log, const ParsedSession& session, const AutosaveEnv& env) {
  const SessionSummary& s = session.summary;
  // 1-3: the setting, a user turn, a folder.
  if (!setting_on() || s.user_turns == 0 || !s.cwd) return {};
  const fs::path cwd(*s.cwd);
  // 4: an existing folder (a link to one counts), opened once and used
  // through its descriptor from here on.
  if (!cwd.is_absolute()) return {};
  auto opened_project = open_project(cwd);
  if (!opened_project) return opened_project.error();
  const UniqueFd project = std::move(*opened_project);
  struct stat project_st {};
  if (::fstat(project.get(), &project_st) != 0) return failed(errno);
  // 5: not the root; 6: not a refused folder (both judged by the folder
  // opened, whatever the path's spelling).
  if (path_pieces(cwd.native(), PathCut::Normal).size() <= 1 || same_file(project_st, root_stat())) return refused(kRoot);
  if (refused_folder(cwd, project_st, env.refused())) return refused(kKnownFolder);
  // The brief holds the user's prompts: only a folder of the user's own.
  if (project_st.st_uid != ::geteuid()) return refused(kOtherUser);
  if (!parent_closed(project.get())) return refused(kOpenParent);
  // 7: a project marker.
  bool marked = false;
  for (const char* marker : kProjectMarkers) {
    struct stat st {};
    if (::fstatat(project.get(), marker, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      marked = true;
      break;
    }
  }
  if (!marked) return refused(kNoMarker);
  log.accept(s.id);
  // 8: the throttle.
  const std::int64_t now = env.now();
  if (!log.due(s.id, s.updated, now)) return {};
  // An existing hand-off folder without its .gitignore gets one only when
  // git tracks nothing in it (asked before the lock: git may take a while).
  const std::string hand_off(kDefaultHandoffDir);
  const bool hide_existing = may_hide_handoff_folder(*s.cwd, project.get(), hand_off);
  const std::string target = path_text(cwd / hand_off / "HANDOFF.md");
  {
    // 9-12 under the hand-off writers' lock, so that a hand-off written on
    // request cannot slip in between the look at HANDOFF.md and the write.
    std::lock_guard<std::mutex> lock(handoff_write_mutex());
    struct stat st {};
    UniqueFd hdir;
    if (::fstatat(project.get(), hand_off.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!S_ISDIR(st.st_mode)) return refused(kHandoffNotFolder);
      hdir.reset(::openat(project.get(), hand_off.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!hdir) return failed(errno);
      // A hand-off folder someone else made is not written into.
      if (::fstat(hdir.get(), &st) != 0) return failed(errno);
      if (st.st_uid != ::geteuid()) return refused(kHandoffOtherUser);
    } else if (errno != ENOENT) {
      return failed(errno);
    }
    const ExistingBrief found = hdir ? existing_brief(hdir.get(), now) : ExistingBrief{Existing::None};
    const Existing existing = found.kind;
    if (existing == Existing::Refuse) return {};
    // Tried again once the user's brief has been left alone long enough.
    if (existing == Existing::Recent) return {std::nullopt, {}, found.free_at};
    if (!hdir || ::fstatat(hdir.get(), ".gitignore", &st, AT_SYMLINK_NOFOLLOW) != 0) {
      hdir.reset();
      auto opened = open_handoff_folder(project.get(), hand_off, hide_existing);
      if (!opened) return failed(opened.error());
      hdir.reset(*opened);
    }
    // A brief someone else wrote is kept, never discarded.
    if (existing == Existing::Foreign) {
      if (const int err = keep_replaced_brief(hdir.get(), now)) return failed(err);
    }
    const std::string brief = build_auto_brief(session, env.temp);
    // Private to the user, as the data folder's files are.
    const int err = write_atomic_at(
        hdir.get(), "HANDOFF.md", [&](int fd) { return write_all(fd, brief.data(), brief.size()); }, 0600);
    if (err != 0) return failed(err);
  }
  // 13: record.
  log.record(s.id, s.updated, target, now);
  return {target, {}};
}

}  // namespace

std::optional<std::string> handoff_autosave(AutosaveLog& log, const ParsedSession& session,
                                            const AutosaveEnv& env) {
  Attempt attempt = autosave_once(log, session, env);
  if (attempt.hold) log.hold(session.summary.id, *attempt.hold);
  if (!attempt.written && !attempt.why.empty()) {
    const fs::path cwd(*session.summary.cwd);
    log.refuse(session.summary.id, path_text(cwd / std::string(kDefaultHandoffDir) / "HANDOFF.md"),
               std::move(attempt.why), env.now());
  }
  return attempt.written;
}

void attach_autosave(WatcherHooks& hooks, AutosaveLog& log, AutosaveEnv env) {
  hooks.autosave = [&log, env](const ParsedSession& session) { return handoff_autosave(log, session, env); };
  hooks.autosave_refused = [&log](const ParsedSession& session) { return log.refusal(session.summary.id); };
  hooks.autosave_waits = [&log, now = env.now](const ParsedSession& session) {
    return log.held_until(session.summary.id, session.summary.updated, now());
  };
}

}  // namespace zelto
