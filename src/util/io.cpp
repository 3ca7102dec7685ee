/*
 * Repeats read, pread and write calls that a signal interrupted, and loops them to move a whole
 * buffer despite short transfers.
 */
#include "util/io.hpp"

#include <unistd.h>

namespace zelto {

ssize_t read_some(int fd, void* buf, std::size_t n) {
  return retry_on_eintr([&] { return ::read(fd, buf, n); });
}

ssize_t pread_some(int fd, void* buf, std::size_t n, off_t at) {
  return retry_on_eintr([&] { return ::pread(fd, buf, n, at); });
}

ssize_t read_full(int fd, char* buf, std::size_t n) {
  std::size_t have = 0;
  while (have < n) {
    const ssize_t got = read_some(fd, buf + have, n - have);
    if (got < 0) return -1;
    // End of file ends the loop early: asking 10 bytes of a 4-byte file returns 4.
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(have);
}

int write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = retry_on_eintr([&] { return ::write(fd, data, size); });
    // Bytes written before the failure stay written; the caller learns only the error number.
    if (n < 0) return errno;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace zelto
