// Placement arithmetic of the panel and the edge tab, in physical pixels.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/work_area.hpp"

namespace zelto {

// Rounds half away from zero to a signed 32-bit integer, saturating at the
// limits; not-a-number gives 0.
std::int32_t round_px(double v);

// The panel: `width` logical pixels wide, 26 from the screen edge, 10 from
// the top and bottom of the work area, never shorter than 420.
Rect panel_rect(const WorkArea& wa, bool left, std::int32_t width);

// The edge tab: 20 × 88 logical pixels against the dock's edge, at
// `fraction` (clamped to 0..1) of its vertical travel.
Rect tab_rect(const WorkArea& wa, bool left, double fraction);

// The tab's stored position: `y` of the tab.json document when it is a
// number, else 0.4; clamped to 0..1.
double tab_fraction(std::string_view tab_json_text);

}  // namespace zelto
