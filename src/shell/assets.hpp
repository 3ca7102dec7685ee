// The packaged page, built into the executable: path (from the page root,
// "/index.html"), MIME type and bytes of every file.
#pragma once

#include <cstddef>
#include <string_view>

namespace zelto {

struct Asset {
  std::string_view path;
  std::string_view mime;
  const unsigned char* data;
  std::size_t size;
};

// The asset at `path`, or nullptr.
const Asset* find_asset(std::string_view path);

// The MIME type the page is served with for a file name's extension.
std::string_view mime_for(std::string_view file_name);

}  // namespace zelto
