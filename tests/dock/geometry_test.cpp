/*
 * Checks the geometry helpers with worked numbers: round_px turns a double into whole pixels,
 * panel_rect places the panel inside a work area, tab_rect places the edge tab, and tab_fraction
 * reads the tab's height fraction from tab.json text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dock/geometry.hpp"

namespace zelto {
namespace {

TEST(RoundPx, RoundsHalfAwayFromZeroAndSaturates) {
  struct Case {
    double in;
    std::int32_t out;
  } cases[] = {
      {0.5, 1},
      {-0.5, -1},
      {380.8, 381},
      {1.4999, 1},
      {659.5, 660},
      {std::nan(""), 0},
      {1e12, std::numeric_limits<std::int32_t>::max()},
      {-1e12, std::numeric_limits<std::int32_t>::min()},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<std::int32_t>::max()},
  };
  // NaN maps to 0, and values beyond the 32-bit range, infinity included, map to its bounds.
  for (const auto& c : cases) EXPECT_EQ(round_px(c.in), c.out) << c.in;
}

TEST(PanelRect, WorkedExamples) {
  struct Case {
    WorkArea wa;
    bool left;
    std::int32_t width;
    Rect expected;
  } cases[] = {
      {{0, 0, 1920, 1040, 1.0}, false, 440, {1454, 10, 440, 1020}},
      {{0, 0, 1920, 1040, 1.5}, false, 440, {1221, 15, 660, 1010}},
      {{0, 0, 1920, 1040, 1.0}, true, 440, {26, 10, 440, 1020}},
      // A low work area: never shorter than 420, starting 10 below its top.
      {{0, 0, 1920, 400, 1.0}, false, 440, {1454, 10, 440, 420}},
      // A work area that does not start at the origin (a bar at the top left).
      {{64, 32, 1856, 1048, 1.0}, true, 720, {90, 42, 720, 1028}},
      {{64, 32, 1856, 1048, 1.0}, false, 340, {1554, 42, 340, 1028}},
  };
  // Right side at scale 1: x = 1920 − 440 − 26 = 1454, y = 10, height = 1040 − 20 = 1020; at 1.5
  // the width, margin and gap become 660, 39 and 15, so x = 1221. An offset area adds its origin:
  // left x = 64 + 26 = 90.
  for (const auto& c : cases) {
    EXPECT_EQ(panel_rect(c.wa, c.left, c.width), c.expected)
        << c.wa.width << "x" << c.wa.height << " scale " << c.wa.scale << (c.left ? " left" : " right");
  }
}

TEST(TabRect, WorkedExamples) {
  // y = round_px(0.4 × (1040 − 88)) = round_px(380.8) = 381; x = 1920 − 20.
  EXPECT_EQ(tab_rect({0, 0, 1920, 1040, 1.0}, false, 0.4), (Rect{1900, 381, 20, 88}));
  EXPECT_EQ(tab_rect({0, 0, 1920, 1040, 1.25}, false, 0.4), (Rect{1895, 372, 25, 110}));
  EXPECT_EQ(tab_rect({0, 0, 1920, 1040, 1.0}, true, 0.4), (Rect{0, 381, 20, 88}));
  // Clamped into the travel; no travel when the work area is lower than the tab.
  EXPECT_EQ(tab_rect({0, 0, 1920, 1040, 1.0}, false, 2.0), (Rect{1900, 952, 20, 88}));
  EXPECT_EQ(tab_rect({0, 0, 1920, 1040, 1.0}, false, -1.0), (Rect{1900, 0, 20, 88}));
  // A work area 50 high is lower than the 88-pixel tab, so the tab sits at the area's top, y =
  // 100.
  EXPECT_EQ(tab_rect({0, 100, 1920, 50, 1.0}, false, 1.0), (Rect{1900, 100, 20, 88}));
}

TEST(TabFraction, ReadsOnlyANumericY) {
  struct Case {
    const char* text;
    double fraction;
  } cases[] = {
      {"", 0.4},
      {"not json", 0.4},
      {"[0.9]", 0.4},
      {"{}", 0.4},
      {R"({"y":"0.9"})", 0.4},
      {R"({"y":null})", 0.4},
      {R"({"y":0.25})", 0.25},
      {R"({"y":1})", 1.0},
      {R"({"y":2})", 1.0},
      {R"({"y":-1})", 0.0},
  };
  // Only an object with a numeric y counts, clamped into 0 to 1; anything else gives 0.4.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(tab_fraction(c.text), c.fraction) << c.text;
}

}  // namespace
}  // namespace zelto
