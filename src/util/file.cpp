#include "util/file.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "util/io.hpp"
#include "util/os_error.hpp"

namespace zelto {

tl::expected<RegularFile, int> open_regular_nonblocking(const std::string& path, int dir, int flags) {
  // c_str would stop at an embedded NUL and open a shorter path instead.
  if (path.find('\0') != std::string::npos) return tl::make_unexpected(EINVAL);
  UniqueFd fd(::openat(dir, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags));
  // From here on, UniqueFd closes the descriptor on every early return.
  if (!fd) return tl::make_unexpected(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return tl::make_unexpected(errno);
  if (S_ISDIR(st.st_mode)) return tl::make_unexpected(EISDIR);
  if (!S_ISREG(st.st_mode)) return tl::make_unexpected(kNotRegularFile);
  return RegularFile(std::move(fd), st);
}

std::string open_error_text(int err) {
  return err == kNotRegularFile ? std::string("Not a regular file") : errno_text(err);
}

tl::expected<std::string, int> read_up_to(int fd, std::size_t limit, std::size_t size_hint) {
  // One byte past the limit lets a caller see that the file is longer; SIZE_MAX cannot grow, so it
  // is kept as it is.
  const std::size_t cap = limit == SIZE_MAX ? limit : limit + 1;
  std::string out;
  // Starts at size_hint + 1 bytes, or 4096 at least, capped by cap. With a hint of 10000 the
  // buffer is 10001, so the end-of-file read needs no resize.
  out.resize(std::min(cap, std::max<std::size_t>(size_hint, 4096 - 1) + 1));
  std::size_t have = 0;
  for (;;) {
    if (have == out.size()) {
      // Stops at cap without another read, so the result never exceeds limit + 1 bytes.
      if (have >= cap) break;
      out.resize(std::min(cap, out.size() * 2));
    }
    const ssize_t n = read_some(fd, out.data() + have, out.size() - have);
    // A negative count fails with the errno of that read.
    if (n < 0) return tl::make_unexpected(errno);
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  out.resize(have);
  return out;
}

}  // namespace zelto
