/*
 * Computes the panel and edge-tab rectangles in physical pixels from a work area and its scale,
 * and reads the tab's stored vertical fraction. Logical sizes are multiplied by the scale and
 * rounded by round_px; sums are done in 64 bits and clamped back to 32 bits, so extreme work areas
 * saturate instead of wrapping.
 */
#include "dock/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "util/json.hpp"

namespace zelto {

// Infinities saturate at the 32-bit limits, just as very large finite values do.
std::int32_t round_px(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);  // half away from zero
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

namespace {
// Sums and differences of pixel values, kept inside 32 bits.
std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}
}  // namespace

// At a scale of 1.5 and a width of 440, the panel is 660 wide, the gap is 39 and the top margin is
// 15; on the right side, x is wa.x + wa.width - 39 - 660.
Rect panel_rect(const WorkArea& wa, bool left, std::int32_t width_logical) {
  const double s = wa.scale;
  const std::int64_t width = round_px(width_logical * s);
  const std::int64_t gap = round_px(26 * s);
  const std::int64_t top = round_px(10 * s);
  const std::int64_t min_height = round_px(420 * s);
  Rect r;
  r.width = clamp32(width);
  r.x = clamp32(left ? std::int64_t{wa.x} + gap : std::int64_t{wa.x} + wa.width - gap - width);
  r.y = clamp32(std::int64_t{wa.y} + top);
  // The height is the work area's height minus the margin above and below, but never less than the
  // scaled 420 (630 at a scale of 1.5).
  r.height = clamp32(std::max<std::int64_t>(std::int64_t{wa.height} - 2 * top, min_height));
  return r;
}

Rect tab_rect(const WorkArea& wa, bool left, double fraction) {
  const double s = wa.scale;
  const std::int64_t tw = round_px(20 * s);
  const std::int64_t th = round_px(88 * s);
  // The tab moves through the work area's height less its own; with a height of 1000 at scale 1,
  // the travel is 912, and a fraction of 0.4 gives an offset of 365.
  const std::int64_t travel = std::max<std::int64_t>(std::int64_t{wa.height} - th, 0);
  if (std::isnan(fraction)) fraction = 0.4;
  fraction = std::clamp(fraction, 0.0, 1.0);
  Rect r;
  r.width = clamp32(tw);
  r.height = clamp32(th);
  r.x = clamp32(left ? std::int64_t{wa.x} : std::int64_t{wa.x} + wa.width - tw);
  r.y = clamp32(std::int64_t{wa.y} + round_px(fraction * static_cast<double>(travel)));
  return r;
}

double tab_fraction(std::string_view text) {
  double f = 0.4;
  if (auto doc = parse_json(text); doc && doc->is_object()) {
    if (auto y = number_at(*doc, "y")) f = *y;
  }
  if (std::isnan(f)) f = 0.4;
  return std::clamp(f, 0.0, 1.0);
}

}  // namespace zelto
