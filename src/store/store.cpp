/*
 * Backs the named stores with files in the data folder. store_path turns one of kStoreNames into
 * "<name>.json", store_load reads it through read_all and checks its UTF-8, and store_save
 * replaces it through write_atomic, which opens the parent folder and hands write_atomic_at a fill
 * that writes the bytes. Temporary files are named ".zelto-PID-N.tmp", and temporary_owner parses
 * these names back so that remove_stale_temporaries can delete the ones whose writer has exited.
 * Pointer reads go through the cached settings document, and log_line appends timestamped lines
 * under one process-wide mutex.
 */
#include "store/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>

#include "store/settings.hpp"
#include "util/fd.hpp"
#include "util/file.hpp"
#include "util/io.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace zelto {

namespace {

// Reads a whole store file; nothing with `missing` set when it does not
// exist. Anything but a regular file (a named pipe put in its place) is
// refused without waiting on it.
tl::expected<std::string, std::string> read_all(const fs::path& path, bool& missing) {
  // Reset first, so that a value left over from an earlier call never reads as missing after some
  // other error.
  missing = false;
  auto file = open_regular_nonblocking(path.string());
  if (!file) {
    // Only ENOENT counts as missing. Any other open failure, such as no permission or something
    // other than a regular file, is an error that store_load reports.
    if (file.error() == ENOENT) missing = true;
    return tl::make_unexpected(open_error_text(file.error()));
  }
  auto bytes = read_up_to(file->fd(), SIZE_MAX, static_cast<std::size_t>(file->st().st_size));
  if (!bytes) return tl::make_unexpected(errno_text(bytes.error()));
  return std::move(*bytes);
}

// Temporary siblings of write_atomic_at are named ".zelto-PID-N.tmp": short
// whatever the final name is, and telling which process wrote them.
constexpr std::string_view kTempPrefix = ".zelto-";
constexpr std::string_view kTempSuffix = ".tmp";

// The writer's process id when `name` is one of our temporary names.
std::optional<pid_t> temporary_owner(std::string_view name) {
  // For example, ".zelto-4242-7.tmp" is stripped to "4242-7", the dash is found at 4, the pid
  // parses as 4242 and N as 7, so the answer is 4242.
  if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return std::nullopt;
  name.remove_prefix(kTempPrefix.size());
  name.remove_suffix(kTempSuffix.size());
  const auto dash = name.find('-');
  // A dash at 0 ("-7") leaves no pid, and a dash at the end ("4242-") leaves no N.
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size()) return std::nullopt;
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + dash, pid);
  // The end check requires the whole pid part to be digits, so "42x-7" is refused. Pid 0 is
  // refused because kill(0, 0) would address the caller's process group, not one process.
  if (ec != std::errc() || end != name.data() + dash || pid <= 0) return std::nullopt;
  unsigned n = 0;
  const char* rest = name.data() + dash + 1;
  auto [end2, ec2] = std::from_chars(rest, name.data() + name.size(), n);
  // N must be a whole unsigned number, but its value is not used.
  if (ec2 != std::errc() || end2 != name.data() + name.size()) return std::nullopt;
  return pid;
}

void remove_stale_in(int dir, int depth) {
  // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
  // used. That leaves `dir` open for the unlinkat and openat calls made through it.
  const int own = ::dup(dir);
  if (own < 0) return;
  DIR* d = ::fdopendir(own);
  if (!d) {
    ::close(own);
    return;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (const auto pid = temporary_owner(name)) {
      // A writer that still runs may be in the middle of its write.
      if (*pid != ::getpid() && ::kill(*pid, 0) != 0 && errno == ESRCH) ::unlinkat(dir, e->d_name, 0);
      continue;
    }
    // DT_UNKNOWN comes from file systems that do not report entry types; openat with O_DIRECTORY
    // then fails on anything that is not a folder, and O_NOFOLLOW refuses links. Depth 1 from
    // remove_stale_temporaries covers the folder and its direct subfolders.
    if (depth > 0 && (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN)) {
      UniqueFd sub(::openat(dir, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub) remove_stale_in(sub.get(), depth - 1);
    }
  }
  ::closedir(d);
}

}  // namespace

