/*
 * Picks the monitor that a window belongs to and tests whether the window spans it. Edges are
 * computed in 64 bits, so sums of 32-bit coordinates cannot overflow. nearest_monitor ranks
 * monitors by overlap area first and falls back to the squared gap.
 */
#include "tab/fullscreen_rule.hpp"

#include <algorithm>
#include <cstdint>

namespace zelto {

namespace {

std::int64_t right(const Rect& r) { return std::int64_t{r.x} + r.width; }
std::int64_t bottom(const Rect& r) { return std::int64_t{r.y} + r.height; }

// The shared area, 0 when the rectangles only touch or miss: window {0,0,1920,1080} against
// monitor {1920,0,1920,1080} gives a width of 1920 − 1920 = 0.
std::int64_t overlap(const Rect& a, const Rect& b) {
  const std::int64_t w = std::min(right(a), right(b)) - std::max<std::int64_t>(a.x, b.x);
  const std::int64_t h = std::min(bottom(a), bottom(b)) - std::max<std::int64_t>(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance between two rectangles (0 when they touch or overlap).
std::int64_t gap2(const Rect& a, const Rect& b) {
  // Each axis keeps whichever gap is positive, or 0; window {-100,0,50,50} against a monitor at x
  // 0 gives dx 0 − (−50) = 50 and dy 0, so 2500.
  const std::int64_t dx = std::max<std::int64_t>({0, std::int64_t{b.x} - right(a), std::int64_t{a.x} - right(b)});
  const std::int64_t dy = std::max<std::int64_t>({0, std::int64_t{b.y} - bottom(a), std::int64_t{a.y} - bottom(b)});
  return dx * dx + dy * dy;
}

}  // namespace

std::optional<Rect> nearest_monitor(const Rect& window, const std::vector<Rect>& monitors) {
  std::optional<Rect> best;
  std::int64_t best_area = 0;
  for (const Rect& m : monitors) {
    const std::int64_t a = overlap(window, m);
    // Strictly greater keeps the first of equally overlapping monitors, and an overlap of 0 never
    // wins.
    if (a > best_area) {
      best_area = a;
      best = m;
    }
  }
  if (best) return best;
  std::int64_t best_gap = 0;
  for (const Rect& m : monitors) {
    const std::int64_t g = gap2(window, m);
    // !best takes the first monitor whatever its gap; on equal gaps the earlier monitor stays.
    if (!best || g < best_gap) {
      best_gap = g;
      best = m;
    }
  }
  return best;
}

bool covers_monitor(const Rect& w, const Rect& m) {
  // Edges equal to the monitor's count as covering, so a window exactly the monitor's size is full
  // screen.
  return w.x <= m.x && w.y <= m.y && right(w) >= right(m) && bottom(w) >= bottom(m);
}

}  // namespace zelto
