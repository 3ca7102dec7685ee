#include "context/handoff.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "context/git.hpp"
#include "util/fd.hpp"
#include "util/file.hpp"
#include "util/io.hpp"
#include "util/os_error.hpp"
#include "store/paths.hpp"
#include "store/store.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace zelto {

namespace {

using Result = tl::expected<std::vector<std::string>, std::string>;


// Creates the folder `name` inside `parent` when missing and opens it. A
// symbolic link in its place is refused (ELOOP), as is any entry that is not
// a folder (ENOTDIR).
tl::expected<UniqueFd, int> open_subfolder(int parent, const char* name) {
  if (::mkdirat(parent, name, 0777) != 0 && errno != EEXIST) return tl::make_unexpected(errno);
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return tl::make_unexpected(errno);
  return UniqueFd(fd);
}

// Moves `from` (a name ending in ".md"; any kind of entry, a link moved as
// the link) into the folder `to` as "<stem>-<ms>.md", or "<stem>-<ms>-<n>.md"
// when that name is taken: an earlier entry is never replaced. Answers 0 or
// an error number.
int move_to_history(int dir, const std::string& from_name, int to, std::int64_t ms) {
  const char* from = from_name.c_str();
  const std::string stem = from_name.substr(0, from_name.size() - 3) + "-" + std::to_string(ms);
  for (int n = 1; n < 10000; ++n) {
    const std::string name = n == 1 ? stem + ".md" : stem + "-" + std::to_string(n) + ".md";
    if (::renameat2(dir, from, to, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without no-replace renames: look first (the write lock
    // keeps our own writers out of the gap).
    struct stat st {};
    if (::fstatat(to, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
    if (::renameat(dir, from, to, name.c_str()) == 0) return 0;
    return errno;
  }
  return EEXIST;
}

}  // namespace

bool valid_handoff_file_name(std::string_view name) {
  return valid_file_name(name) && name.size() > 3 && name.ends_with(".md");
}

bool may_hide_handoff_folder(const std::string& folder, int project, const std::string& name) {
  struct stat st {};
  if (::fstatat(project, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return false;
  const UniqueFd dir(::openat(project, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir || ::fstatat(dir.get(), ".gitignore", &st, AT_SYMLINK_NOFOLLOW) == 0) return false;
  return git_tracks_nothing_in(folder, name);
}

tl::expected<int, int> open_handoff_folder(int project, const std::string& name, bool hide_existing) {
  // Made here, or already there (someone's folder, perhaps one git tracks).
  const bool made = ::mkdirat(project, name.c_str(), 0777) == 0;
  auto dir = open_subfolder(project, name.c_str());
  if (!dir) return tl::make_unexpected(dir.error());
  // The .gitignore holding "*" hides every new file of the folder from git:
  // only in a folder made here, or one git tracks nothing in. It is written
  // only when no entry of that name exists (a dangling link counts as one:
  // an exclusive create fails on any link), and never replaces anything.
  if (made || hide_existing) {
    UniqueFd gi(::openat(dir->get(), ".gitignore", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (gi) (void)write_all(gi.get(), kHandoffGitignore.data(), kHandoffGitignore.size());
  }
  return dir->release();
}

int keep_replaced_brief(int handoff_dir, std::int64_t ms) {
  auto history = open_subfolder(handoff_dir, "history");
  if (!history) return history.error();
  return move_to_history(handoff_dir, "HANDOFF.md", history->get(), ms);
}

std::optional<std::string> valid_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return std::nullopt;
  }
  return std::string(name);
}

std::mutex& handoff_write_mutex() {
  static std::mutex mu;
  return mu;
}

Result handoff_write(const std::string& folder, const std::string& dir,
                     const std::vector<OutFile>& files, const std::vector<std::string>& shots,
                     const std::function<std::int64_t()>& now) {
  static constexpr const char* kPickFolder =
      "Pick a project folder first — the handoff is written into it.";
  // Opening as a folder refuses a missing path and anything but a folder.
  UniqueFd project(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!project) return tl::make_unexpected(kPickFolder);
  struct stat st {};

  const std::string dir_name = valid_file_name(dir).value_or(std::string(kDefaultHandoffDir));

  // Every name is checked before anything is moved or written.
  for (const auto& file : files) {
    if (!valid_handoff_file_name(file.name))
      return tl::make_unexpected("Bad file name \"" + echo_cut(file.name) + "\".");
  }

  // An existing folder gets a .gitignore only when git tracks nothing in it
  // (asked before the lock: git may take a while).
  const bool hide_existing = may_hide_handoff_folder(folder, project.get(), dir_name);

  std::lock_guard<std::mutex> lock(handoff_write_mutex());

  // The folder is made when missing; its .gitignore is written only when no
  // entry of that name exists, and one that is there is left as it is.
  // Existing files are never lost: each one replaced goes to history first.
  auto opened = open_handoff_folder(project.get(), dir_name, hide_existing);
  if (!opened) return os_failure(opened.error());
  const UniqueFd handoff(*opened);
  const int hdir = handoff.get();

  std::vector<std::string> written;
  for (const auto& file : files) {
    const std::string& name = file.name;
    // The entry being replaced (not a folder: writing over one fails) is
    // kept in history; when it cannot be kept, it is not written over.
    if (::fstatat(hdir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
      auto history = open_subfolder(hdir, "history");
      int err = history ? 0 : history.error();
      if (err == 0) err = move_to_history(hdir, name, history->get(), now ? now() : now_ms());
      if (err != 0)
        return tl::make_unexpected("The previous " + name +
                                   " could not be moved into history, so it was not replaced: " +
                                   os_error_text(err));
    }

    const int err = write_atomic_at(hdir, name, [&](int fd) {
      return write_all(fd, file.content.data(), file.content.size());
    }, 0666);
    if (err != 0) return os_failure(err);
    written.push_back(dir_name + "/" + name);
  }

  if (shots.empty()) return written;
  auto shot_dir = open_subfolder(hdir, "shots");
  if (!shot_dir) return os_failure(shot_dir.error());
  for (const auto& path : shots) {
    // Only the program's own screenshots: regular PNG files in the
    // screenshot folder, read through their resolved path. One that is not
    // copied (refused, or its file removed since the page looked) is left
    // out of the reply, which is how the caller tells the user it did not
    // go along.
    const auto real = checked_shot_path(path);
    if (!real) continue;
    const std::string file_name = real->filename().native();
    if (file_name.empty()) continue;
    UniqueFd src(::open(real->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!src || ::fstat(src.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const int err = write_atomic_at(shot_dir->get(), file_name, [&](int fd) {
      char buf[65536];
      for (;;) {
        const ssize_t n = read_some(src.get(), buf, sizeof buf);
        if (n == 0) return 0;
        if (n < 0) return errno;
        if (const int e = write_all(fd, buf, static_cast<std::size_t>(n))) return e;
      }
    }, 0666);
    if (err == 0) written.push_back(dir_name + "/shots/" + lossy_utf8(file_name));
  }
  return written;
}

}  // namespace zelto
