#include "util/os_error.hpp"

#include <cstring>

namespace zelto {

std::string errno_text(int err) {
  char buf[256];
  // The GNU strerror_r returns a pointer that may or may not be `buf`.
  const char* msg = strerror_r(err, buf, sizeof buf);
  return msg ? std::string(msg) : "Unknown error " + std::to_string(err);
}

std::string os_error_text(int err) { return errno_text(err) + " (os error " + std::to_string(err) + ")"; }

}  // namespace zelto
