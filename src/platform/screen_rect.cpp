/*
 * Picks the monitor nearest a point by squared distance, the first on a tie.
 */
#include <algorithm>
#include <limits>
#include <optional>

#include "platform/screen_grab.hpp"

namespace zelto {

std::optional<ScreenRect> nearest_monitor(const std::vector<ScreenRect>& monitors, std::int32_t px,
                                          std::int32_t py) {
  std::optional<ScreenRect> best;
  std::int64_t best_d = std::numeric_limits<std::int64_t>::max();
  for (const ScreenRect& m : monitors) {
    // Empty rectangles are skipped; a list of only empty ones gives nothing.
    if (m.width <= 0 || m.height <= 0) continue;
    const std::int64_t right = std::int64_t{m.x} + m.width - 1;
    const std::int64_t bottom = std::int64_t{m.y} + m.height - 1;
    // Zero inside the span; px 2000 on a monitor at x 0, width 1920 gives dx 81.
    const std::int64_t dx = px < m.x ? std::int64_t{m.x} - px : (px > right ? px - right : 0);
    const std::int64_t dy = py < m.y ? std::int64_t{m.y} - py : (py > bottom ? py - bottom : 0);
    const std::int64_t d = dx * dx + dy * dy;
    // Strict less keeps the earlier monitor on a tie.
    if (d < best_d) {
      best_d = d;
      best = m;
    }
  }
  return best;
}

}  // namespace zelto
