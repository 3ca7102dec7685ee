#include "context/os_error.hpp"

#include <cstring>

namespace zelto {

std::string os_error_text(int err) {
  char buf[256];
  // The GNU strerror_r answers a pointer that may or may not be `buf`.
  const char* msg = strerror_r(err, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(err) + ")";
}

}  // namespace zelto
