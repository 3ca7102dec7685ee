#include "util/file.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <cstring>

namespace zelto {

tl::expected<RegularFile, int> open_regular_nonblocking(const std::string& path, int dir, int flags) {
  if (path.find('\0') != std::string::npos) return tl::make_unexpected(EINVAL);
  RegularFile file;
  file.fd.reset(::openat(dir, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags));
  if (!file.fd) return tl::make_unexpected(errno);
  if (::fstat(file.fd.get(), &file.st) != 0) return tl::make_unexpected(errno);
  if (S_ISDIR(file.st.st_mode)) return tl::make_unexpected(EISDIR);
  if (!S_ISREG(file.st.st_mode)) return tl::make_unexpected(kNotRegularFile);
  return file;
}

std::string open_error_text(int err) {
  if (err == kNotRegularFile) return "Not a regular file";
  char buf[256];
  // The GNU strerror_r answers a pointer that may or may not be `buf`.
  return strerror_r(err, buf, sizeof buf);
}

tl::expected<std::string, int> read_up_to(int fd, std::size_t limit) {
  std::string out;
  const std::size_t cap = limit == SIZE_MAX ? limit : limit + 1;
  char buf[65536];
  while (out.size() < cap) {
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, cap - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::make_unexpected(errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace zelto
