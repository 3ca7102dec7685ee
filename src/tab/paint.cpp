/*
 * Renders the edge tab on the CPU into a premultiplied BGRA buffer. Each pixel is sampled 16
 * times, and colour_at decides each sample from its signed distance to the rounded body. Inside
 * the body it picks, in order, the attention dot, the logo outline, the rim and the fill.
 * tab_paint_input_now gathers the inputs from the shared cells, reading each one separately.
 */
#include "tab/paint.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "dock/shell_state.hpp"
#include "tab/tab_cells.hpp"

namespace zelto {

namespace {

// Colour channels on the 0–255 scale, kept as floats for averaging.
struct Rgb {
  float r, g, b;
};
struct Pt {
  float x, y;
};

// The logo's outline in its 64 × 64 design square: the rounded square of
// the program's logo, its corners of radius 12 drawn with four points each.
constexpr std::array<Pt, 18> kLogo = {{
    {32.0f, 8.0f},
    {44.0f, 8.0f},      {50.0f, 9.6077f},  {54.3923f, 14.0f}, {56.0f, 20.0f},
    {56.0f, 44.0f},     {54.3923f, 50.0f}, {50.0f, 54.3923f}, {44.0f, 56.0f},
    {32.0f, 56.0f},
    {20.0f, 56.0f},     {14.0f, 54.3923f}, {9.6077f, 50.0f},  {8.0f, 44.0f},
    {8.0f, 20.0f},      {9.6077f, 14.0f},  {14.0f, 9.6077f},  {20.0f, 8.0f},
}};

constexpr Rgb kOutline = {143, 208, 197};
constexpr Rgb kLimit = {232, 138, 128};

// Fills `out` for attention levels 1 to 4; for 0 or any other level it returns false and leaves
// `out` alone, which means no dot.
bool dot_colour(int level, Rgb& out) {
  switch (level) {
    case 1: out = {143, 208, 197}; return true;
    case 2: out = {227, 171, 112}; return true;
    case 3: out = kLimit; return true;
    case 4: out = {166, 208, 143}; return true;
    default: return false;
  }
}

float segment_distance(Pt p, Pt a, Pt b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float len2 = dx * dx + dy * dy;
  // t is where p projects onto the segment, clamped to its ends; a zero-length segment measures to
  // a.
  float t = len2 > 0.0f ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  const float ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
  return std::sqrt(ex * ex + ey * ey);
}

// Clamps to 0–255 and truncates, so 127.5 becomes 127.
std::uint8_t channel(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

}  // namespace

TabImage edge_tab_paint(const TabPaintInput& in) {
  TabImage img;
  // A zero or negative size yields the empty image, with zero width and height.
  if (in.width <= 0 || in.height <= 0) return img;
  const float s = in.scale;
  const float w = static_cast<float>(in.width);
  const float h = static_cast<float>(in.height);

  // The body is r wider than the tab and reaches past the screen edge, so
  // only the two corners towards the screen's middle are rounded.
  const float r = std::min(10.0f * s, w);
  // On the left edge the body runs from −r to w, so its left corners lie outside the image; on the
  // right edge it runs from 0 to w + r.
  const float lo = in.on_left ? -r : 0.0f;
  const float hi = in.on_left ? w : w + r;
  const float cx = (lo + hi) / 2.0f, cy = h / 2.0f;
  const float half_w = (w + r) / 2.0f, half_h = h / 2.0f;
  // The rim is the scale factor thick, and at least one pixel.
  const float rim = std::max(s, 1.0f);

  const Rgb fill = in.panel_shown ? (in.hover ? Rgb{51, 69, 66} : Rgb{44, 58, 55})
                                  : (in.hover ? Rgb{52, 49, 44} : Rgb{42, 40, 37});
  // The limit level (3) also gives the rim the limit colour.
  const Rgb rim_colour = in.attention == 3 ? kLimit : (in.panel_shown ? Rgb{93, 127, 120} : Rgb{74, 69, 63});
  Rgb dot{};
  const bool has_dot = dot_colour(in.attention, dot);
  const float dot_r = 2.6f * s;
  // The dot is centred across the tab at 70 % of its height, with a radius of 2.6 × scale.
  const Pt dot_c{w / 2.0f, 0.7f * h};

  std::array<Pt, kLogo.size()> logo{};
  for (std::size_t k = 0; k < kLogo.size(); ++k)
    logo[k] = {(kLogo[k].x - 32.0f) / 64.0f * 15.0f * s + w / 2.0f, (kLogo[k].y - 32.0f) / 64.0f * 15.0f * s + 0.4f * h};
  // The outline is 1.5 × scale wide.
  const float half_line = 0.75f * s;

  auto colour_at = [&](Pt p, Rgb& out) {
    const float qx = std::fabs(p.x - cx) - half_w + r;
    const float qy = std::fabs(p.y - cy) - half_h + r;
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    // Rounded-box signed distance: negative inside, 0 on the edge, positive outside; d > −rim
    // marks the band just inside the edge.
    const float d = std::min(0.0f, std::max(qx, qy)) + std::sqrt(ox * ox + oy * oy) - r;
    if (d > 0.0f) return false;
    if (has_dot) {
      const float dx = p.x - dot_c.x, dy = p.y - dot_c.y;
      if (std::sqrt(dx * dx + dy * dy) < dot_r) {
        out = dot;
        return true;
      }
    }
    float nearest = INFINITY;
    for (std::size_t k = 0; k < logo.size(); ++k)
      nearest = std::min(nearest, segment_distance(p, logo[k], logo[(k + 1) % logo.size()]));
    if (nearest < half_line) {
      out = kOutline;
    } else if (d > -rim) {
      out = rim_colour;
    } else {
      out = fill;
    }
    return true;
  };

  img.width = in.width;
  img.height = in.height;
  img.bgra.assign(static_cast<std::size_t>(in.width) * static_cast<std::size_t>(in.height) * 4, 0);
  std::uint8_t* px = img.bgra.data();
  for (std::int32_t j = 0; j < in.height; ++j) {
    for (std::int32_t i = 0; i < in.width; ++i, px += 4) {
      float sr = 0, sg = 0, sb = 0, count = 0;
      for (int b = 0; b < 4; ++b) {
        for (int a = 0; a < 4; ++a) {
          // Sample points sit at the centres of a 4 × 4 grid inside the pixel: i + 0.125, i +
          // 0.375 and so on.
          const Pt p{static_cast<float>(i) + (static_cast<float>(a) + 0.5f) / 4.0f,
                     static_cast<float>(j) + (static_cast<float>(b) + 0.5f) / 4.0f};
          Rgb c{};
          if (!colour_at(p, c)) continue;
          sr += c.r;
          sg += c.g;
          sb += c.b;
          count += 1.0f;
        }
      }
      // Dividing by 16 rather than by the covered count leaves the colour premultiplied: 8 of 16
      // samples of fill {42, 40, 37} give red 21 and alpha 127.
      px[0] = channel(sb / 16.0f);
      px[1] = channel(sg / 16.0f);
      px[2] = channel(sr / 16.0f);
      px[3] = channel(count / 16.0f * 255.0f);
    }
  }
  return img;
}

TabPaintInput tab_paint_input_now() {
  const ShellState& st = shell_state();
  const Rect r = tab_rect_now();
  TabPaintInput in;
  in.width = r.width;
  in.height = r.height;
  in.scale = st.ui_scale.load();
  in.on_left = st.tab_on_left.load();
  in.hover = st.tab_hover.load();
  in.panel_shown = st.panel_shown.load();
  in.attention = attention_level_now();
  return in;
}

}  // namespace zelto
