/*
 * Reads /proc/self/exe to get the running program's path, doubling the buffer until the link fits.
 */
#include "platform/program_path.hpp"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "util/os_error.hpp"

namespace zelto {

tl::expected<std::filesystem::path, std::string> own_program_path() {
  std::vector<char> buf(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return tl::make_unexpected(errno_text(errno));
    // A result filling the buffer may be cut, so only a shorter one counts as whole.
    if (static_cast<std::size_t>(n) < buf.size()) return std::filesystem::path(std::string(buf.data(), n));
    if (buf.size() >= (std::size_t{1} << 20)) return tl::make_unexpected(errno_text(ENAMETOOLONG));
    buf.resize(buf.size() * 2);
  }
}

}  // namespace zelto
