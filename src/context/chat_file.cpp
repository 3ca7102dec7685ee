#include "context/chat_file.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "store/settings.hpp"
#include "util/file.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace zelto {

namespace {

constexpr const char* kTooBig = "That file is too big to import (over 60 MB).";
constexpr const char* kNotText = "That doesn't look like a text or JSON chat file.";
constexpr const char* kNotRegular = "That is not a regular file, so it cannot be imported.";


// The path with every link resolved, or nothing when it cannot be resolved.
std::optional<std::string> resolved(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

// The path with every link resolved, also when its last components do not
// exist yet: the nearest folder that exists is resolved and the missing
// names are added as given. Nothing when a missing name is "." or "..", or
// when an entry on the way exists but cannot be resolved (a dangling link).
std::optional<std::string> resolved_or_missing(const std::string& path) {
  if (auto real = resolved(path)) return real;
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
    return std::nullopt;
  std::string existing = path;
  std::vector<std::string> missing;  // innermost first
  for (;;) {
    while (existing.size() > 1 && existing.back() == '/') existing.pop_back();
    struct stat st {};
    if (::lstat(existing.c_str(), &st) == 0) break;
    if (errno != ENOENT) return std::nullopt;
    const std::size_t slash = existing.rfind('/');
    std::string name = existing.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    missing.push_back(std::move(name));
    existing.resize(slash == 0 ? 1 : slash);
  }
  if (missing.empty()) return std::nullopt;  // it exists, yet could not be resolved
  auto real = resolved(existing);
  if (!real) return std::nullopt;
  std::string out = *real;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (out.back() != '/') out += '/';
    out += *it;
  }
  return out;
}

}  // namespace

bool chat_file_permitted(const std::string& path, const ChosenFiles* chosen) {
  if (path.find('\0') != std::string::npos) return false;
  if (chosen && chosen->was_chosen(path)) return true;
  const auto settings = current_settings();
  if (settings->custom_sources.empty()) return false;
  // A missing file inside the folders is let through, so that reading it
  // answers the system's own text.
  const auto file = resolved_or_missing(path);
  if (!file) return false;
  for (const CustomSourceSetting& entry : settings->custom_sources) {
    const auto folder = resolved(entry.path);
    if (!folder) continue;
    const std::string prefix = *folder == "/" ? *folder : *folder + "/";
    if (file->size() > prefix.size() && file->compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

tl::expected<std::string, std::string> read_chat_file(const std::string& path) {
  // Opening never waits (a named pipe would), and only a regular file is
  // read: a device or socket may never end.
  auto file = open_regular_nonblocking(path);
  if (!file) {
    if (file.error() == kNotRegularFile) return tl::make_unexpected(kNotRegular);
    return os_failure(file.error());
  }
  if (static_cast<std::uint64_t>(file->st().st_size) > kChatFileLimit) return tl::make_unexpected(kTooBig);

  // Read at most one byte past the limit, so a file that grew is noticed.
  auto bytes = read_up_to(file->fd(), kChatFileLimit, static_cast<std::size_t>(file->st().st_size));
  if (!bytes) return os_failure(bytes.error());
  if (bytes->size() > kChatFileLimit) return tl::make_unexpected(kTooBig);

  const std::size_t head = std::min<std::size_t>(bytes->size(), 4096);
  if (std::count(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(head), '\0') >= 9)
    return tl::make_unexpected(kNotText);
  if (valid_utf8(*bytes)) return std::move(*bytes);
  return lossy_utf8(*bytes);
}

}  // namespace zelto
