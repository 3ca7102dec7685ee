/*
 * Maps a file name's extension to the MIME type the page is served with, comparing it
 * case-insensitively against the table in order and falling back to application/octet-stream.
 */
#include <utility>

#include "shell/assets.hpp"
#include "util/text.hpp"

namespace zelto {

std::string_view mime_for(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  };
  const auto dot = name.rfind('.');
  // The dot must lie after the last "/": "v1.2/readme" has no extension, while "logo.PNG" matches
  // ".png".
  if (dot != std::string_view::npos && name.find('/', dot) == std::string_view::npos) {
    for (const auto& [ext, type] : kTypes)
      if (ascii_iequals(ext, name.substr(dot))) return type;
  }
  // A missing or unlisted extension, such as "a.tar.gz" with ".gz", ends here.
  return "application/octet-stream";
}

}  // namespace zelto
