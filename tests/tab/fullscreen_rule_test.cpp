/*
 * Tests for the fullscreen rule. A window is full screen only when it covers all four edges of its
 * monitor; spilling past an edge still counts. The monitor is chosen by nearest_monitor, which
 * prefers the largest overlap, then the smallest distance, and finds none in an empty list.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tab/fullscreen_rule.hpp"

namespace zelto {
namespace {

// Two monitors side by side. The right one starts at x 1920 and is larger, so a rect that fills
// the left one does not fill the right one.
const Rect kLeft{0, 0, 1920, 1080};
const Rect kRight{1920, 0, 2560, 1440};

TEST(FullscreenRule, CoversEveryEdgeOfItsMonitor) {
  struct Case {
    Rect window;
    bool full;
  };
  const std::vector<Case> cases = {
      {{0, 0, 1920, 1080}, true},        {{-5, -5, 1930, 1090}, true},  // a frame past the edges
      {{0, 0, 1919, 1080}, false},       {{1, 0, 1919, 1080}, false},   {{0, 0, 1920, 1079}, false},
      {{0, 1, 1920, 1079}, false},       {{0, 0, 1920, 1040}, false},   // leaves a panel's strip
      {{1920, 0, 2560, 1440}, true},     {{1920, 0, 2560, 1439}, false},
  };
  for (const Case& c : cases) {
    const auto m = nearest_monitor(c.window, {kLeft, kRight});
    ASSERT_TRUE(m);
    EXPECT_EQ(covers_monitor(c.window, *m), c.full) << c.window.x << "," << c.window.y << " " << c.window.width << "x"
                                                    << c.window.height;
  }
}

TEST(FullscreenRule, NearestMonitorByOverlapThenDistance) {
  // This window puts 120 px on the left monitor (1800 to 1920) and 280 px on the right.
  EXPECT_EQ(nearest_monitor({1800, 0, 400, 300}, {kLeft, kRight}), kRight);  // more of it on the right
  // This window puts 220 px on the left monitor and 180 px on the right, so the left one wins.
  EXPECT_EQ(nearest_monitor({1700, 0, 400, 300}, {kLeft, kRight}), kLeft);
  EXPECT_EQ(nearest_monitor({-500, 100, 100, 100}, {kLeft, kRight}), kLeft);  // off screen: the closest
  EXPECT_EQ(nearest_monitor({5000, 100, 100, 100}, {kLeft, kRight}), kRight);
  EXPECT_FALSE(nearest_monitor({0, 0, 10, 10}, {}));
}

}  // namespace
}  // namespace zelto
