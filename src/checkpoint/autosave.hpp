// The automatic hand-off: while the user works, the brief of the live
// session is kept saved as HANDOFF.md in its project's hand-off folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checkpoint/brief.hpp"
#include "sessions/readers/model.hpp"
#include "sessions/watcher.hpp"
#include "util/json.hpp"

namespace zelto {

namespace fs = std::filesystem;

// The folders that never receive an automatic brief: the home folder and the
// desktop, documents and downloads folders named in
// $XDG_CONFIG_HOME/user-dirs.dirs (an entry that is missing is skipped).
std::vector<fs::path> refused_folders();

// The user-dirs.dirs entries XDG_DESKTOP_DIR, XDG_DOCUMENTS_DIR and
// XDG_DOWNLOAD_DIR of a file's text, "$HOME" expanded to `home`.
std::vector<fs::path> user_dirs_entries(std::string_view text, const fs::path& home);

struct AutosaveEnv {
  std::function<std::int64_t()> now;
  std::function<std::vector<fs::path>()> refused;
  TempFolders temp;
};

AutosaveEnv default_autosave_env();

// What the automatic writer remembers while the program runs: per session,
// the version it last wrote and when (the throttle), every write since the
// program started, and why the session's folder was last refused (the status
// the page shows). The program keeps one; any thread.
class AutosaveLog {
 public:
  // Whether a brief of this version of the session may be written now: not
  // when this very version was written, nor within 90 s of the last write.
  bool due(const std::string& id, std::int64_t updated, std::int64_t now) const;
  // When a new version of the session waits only on time: the moment it may
  // be written (Unix ms), that is the end of the 90 s since the last write,
  // or else the moment the brief the user wrote there has been left alone
  // 15 minutes; nothing when it waits on no time (this very version written,
  // no hold, or the hold over).
  std::optional<std::int64_t> held_until(const std::string& id, std::int64_t updated, std::int64_t now) const;
  // Notes a write of `path` for this version of the session at `now`; an
  // earlier refusal or hold no longer holds.
  void record(const std::string& id, std::int64_t updated, const std::string& path, std::int64_t now);
  // Notes that the session's folder did not receive its brief `path` at
  // `now`, and the sentence that says why. The throttle is left as it was.
  void refuse(const std::string& id, const std::string& path, std::string why, std::int64_t now);
  // Notes that the session's brief waits until `until` (Unix ms) on a brief
  // the user wrote in the hand-off folder.
  void hold(const std::string& id, std::int64_t until);
  // The session's folder is accepted again: an earlier refusal or hold no
  // longer holds.
  void accept(const std::string& id);
  // Session id -> {path, ts} of the last write, or {path, refused, ts} when
  // the session's folder was refused since (the sentence and its time); keys
  // in byte order.
  Json status() const;
  // The session's entry of the status when it is a refusal.
  std::optional<Json> refusal(const std::string& id) const;

 private:
  struct Entry {
    bool written = false;
    std::int64_t updated = 0;
    std::string path;
    std::int64_t ts = 0;
    std::string refused;  // empty: not refused since the last write
    std::string refused_path;
    std::int64_t refused_ts = 0;
    std::int64_t brief_hold = 0;  // the user's brief is left alone until then; 0: no hold
  };
  static Json refusal_entry(const Entry& e);
  mutable std::mutex mu_;
  std::map<std::string, Entry, std::less<>> entries_;
};

// Why the automatic writer left a folder without a brief, in one sentence
// for the user.
namespace autosave_refusal {
inline constexpr std::string_view kRoot = "No handoff is saved automatically in the root folder.";
inline constexpr std::string_view kKnownFolder =
    "No handoff is saved automatically in your home, Desktop, Documents or Downloads folder itself.";
inline constexpr std::string_view kProc =
    "This folder is named through /proc, which names no project, so no handoff is saved automatically.";
inline constexpr std::string_view kOtherUser =
    "This folder belongs to another user, so no handoff is saved automatically in it.";
inline constexpr std::string_view kOpenParent =
    "This folder lies in a folder every user can write to (such as /tmp), so no handoff is saved automatically in it.";
inline constexpr std::string_view kNoMarker =
    "This folder holds no project files (such as .git, package.json or src), so no handoff is saved automatically in it.";
inline constexpr std::string_view kHandoffOtherUser =
    "The .zelto folder here belongs to another user, so no handoff is saved automatically in it.";
inline constexpr std::string_view kHandoffNotFolder =
    "The .zelto here is not a plain folder, so no handoff is saved automatically in it.";
// Followed by the system's reason and a full stop.
inline constexpr std::string_view kFailed = "The handoff could not be saved automatically here: ";
}  // namespace autosave_refusal

// Runs the gates and writes the brief; returns the written path, or nothing
// when the session's folder may not or need not receive a brief now (`log`
// holds the throttle, and is told of the write, of why the folder was
// refused or the write failed, or of how long a brief the user wrote there
// holds this one back). The refused folders and the root are
// recognised by the folder the path opens, whatever its spelling; a path
// through /proc names no project; the folder (and an existing hand-off
// folder) must be the user's own, in a folder others cannot write into. The
// brief is written private to the user. A HANDOFF.md the writer did not
// write is kept in history before it is replaced.
std::optional<std::string> handoff_autosave(AutosaveLog& log, const ParsedSession& session,
                                            const AutosaveEnv& env = default_autosave_env());

// Gives the sessions watcher the automatic writer over `log`: the write
// itself, the refusal that stands when it wrote nothing, and when a change
// the writer held back is due.
void attach_autosave(WatcherHooks& hooks, AutosaveLog& log, AutosaveEnv env = default_autosave_env());

}  // namespace zelto
