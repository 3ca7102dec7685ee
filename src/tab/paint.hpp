// The edge tab's picture: a dark body with rounded corners towards the
// middle of the screen, the logo's outline and a dot for the attention
// level, anti-aliased by 4 × 4 samples per pixel.
#pragma once

#include <cstdint>
#include <vector>

namespace zelto {

struct TabPaintInput {
  std::int32_t width = 0;  // physical pixels
  std::int32_t height = 0;
  float scale = 1.0f;
  bool on_left = false;
  bool hover = false;
  bool panel_shown = false;
  int attention = 0;  // 0 none, 1 live, 2 low, 3 limit, 4 ready
};

struct TabImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  // Top-down rows, each pixel blue, green, red, alpha, the colours
  // premultiplied by the alpha. Empty when there is nothing to draw.
  std::vector<std::uint8_t> bgra;
};

TabImage edge_tab_paint(const TabPaintInput& in);

// The input as the shared cells hold it now.
TabPaintInput tab_paint_input_now();

}  // namespace zelto
