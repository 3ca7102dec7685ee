// Opening a file that came from outside (a transcript, a settings document, a
// file the page names) for reading, without ever waiting on it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <tl/expected.hpp>

#include <string>

#include "util/fd.hpp"

namespace zelto {

// An open regular file and what fstat said of it when it was opened.
struct RegularFile {
  UniqueFd fd;
  struct stat st {};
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

// Reads up to `limit` bytes from the current position to the end; fails with
// the error number of a failed read. Answers at most limit + 1 bytes, so
// that a caller can tell a file that is longer than the limit.
tl::expected<std::string, int> read_up_to(int fd, std::size_t limit);

}  // namespace zelto
