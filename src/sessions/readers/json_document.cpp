#include "sessions/readers/json_document.hpp"

#include "util/text.hpp"

namespace zelto {

std::optional<std::string> read_strict_text(const std::string& path) {
  auto bytes = read_file_bytes(path, kMaxWholeFileBytes);
  if (!bytes) return std::nullopt;
  std::string text(bytes->data(), bytes->size());
  if (!valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace zelto
