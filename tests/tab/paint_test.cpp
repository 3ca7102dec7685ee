/*
 * Tests for edge_tab_paint. It renders the tab into a row-major buffer of premultiplied BGRA, 4
 * bytes per pixel. The tests read pixels back to check several things. Colours follow panel
 * visibility, hover and the attention level. Corners are rounded only on the side towards the
 * screen's middle, with edge coverage taken from 16 samples per pixel. An empty size gives an
 * empty image, and the size follows the scale.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tab/paint.hpp"

namespace zelto {
namespace {

using Bgra = std::array<int, 4>;

// The byte offset is (j × width + i) × 4. For (15, 70) on a width of 20, that is (1400 + 15) × 4 =
// 5660.
Bgra at(const TabImage& img, int i, int j) {
  const std::size_t o = (static_cast<std::size_t>(j) * img.width + i) * 4;
  return {img.bgra[o], img.bgra[o + 1], img.bgra[o + 2], img.bgra[o + 3]};
}

// Lists the colour in memory order, so r, g and b appear reversed, followed by full alpha.
Bgra opaque(int r, int g, int b) { return {b, g, r, 255}; }

// The size is 20 × 88 times the scale, rounded to the nearest pixel; 1.25 gives 25 × 110.
TabPaintInput tab(float scale = 1.0f) {
  TabPaintInput in;
  in.width = static_cast<int>(20 * scale + 0.5f);
  in.height = static_cast<int>(88 * scale + 0.5f);
  in.scale = scale;
  return in;
}

// At scale 1, 20 × 88: (15, 70) lies in the plain fill, (0, 44) in the rim
// along the rounded side, (10, 61) inside the dot, (10, 29) on the top edge
// of the logo's outline.
constexpr int kFillX = 15, kFillY = 70, kRimX = 0, kRimY = 44, kDotX = 10, kDotY = 61, kLogoX = 10, kLogoY = 29;

TEST(EdgeTabPaint, GoldenPixels) {
  TabPaintInput in = tab();
  in.panel_shown = true;
  EXPECT_EQ(at(edge_tab_paint(in), kFillX, kFillY), (Bgra{55, 58, 44, 255}));
  // At scale 2 the pixel (15, 0) of the top rounded corner has 8 of its 16
  // samples inside the body, all in the rim.
  TabPaintInput big = tab(2.0f);
  big.panel_shown = true;
  const TabImage img = edge_tab_paint(big);
  // 8 of 16 samples give alpha 8 × 255 / 16 = 127. The shown rim colour (r 93, g 127, b 120) is
  // premultiplied by about half: b 60, g 63, r 46.
  EXPECT_EQ(at(img, 15, 0), (Bgra{60, 63, 46, 127}));
  // Swapping the x and y of the pixel gives the same value.
  EXPECT_EQ(at(img, 0, 15), (Bgra{60, 63, 46, 127}));
}

TEST(EdgeTabPaint, ColoursByPanelHoverAndLevel) {
  struct Case {
    bool shown, hover;
    int level;
    Bgra fill, rim, dot;
  };
  const Bgra logo = opaque(143, 208, 197);
  // Showing the panel recolours the fill and the rim, while hover lightens only the fill. Levels 1
  // to 4 each give the dot its own colour, and level 3 also recolours the rim. Levels 0, 5 and -1
  // show no dot, so the dot pixel keeps the fill colour. The logo pixel has the same colour in
  // every case.
  const std::vector<Case> cases = {
      {false, false, 0, opaque(42, 40, 37), opaque(74, 69, 63), opaque(42, 40, 37)},
      {false, true, 0, opaque(52, 49, 44), opaque(74, 69, 63), opaque(52, 49, 44)},
      {true, false, 0, opaque(44, 58, 55), opaque(93, 127, 120), opaque(44, 58, 55)},
      {true, true, 0, opaque(51, 69, 66), opaque(93, 127, 120), opaque(51, 69, 66)},
      {false, false, 1, opaque(42, 40, 37), opaque(74, 69, 63), opaque(143, 208, 197)},
      {true, false, 2, opaque(44, 58, 55), opaque(93, 127, 120), opaque(227, 171, 112)},
      {false, false, 3, opaque(42, 40, 37), opaque(232, 138, 128), opaque(232, 138, 128)},
      {true, true, 3, opaque(51, 69, 66), opaque(232, 138, 128), opaque(232, 138, 128)},
      {true, false, 4, opaque(44, 58, 55), opaque(93, 127, 120), opaque(166, 208, 143)},
      {false, false, 5, opaque(42, 40, 37), opaque(74, 69, 63), opaque(42, 40, 37)},
      {true, false, -1, opaque(44, 58, 55), opaque(93, 127, 120), opaque(44, 58, 55)},
  };
  for (const Case& c : cases) {
    TabPaintInput in = tab();
    in.panel_shown = c.shown;
    in.hover = c.hover;
    in.attention = c.level;
    const TabImage img = edge_tab_paint(in);
    const std::string what = "shown " + std::to_string(c.shown) + " hover " + std::to_string(c.hover) + " level " +
                             std::to_string(c.level);
    EXPECT_EQ(at(img, kFillX, kFillY), c.fill) << what;
    EXPECT_EQ(at(img, kRimX, kRimY), c.rim) << what;
    EXPECT_EQ(at(img, kDotX, kDotY), c.dot) << what;
    EXPECT_EQ(at(img, kLogoX, kLogoY), logo) << what;
  }
}

TEST(EdgeTabPaint, RoundedTowardsTheMiddleStraightAtTheEdge) {
  for (bool left : {false, true}) {
    TabPaintInput in = tab();
    in.on_left = left;
    const TabImage img = edge_tab_paint(in);
    ASSERT_EQ(img.width, 20);
    ASSERT_EQ(img.height, 88);
    const int inner = left ? 19 : 0;  // the column towards the screen's middle
    const int edge = left ? 0 : 19;   // the column against the screen's edge
    for (int j = 0; j < 88; ++j) EXPECT_EQ(at(img, edge, j)[3], 255) << "left " << left << " row " << j;
    EXPECT_EQ(at(img, inner, 0)[3], 0) << left;
    EXPECT_EQ(at(img, inner, 87)[3], 0) << left;
    EXPECT_EQ(at(img, inner, 44)[3], 255) << left;
    // The rounded corner: rows 0 to 5 of the inner column stay clear, then
    // coverage grows (6 of 16 samples, then 11, then 14) until row 9.
    EXPECT_EQ(at(img, inner, 5)[3], 0) << left;
    // Integer division: 6 × 255 / 16 = 95, 11 × 255 / 16 = 175 and 14 × 255 / 16 = 223.
    EXPECT_EQ(at(img, inner, 6)[3], 6 * 255 / 16) << left;
    EXPECT_EQ(at(img, inner, 7)[3], 11 * 255 / 16) << left;
    EXPECT_EQ(at(img, inner, 8)[3], 14 * 255 / 16) << left;
    EXPECT_EQ(at(img, inner, 9)[3], 255) << left;
    // Row 81 is 87 - 6, the mirror of row 6, so the bottom corner matches the top.
    EXPECT_EQ(at(img, inner, 81)[3], 6 * 255 / 16) << left;  // and the bottom corner alike
    // The dot and the logo stay centred on the tab's width.
    in.attention = 1;
    EXPECT_EQ(at(edge_tab_paint(in), kDotX, kDotY), opaque(143, 208, 197)) << left;
    EXPECT_EQ(at(edge_tab_paint(in), kLogoX, kLogoY), opaque(143, 208, 197)) << left;
  }
}

TEST(EdgeTabPaint, TransparentPixelsAreBlackAndColoursPremultiplied) {
  const TabImage img = edge_tab_paint(tab());
  // Premultiplied colour means no channel can exceed its pixel's alpha.
  for (std::size_t o = 0; o < img.bgra.size(); o += 4) {
    const int a = img.bgra[o + 3];
    for (int k = 0; k < 3; ++k) EXPECT_LE(img.bgra[o + k], a) << o;
  }
  // A fully clear pixel also has zero colour channels.
  EXPECT_EQ(at(img, 0, 0), (Bgra{0, 0, 0, 0}));
}

TEST(EdgeTabPaint, NothingToDrawWithoutArea) {
  // A zero or negative width or height yields an empty buffer instead of a negative allocation.
  for (auto [w, h] : std::vector<std::pair<int, int>>{{0, 88}, {20, 0}, {-5, 88}, {20, -1}}) {
    TabPaintInput in = tab();
    in.width = w;
    in.height = h;
    const TabImage img = edge_tab_paint(in);
    EXPECT_TRUE(img.bgra.empty()) << w << "x" << h;
  }
}

TEST(EdgeTabPaint, ScalesWithTheTab) {
  TabPaintInput in = tab(1.25f);
  in.width = 25;
  in.height = 110;
  const TabImage img = edge_tab_paint(in);
  // 25 × 110 × 4 = 11,000 bytes, one BGRA quad per pixel.
  EXPECT_EQ(img.bgra.size(), 25u * 110u * 4u);
  // Column 24 is the edge column when the tab is on the right, and row 55 is mid-height, so the
  // pixel is opaque. Pixel (0, 0) lies in the rounded inner corner, so it is clear.
  EXPECT_EQ(at(img, 24, 55)[3], 255);
  EXPECT_EQ(at(img, 0, 0)[3], 0);
}

}  // namespace
}  // namespace zelto
