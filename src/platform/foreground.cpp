/*
 * Text helpers for the foreground probe: cutting lossy UTF-8 to a UTF-16 unit budget without
 * splitting a character, and taking a path's last component.
 */
#include "platform/foreground.hpp"

#include "util/text.hpp"

namespace zelto {

std::string cut_utf16_units(std::string_view bytes, std::size_t units) {
  const std::string text = lossy_utf8(bytes);
  std::size_t used = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t next = i;
    const char32_t c = next_scalar(text, next);
    // A scalar above U+FFFF takes a surrogate pair; with units 3, "a😀b" keeps "a😀".
    const std::size_t width = c > 0xFFFF ? 2 : 1;
    if (used + width > units) break;
    used += width;
    i = next;
  }
  return text.substr(0, i);
}

std::string_view path_file_name(std::string_view path) {
  // A path ending in a separator yields an empty name.
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace zelto
