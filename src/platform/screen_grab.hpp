// Copying the screen's pixels: the whole desktop, or the monitor nearest the
// mouse pointer. Any thread; each call uses a display connection of its own.
#pragma once

#include <tl/expected.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zelto {

struct ScreenPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // width * height * 4 bytes, top row first, alpha 255: often the very
  // memory the display server copied the screen into, converted in place.
  std::span<const std::uint8_t> rgba;
  std::shared_ptr<const void> memory;  // keeps `rgba` alive
};

enum class GrabArea { Desktop, PointerMonitor };

// Fails with "Could not find the screen." (no display, or no monitor
// rectangle), "Nothing to capture." (an empty area) or "The screen could not
// be read." (the display refused the copy).
tl::expected<ScreenPixels, std::string> grab_screen_pixels(GrabArea area);

struct ScreenRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// The monitor nearest a point: the one containing it, else the one at the
// smallest distance (the first on a tie); nothing for an empty list.
std::optional<ScreenRect> nearest_monitor(const std::vector<ScreenRect>& monitors, std::int32_t px, std::int32_t py);

}  // namespace zelto