tl::expected<fs::path, std::string> store_path(std::string_view name) {
  for (auto n : kStoreNames) {
    // Only the four listed names are accepted, so a name such as "../x" can never reach the path.
    if (n == name) return data_dir() / (std::string(name) + ".json");
  }
  return tl::make_unexpected("Unknown store \"" + echo_cut(name) + "\".");
}

tl::expected<std::optional<std::string>, std::string> store_load(std::string_view name) {
  auto path = store_path(name);
  if (!path) return tl::make_unexpected(path.error());
  bool missing = false;
  auto text = read_all(*path, missing);
  if (!text) {
    // A store that was never saved is success with an empty optional, not an error.
    if (missing) return std::optional<std::string>();
    return tl::make_unexpected(text.error());
  }
  if (!valid_utf8(*text)) return tl::make_unexpected("stream did not contain valid UTF-8");
  return std::optional<std::string>(std::move(*text));
}

tl::expected<void, std::string> store_save(std::string_view name, std::string_view text) {
  auto path = store_path(name);
  if (!path) return tl::make_unexpected(path.error());
  auto written = write_atomic(*path, text);
  // The generation is bumped whatever the write's outcome, so the next settings read stats and
  // rereads the file instead of trusting its cache.
  if (name == "settings") settings_written();
  return written;
}

std::optional<Json> json_pointer_get(const Json& doc, std::string_view pointer) {
  // The whole document ("") is never asked for; a pointer that does not
  // parse, or leads nowhere, reads as nothing.
  if (pointer.empty()) return std::nullopt;
  try {
    // json_pointer throws on a malformed pointer and at throws when nothing is there; both are
    // Json::exception. The found value is returned as a copy, for example the one at
    // "/dock/width".
    return doc.at(Json::json_pointer(std::string(pointer)));
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

std::optional<Json> store_pointer(std::string_view pointer) {
  const auto doc = current_settings_document();
  if (!doc) return std::nullopt;
  return json_pointer_get(*doc, pointer);
}

void remove_stale_temporaries(const fs::path& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // O_NOFOLLOW makes a linked folder fail to open, so nothing is removed through it.
  if (fd) remove_stale_in(fd.get(), 1);
}

int write_atomic_at(int dir, const std::string& name, const FileFill& fill, unsigned mode) {
  // Shared by every call and thread, so together with the pid each temporary name is distinct
  // within this process.
  static std::atomic<unsigned> counter{0};
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = std::string(kTempPrefix) + std::to_string(::getpid()) + "-" +
          std::to_string(counter.fetch_add(1)) + std::string(kTempSuffix);
    fd = ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // EEXIST, for example a leftover from an earlier process with the same pid, moves on to the
    // next number. Any other error is returned at once.
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  int err = fill(fd);
  // fsync runs before the rename, so the new content is on disk before it takes the name. The
  // first error is kept, and close's error counts only when there was none before.
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) err = errno;
  // After any failure the temporary file is removed; after success its name no longer exists.
  if (err != 0) ::unlinkat(dir, tmp.c_str(), 0);
  return err;
}

tl::expected<void, std::string> write_atomic(const fs::path& path, std::string_view bytes,
                                             unsigned mode) {
  // A bare file name is written in the current folder.
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  UniqueFd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return tl::make_unexpected(errno_text(errno));
  const int err = write_atomic_at(dir.get(), path.filename().string(), [&](int fd) {
    return write_all(fd, bytes.data(), bytes.size());
  }, mode);
  if (err != 0) return tl::make_unexpected(errno_text(err));
  return {};
}

void log_line(std::string_view message) {
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  const fs::path path = data_dir() / "zelto.log";
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  // A log over 200000 bytes is removed before this line is appended, so the line starts a fresh
  // file. When the size cannot be read, for example because the file is missing, nothing is
  // removed.
  if (!ec && size > 200000) fs::remove(path, ec);
  // A new log gets mode 0600; if it cannot be opened, the message is dropped.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string line = local_time_text(now_ms());
  line += ' ';
  line += message;
  line += '\n';
  [[maybe_unused]] auto n = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace zelto
