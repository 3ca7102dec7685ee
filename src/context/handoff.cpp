#include "context/handoff.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "util/fd.hpp"
#include "util/os_error.hpp"
#include "store/paths.hpp"
#include "store/store.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace zelto {

namespace {

using Result = tl::expected<std::vector<std::string>, std::string>;

Result os_failure(int err) { return tl::make_unexpected(os_error_text(err)); }

// Creates the folder `name` inside `parent` when missing and opens it. A
// symbolic link in its place is refused (ELOOP), as is any entry that is not
// a folder (ENOTDIR).
tl::expected<UniqueFd, int> open_subfolder(int parent, const char* name) {
  if (::mkdirat(parent, name, 0777) != 0 && errno != EEXIST) return tl::make_unexpected(errno);
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return tl::make_unexpected(errno);
  return UniqueFd(fd);
}

// Moves `from` (any kind of entry, a link moved as the link) into the folder
// `to` as "HANDOFF-<ms>.md", or "HANDOFF-<ms>-<n>.md" when that name is
// taken: an earlier brief is never replaced. Answers 0 or an error number.
int move_to_history(int dir, const char* from, int to, std::int64_t ms) {
  const std::string stem = "HANDOFF-" + std::to_string(ms);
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

  std::lock_guard<std::mutex> lock(handoff_write_mutex());

  auto handoff = open_subfolder(project.get(), dir_name.c_str());
  if (!handoff) return os_failure(handoff.error());
  const int hdir = handoff->get();

  // The .gitignore is written only when no entry of that name exists (a
  // dangling link counts as one: an exclusive create fails on any link), and
  // never replaces anything.
  UniqueFd gi(
      ::openat(hdir, ".gitignore", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (gi) (void)write_all(gi.get(), kHandoffGitignore.data(), kHandoffGitignore.size());

  std::vector<std::string> written;
  for (const auto& file : files) {
    const auto name = valid_file_name(file.name);
    if (!name) return tl::make_unexpected("Bad file name \"" + file.name + "\".");

    if (*name == "HANDOFF.md" && ::fstatat(hdir, "HANDOFF.md", &st, AT_SYMLINK_NOFOLLOW) == 0) {
      // The brief being replaced is kept; when it cannot be kept, the new one
      // is not written over it.
      auto history = open_subfolder(hdir, "history");
      int err = history ? 0 : history.error();
      if (err == 0) err = move_to_history(hdir, "HANDOFF.md", history->get(), now ? now() : now_ms());
      if (err != 0)
        return tl::make_unexpected(
            "The previous HANDOFF.md could not be moved into history, so it was not replaced: " +
            os_error_text(err));
    }

    const int err = write_atomic_at(hdir, *name, [&](int fd) {
      return write_all(fd, file.content.data(), file.content.size());
    }, 0666);
    if (err != 0) return os_failure(err);
    written.push_back(dir_name + "/" + *name);
  }

  if (shots.empty()) return written;
  auto shot_dir = open_subfolder(hdir, "shots");
  if (!shot_dir) return os_failure(shot_dir.error());
  for (const auto& path : shots) {
    // Only the program's own screenshots: regular PNG files in the
    // screenshot folder, read through their resolved path.
    const auto real = checked_shot_path(path);
    if (!real) continue;
    const std::string file_name = real->filename().native();
    if (file_name.empty()) continue;
    UniqueFd src(::open(real->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!src || ::fstat(src.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const int err = write_atomic_at(shot_dir->get(), file_name, [&](int fd) {
      char buf[65536];
      for (;;) {
        const ssize_t n = ::read(src.get(), buf, sizeof buf);
        if (n == 0) return 0;
        if (n < 0) {
          if (errno == EINTR) continue;
          return errno;
        }
        if (const int e = write_all(fd, buf, static_cast<std::size_t>(n))) return e;
      }
    }, 0666);
    if (err == 0) written.push_back(dir_name + "/shots/" + lossy_utf8(file_name));
  }
  return written;
}

}  // namespace zelto
