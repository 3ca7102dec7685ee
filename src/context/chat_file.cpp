#include "context/chat_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "context/fd.hpp"
#include "context/os_error.hpp"
#include "util/text.hpp"

namespace zelto {

namespace {

constexpr const char* kTooBig = "That file is too big to import (over 60 MB).";
constexpr const char* kNotText = "That doesn't look like a text or JSON chat file.";
constexpr const char* kNotRegular = "That is not a regular file, so it cannot be imported.";

tl::unexpected<std::string> os_failure(int err) { return tl::make_unexpected(os_error_text(err)); }

// Only regular files are read: a folder fails as reading a folder fails, and
// a device, pipe or socket is refused (it may never end, or block forever).
tl::expected<void, std::string> check_kind(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return os_failure(EISDIR);
  return tl::make_unexpected(kNotRegular);
}

}  // namespace

tl::expected<std::string, std::string> read_chat_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return os_failure(errno);
  if (static_cast<std::uint64_t>(st.st_size) > kChatFileLimit) return tl::make_unexpected(kTooBig);
  if (auto kind = check_kind(st); !kind) return tl::make_unexpected(kind.error());

  // Opening never waits (a pipe swapped in meanwhile would), and the opened
  // file is checked again.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return os_failure(errno);
  if (::fstat(fd.get(), &st) != 0) return os_failure(errno);
  if (auto kind = check_kind(st); !kind) return tl::make_unexpected(kind.error());
  if (static_cast<std::uint64_t>(st.st_size) > kChatFileLimit) return tl::make_unexpected(kTooBig);

  // Read at most one byte past the limit, so a file that grew is noticed.
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == bytes.size()) {
      if (have > kChatFileLimit) return tl::make_unexpected(kTooBig);
      bytes.resize(std::min<std::size_t>(bytes.size() * 2 + 4096, kChatFileLimit + 1));
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  if (have > kChatFileLimit) return tl::make_unexpected(kTooBig);
  bytes.resize(have);

  const std::size_t head = std::min<std::size_t>(bytes.size(), 4096);
  if (std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(head), '\0') >= 9)
    return tl::make_unexpected(kNotText);
  if (valid_utf8(bytes)) return bytes;
  return lossy_utf8(bytes);
}

}  // namespace zelto
