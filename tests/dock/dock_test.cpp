/*
 * Tests the dock and edge-tab logic over the shell's shared state: apply_dock and restore_dock set
 * the panel's side and width, and dock_width_for_side_change reads the width back. place_tab works
 * out the tab's rectangle from a work area, tab.json and the settings, publishes it in
 * shell_state() and posts a code to the tab. DockTest adds a helper that saves the settings
 * document through the store.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fstream>
#include <vector>

#include "dock/dock.hpp"
#include "dock/geometry.hpp"
#include "dock/place_tab.hpp"
#include "dock/shell_state.hpp"
#include "dock/shell_state_fixture.hpp"
#include "store/store.hpp"

namespace zelto {
namespace {

class DockTest : public testing::ShellStateTest {
 protected:
  void settings(const char* text) { ASSERT_TRUE(store_save("settings", text)); }
};

TEST_F(DockTest, ApplyDockTakesExactlyLeftAndClampsTheWidth) {
  struct Case {
    const char* side;
    std::int64_t width;
    const char* expected;
  } cases[] = {
      {"left", 440, R"({"side":"left","width":440})"},
      {"LEFT", 440, R"({"side":"right","width":440})"},
      {"", 500, R"({"side":"right","width":500})"},
      {"left", 100, R"({"side":"left","width":340})"},
      {"right", 5000, R"({"side":"right","width":720})"},
      {"right", 3000000000LL, R"({"side":"right","width":720})"},
  };
  // Only the exact lower-case "left" picks the left side; widths are clamped to 340 to 720, and
  // 3000000000, beyond the 32-bit range, still lands on 720.
  for (const auto& c : cases) {
    apply_dock(c.side, c.width);
    EXPECT_EQ(dock_state_json().dump(), c.expected) << c.side << " " << c.width;
  }
}

TEST_F(DockTest, RestoreDockReadsTheSettings) {
  struct Case {
    const char* settings;  // nullptr: no settings document at all
    std::int32_t width_before;
    bool left;
    std::int32_t width;
  } cases[] = {
      {R"({"dock":{"side":"left","width":9999}})", 440, true, 720},
      {R"({"dock":{"side":"left","width":100}})", 440, true, 340},
      // A fraction, a negative number or a text keep the width as it is.
      {R"({"dock":{"width":440.0}})", 600, false, 600},
      {R"({"dock":{"side":"left","width":-5}})", 600, true, 600},
      {R"({"dock":{"side":"left","width":"500"}})", 600, true, 600},
      {R"({"dock":{"side":"Left","width":500}})", 440, false, 500},
      {R"({"dock":"left"})", 440, false, 440},
      {R"({"other":1})", 440, false, 440},
      {"{not json", 440, false, 440},
      {nullptr, 440, false, 440},
  };
  for (const auto& c : cases) {
    // Deletes the settings file so each case starts with none, which the nullptr case relies on.
    std::filesystem::remove(data_dir() / "settings.json");
    if (c.settings) settings(c.settings);
    // The side starts opposite to the expected one and the width at width_before, so the checks
    // show what restore_dock wrote or kept.
    shell_state().dock_left = !c.left;
    shell_state().panel_width = c.width_before;
    // Unless the side is exactly "left" (missing dock, bad JSON or no settings included), the
    // right side is set; a width that is too large or too small is clamped, while a negative one
    // is ignored.
    restore_dock();
    EXPECT_EQ(shell_state().dock_left.load(), c.left) << (c.settings ? c.settings : "(none)");
    EXPECT_EQ(shell_state().panel_width.load(), c.width) << (c.settings ? c.settings : "(none)");
  }
}

TEST_F(DockTest, SideChangeKeepsTheWidth) {
  apply_dock("right", 600);
  EXPECT_EQ(dock_width_for_side_change(), 600);
}

TEST_F(DockTest, PlaceTabPublishesThePlaceThenTellsTheTab) {
  shell_state().tab_hwnd = 77;  // a tab window exists
  place_tab(WorkArea{0, 0, 1920, 1040, 1.25});
  const ShellState& st = shell_state();
  EXPECT_TRUE(st.tab_enabled);
  // Width 20 × 1.25 = 25, height 88 × 1.25 = 110, x = 1920 − 25 = 1895 on the right, y = 0.4 ×
  // (1040 − 110) = 372 with no tab.json.
  EXPECT_EQ(st.tab_rect.load(), (Rect{1895, 372, 25, 110}));
  EXPECT_EQ(st.work_area_top, 0);
  EXPECT_EQ(st.work_area_bottom, 1040);
  EXPECT_FALSE(st.tab_on_left);
  EXPECT_FLOAT_EQ(st.ui_scale, 1.25f);
  // Posted exactly once, because tab_hwnd is set.
  EXPECT_EQ(posted(), std::vector<int>{kTabPlaced});
}

TEST_F(DockTest, PlaceTabFollowsTabJsonAndTheDockSide) {
  shell_state().dock_left = true;
  std::ofstream(data_dir() / "tab.json") << R"({"y":2})";
  place_tab(WorkArea{0, 0, 1920, 1040, 1.0});
  const ShellState& st = shell_state();
  // A y of 2 is clamped to 1, putting the tab at 1040 − 88 = 952; a left dock puts it at x = 0.
  EXPECT_EQ(st.tab_rect.load(), (Rect{0, 952, 20, 88}));
  EXPECT_TRUE(st.tab_on_left);
}

TEST_F(DockTest, EdgeTabSwitchedOffPublishesNothing) {
  shell_state().tab_hwnd = 77;
  shell_state().tab_enabled = true;
  settings(R"({"edgeTab":false})");
  place_tab(WorkArea{0, 0, 1920, 1040, 1.0});
  EXPECT_FALSE(shell_state().tab_enabled);
  // Switched off, the rectangle stays as the fixture set it.
  EXPECT_EQ(shell_state().tab_rect.load().x, 0);
  EXPECT_EQ(posted(), std::vector<int>{kTabSwitchedOff});

  // Anything but false leaves it on; tab_refresh then places it again.
  settings(R"({"edgeTab":"no"})");
  place_tab(WorkArea{0, 0, 1920, 1040, 1.0});
  EXPECT_TRUE(shell_state().tab_enabled);
  // 1920 − 20 = 1900: placed again on the right.
  EXPECT_EQ(shell_state().tab_rect.load().x, 1900);
}

TEST_F(DockTest, NoScreenChangesNothing) {
  shell_state().tab_hwnd = 77;
  shell_state().tab_rect.store(Rect{5, 0, 20, 88});
  // Without a screen place_tab touches no cell and posts nothing.
  place_tab(std::nullopt);
  EXPECT_EQ(shell_state().tab_rect.load().x, 5);
  EXPECT_FALSE(shell_state().tab_enabled);
  EXPECT_TRUE(posted().empty());
}

TEST_F(DockTest, NotifyWithoutATabWindowDoesNothing) {
  notify_tab(kTabRedraw);
  place_tab(WorkArea{0, 0, 1920, 1040, 1.0});
  EXPECT_TRUE(posted().empty());
  EXPECT_TRUE(shell_state().tab_enabled);  // placed all the same
}

}  // namespace
// The tab thread reads the rectangle while the main thread places the tab
// again: it must only ever see one of the places, never fields of both.
TEST_F(DockTest, TheTabRectangleIsReadWhole) {
  ShellState& st = shell_state();
  const Rect a{1895, 372, 25, 110};
  const Rect b{0, 952, 20, 88};
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop.load(); ++i) st.tab_rect.store(i % 2 ? a : b);
  });
  int mixed = 0;
  for (int i = 0; i < 200000; ++i) {
    const Rect r = st.tab_rect.load();
    // The fixture's starting rectangle is also accepted, since reads may come before the writer's
    // first store.
    if (r != a && r != b && r != Rect{0, 0, 20, 88}) ++mixed;
  }
  stop = true;
  writer.join();
  EXPECT_EQ(mixed, 0);
}

}  // namespace zelto
