// One saved picture (a screenshot, a clipboard picture or a picture taken
// from a session) as the page and the hand-offs see it.
#pragma once

#include <cstdint>
#include <string>

#include "util/json.hpp"

namespace zelto {

struct Shot {
  std::string path;  // full path of the PNG (or other picture) file
  std::uint32_t width = 0;   // 0 when the picture is not a decodable PNG
  std::uint32_t height = 0;
  std::int64_t ts = 0;       // Unix ms
  std::string source;        // "screen", "clipboard", "cc", "cx" or "ag"
};

// {path, width, height, ts, source}, in that order.
Json write_shot_json(const Shot& shot);

}  // namespace zelto
