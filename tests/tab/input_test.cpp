/*
 * Tests for dragging and clicking the edge tab. TabInput turns press, motion and release into one
 * of two outcomes. A move within 5 px times the UI scale is a click, which calls the toggle
 * action. A larger move is a drag: it moves the tab, clamped to the work area, and on release it
 * saves y over the travel. The fixture's work area is 1040 px high and the tab 88 px, so the
 * travel is 952. place_tab reads the saved fraction back from tab.json and clamps it; unreadable
 * content leaves y at 381.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dock/geometry.hpp"
#include "dock/place_tab.hpp"
#include "dock/shell_state.hpp"
#include "dock/shell_state_fixture.hpp"
#include "store/paths.hpp"
#include "tab/input.hpp"
#include "tab/tab_cells.hpp"

namespace zelto {
namespace {

class TabInputTest : public testing::ShellStateTest {
 protected:
  void SetUp() override {
    ShellStateTest::SetUp();
    // The tab placed at the right edge of 0, 0, 1920 × 1040 at scale 1.
    place_tab(WorkArea{0, 0, 1920, 1040, 1.0});
    // Clears what placing the tab posted, so each test sees only the messages it causes.
    posted().clear();
  }

  // The lambdas are passed in the order move, redraw, toggle, save, and each records into the
  // matching field below.
  TabInput make() {
    return TabInput(TabInputActions{
        [this](std::int32_t y) { moves.push_back(y); },
        [this] { ++redraws; },
        [this] { ++toggles; },
        [this](double f) { saved.push_back(f); },
    });
  }

  std::vector<std::int32_t> moves;
  int redraws = 0;
  int toggles = 0;
  std::vector<double> saved;
};

TEST_F(TabInputTest, AMoveOfFivePixelsIsAClickSixIsADrag) {
  // x is 1920 - 20, against the right edge, and y 381 is where an unplaced tab starts.
  ASSERT_EQ(tab_rect_now(), (Rect{1900, 381, 20, 88}));
  TabInput in = make();
  in.press(500);
  in.motion(505);
  in.release();
  EXPECT_EQ(toggles, 1);
  EXPECT_TRUE(moves.empty());
  EXPECT_TRUE(saved.empty());
  in.press(500);
  // A 6 px move is over the threshold. The tab moves from 381 to 375, and on release 375 / 952 is
  // saved.
  in.motion(494);
  in.release();
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(moves, (std::vector<std::int32_t>{375}));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_DOUBLE_EQ(saved[0], 375.0 / 952.0);
}

TEST_F(TabInputTest, TheThresholdGrowsWithTheScale) {
  // At scale 2 the threshold is 10 px: a 10 px move still toggles, while 11 px drags.
  shell_state().ui_scale = 2.0f;
  TabInput in = make();
  in.press(100);
  in.motion(110);
  in.release();
  EXPECT_EQ(toggles, 1);
  in.press(100);
  in.motion(111);
  in.release();
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(saved.size(), 1u);
}

TEST_F(TabInputTest, DraggingStopsAtTheWorkArea) {
  TabInput in = make();
  in.press(400);
  // Each motion reports one move, clamped: far above the area gives 0 and far below gives 952. On
  // release, 952 / 952 = 1.0 is saved.
  in.motion(-5000);
  EXPECT_EQ(tab_rect_now().y, 0);
  in.motion(9000);
  EXPECT_EQ(tab_rect_now().y, 1040 - 88);
  in.release();
  EXPECT_EQ(saved, (std::vector<double>{1.0}));
  EXPECT_EQ(moves, (std::vector<std::int32_t>{0, 952}));
}

TEST_F(TabInputTest, ReleaseAtHalfTheTravelSavesHalf) {
  TabInput in = make();
  in.press(381);
  // Moving 95 px from 381 gives 476, half of the 952 px travel, so 0.5 is saved.
  in.motion(476);
  in.release();
  EXPECT_EQ(tab_rect_now().y, 476);
  EXPECT_EQ(saved, (std::vector<double>{0.5}));
}

TEST_F(TabInputTest, LostCaptureEndsTheDragWithoutSaving) {
  TabInput in = make();
  in.press(381);
  in.motion(600);
  // Losing capture ends the drag. The tab keeps its dragged position, and the release that follows
  // saves nothing and toggles nothing.
  in.capture_lost();
  in.release();
  EXPECT_TRUE(saved.empty());
  EXPECT_EQ(toggles, 0);
  EXPECT_EQ(tab_rect_now().y, 600);  // stays where it was dragged
}

TEST_F(TabInputTest, ReleaseWithoutPressDoesNothing) {
  TabInput in = make();
  in.release();
  EXPECT_EQ(toggles, 0);
  EXPECT_TRUE(saved.empty());
}

TEST_F(TabInputTest, HoverRedrawsOnEnterAndLeaveOnly) {
  TabInput in = make();
  // Motion without a press neither drags nor redraws; only enter and leave redraw.
  in.motion(10);
  in.motion(11);
  in.enter();
  EXPECT_EQ(redraws, 1);
  EXPECT_TRUE(shell_state().tab_hover.load());
  in.leave();
  EXPECT_EQ(redraws, 2);
  EXPECT_FALSE(shell_state().tab_hover.load());
}

TEST_F(TabInputTest, SavedFractionPlacesTheTabAgain) {
  save_tab_fraction(0.5);
  std::ifstream f(data_dir() / "tab.json");
  std::stringstream text;
  text << f.rdbuf();
  EXPECT_EQ(text.str(), R"({"y":0.5})");
  // Placing again reads the file back: 0.5 × 952 = 476.
  place_tab(WorkArea{0, 0, 1920, 1040, 1.0});
  EXPECT_EQ(tab_rect_now(), (Rect{1900, 476, 20, 88}));
}

TEST_F(TabInputTest, AStoredFractionOutOfRangeOrOfTheWrongTypeNeverPlacesTheTabOffScreen) {
  struct Case {
    std::string text;
    std::int32_t y;
  };
  // Numbers are clamped to the range 0 to 1: 2 and 1e308 give 952, and -1 gives 0. A non-number, a
  // non-object, bad JSON and an empty file fall back to 381. 0.25 × 952 = 238.
  const std::vector<Case> cases = {
      {R"({"y":2})", 952},       {R"({"y":-1})", 0},         {R"({"y":"0.9"})", 381}, {R"({"y":null})", 381},
      {R"({"y":1e308})", 952},   {R"({"y":[0.9]})", 381},    {R"([0.9])", 381},       {"not json", 381},
      {R"({"y":0.25})", 238},    {"", 381},
  };
  for (const Case& c : cases) {
    std::ofstream(data_dir() / "tab.json", std::ios::trunc) << c.text;
    place_tab(WorkArea{0, 0, 1920, 1040, 1.0});
    EXPECT_EQ(tab_rect_now().y, c.y) << c.text;
  }
}

// A FIFO or a folder must read as no position instead of blocking. A file of about 10 KB is also
// refused, even though it holds a valid y of 1.
TEST_F(TabInputTest, APipeOrAFolderAsTabJsonReadsAsNoPositionWithoutWaiting) {
  const auto file = data_dir() / "tab.json";
  std::filesystem::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  place_tab(WorkArea{0, 0, 1920, 1040, 1.0});
  EXPECT_EQ(tab_rect_now().y, 381);
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  place_tab(WorkArea{0, 0, 1920, 1040, 1.0});
  EXPECT_EQ(tab_rect_now().y, 381);
  std::filesystem::remove(file);
  std::ofstream(file) << R"({"y":1,"pad":")" << std::string(10000, 'x') << R"("})";
  place_tab(WorkArea{0, 0, 1920, 1040, 1.0});
  EXPECT_EQ(tab_rect_now().y, 381);
}

// The tab shows only while it is enabled and no fullscreen window is active; either condition
// alone hides it.
TEST_F(TabInputTest, ShowingConditionNeedsTheTabOnAndNoFullScreenWindow) {
  EXPECT_TRUE(tab_showing_condition());
  fullscreen_active() = true;
  EXPECT_FALSE(tab_showing_condition());
  fullscreen_active() = false;
  shell_state().tab_enabled = false;
  EXPECT_FALSE(tab_showing_condition());
}

}  // namespace
}  // namespace zelto
