// When a window counts as full screen: its outer rectangle reaches or passes
// all four edges of the monitor it is nearest to.
#pragma once

#include <optional>
#include <vector>

#include "platform/work_area.hpp"

namespace zelto {

// The monitor sharing the largest area with the window; when none overlaps
// it, the one closest to it. Nothing without monitors.
std::optional<Rect> nearest_monitor(const Rect& window, const std::vector<Rect>& monitors);

bool covers_monitor(const Rect& window, const Rect& monitor);

}  // namespace zelto
