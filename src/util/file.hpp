// Opening a file that came from outside (a transcript, a settings document, a
// file the page names) for reading, without ever waiting on it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <tl/expected.hpp>

#include <string>
#include <utility>

#include "util/fd.hpp"

namespace zelto {

// An open regular file and what fstat said of it when it was opened; the
// descriptor closes with it.
class RegularFile {
 public:
  RegularFile(UniqueFd fd, const struct stat& st) : fd_(std::move(fd)), st_(st) {}
  int fd() const { return fd_.get(); }
  const struct stat& st() const { return st_; }

 private:
  UniqueFd fd_;
  struct stat st_;
};

// The error number of open_regular_nonblocking for an entry that is neither a
// regular file nor a folder (a named pipe, a device, a socket).
inline constexpr int kNotRegularFile = -1;

// Opens `path` read-only (relative to the open folder `dir` when it is not
// absolute), with O_NONBLOCK so that a named pipe or a device never blocks
// the open, and checks through the opened descriptor that it is a regular
// file. `flags` adds open flags such as O_NOFOLLOW. A path holding a NUL byte
// is refused (EINVAL). Fails with an error number: the system's, EISDIR for a
// folder, kNotRegularFile for any other kind of entry.
tl::expected<RegularFile, int> open_regular_nonblocking(const std::string& path, int dir = AT_FDCWD,
                                                        int flags = 0);

// The sentence for an error of open_regular_nonblocking: the system's text,
// or "Not a regular file" for kNotRegularFile.
std::string open_error_text(int err);

// Reads from the current position to the end, but at most limit + 1 bytes,
// so that a caller can tell a file longer than the limit; `size_hint` (the
// size fstat gave) sizes the buffer. Fails with the number of a failed read.
tl::expected<std::string, int> read_up_to(int fd, std::size_t limit, std::size_t size_hint = 0);

}  // namespace zelto
