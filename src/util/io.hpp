// Reading and writing descriptors through interruptions: a call that a
// signal handler interrupted (EINTR) is made again.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace zelto {

// Calls `call` again for as long as it fails with EINTR; returns its last
// result (errno stays that of the failure when it is negative).
template <class Call>
auto retry_on_eintr(Call&& call) {
  for (;;) {
    const auto r = call();
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

// One read(2) / pread(2): the bytes read, 0 at the end, -1 with errno.
ssize_t read_some(int fd, void* buf, std::size_t n);
ssize_t pread_some(int fd, void* buf, std::size_t n, off_t at);

// Reads until `n` bytes are in or the file ends: the count read, or -1 with
// errno when a read failed.
ssize_t read_full(int fd, char* buf, std::size_t n);

// Writes all bytes to a descriptor; returns 0 or an error number.
int write_all(int fd, const char* data, std::size_t size);

}  // namespace zelto
