/*
 * Searches each absolute directory of a colon-separated list for a bare program name, returning
 * the first candidate that is a regular file with execute permission.
 */
#include "util/program.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace zelto {

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> find_program_in(std::string_view name, std::string_view path_var) {
  // Only a bare name is joined to directories: empty, ".", ".." or any slash finds nothing.
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
    return std::nullopt;
  std::size_t start = 0;
  while (start <= path_var.size()) {
    std::size_t end = path_var.find(':', start);
    if (end == std::string_view::npos) end = path_var.size();
    const std::string_view dir = path_var.substr(start, end - start);
    // Empty and relative entries are skipped: "bin::/usr/bin" searches /usr/bin only.
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate(dir);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      if (is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> find_program(std::string_view name) {
  const char* path = std::getenv("PATH");
  return find_program_in(name, path ? path : "");
}

}  // namespace zelto
