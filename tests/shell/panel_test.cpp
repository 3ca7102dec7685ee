#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "dock/shell_state.hpp"
#include "dock/shell_state_fixture.hpp"
#include "shell/page_calls.hpp"
#include "shell/panel.hpp"
#include "fake_host.hpp"

namespace zelto {
namespace {

using testing::FakeHost;

class PanelTest : public testing::ShellStateTest {
 protected:
  void SetUp() override {
    ShellStateTest::SetUp();
    shell_state().tab_hwnd = 9;  // a tab window exists, so notifications are recorded
  }

  void show() {
    panel.schedule_show(0);
    host.drain();
  }

  // The hidden panel is released at the end of the idle time from now, not before.
  void expect_released_after_idle_time() {
    const int before = host.destroyed;
    host.advance(kIdleDestroyMs - 1);
    EXPECT_EQ(host.destroyed, before);
    host.advance(1);
    EXPECT_EQ(host.destroyed, before + 1);
  }

  FakeHost host;
  Panel panel{host};
};

TEST_F(PanelTest, ShowCreatesPlacesAndAnnouncesThePanel) {
  show();
  EXPECT_EQ(host.creations, 1);
  EXPECT_TRUE(host.visible);
  EXPECT_FALSE(host.asleep);
  EXPECT_EQ(host.geometry, (Rect{1454, 10, 440, 1020}));
  EXPECT_TRUE(shell_state().panel_shown);
  EXPECT_EQ(shell_state().panel_hwnd, 42u);
  EXPECT_EQ(host.events, std::vector<std::string>{"panel-shown"});
  EXPECT_EQ(posted(), std::vector<int>{kTabRedraw});

  // Showing a visible panel places and announces it again, without telling
  // the tab, and builds nothing new.
  show();
  EXPECT_EQ(host.creations, 1);
  EXPECT_EQ(host.events, (std::vector<std::string>{"panel-shown", "panel-shown"}));
  EXPECT_EQ(posted(), std::vector<int>{kTabRedraw});
}

TEST_F(PanelTest, HideSleepsTheWebviewAndDestroysTheWindowAfter45Seconds) {
  show();
  panel.hide();
  EXPECT_FALSE(host.visible);
  EXPECT_TRUE(host.asleep);
  EXPECT_FALSE(shell_state().panel_shown);
  EXPECT_EQ(host.events.back(), "panel-hidden");
  EXPECT_TRUE(shell_state().tab_enabled);  // the tab was placed again
  expect_released_after_idle_time();

  // The next show builds the window again.
  show();
  EXPECT_EQ(host.creations, 2);
  EXPECT_TRUE(host.visible);
}

TEST_F(PanelTest, OnlyTheLatestHideDestroys) {
  show();
  panel.hide();
  host.advance(10000);
  show();  // within 45 s: the first timer must do nothing
  host.advance(50000);
  EXPECT_EQ(host.destroyed, 0);
  panel.hide();
  expect_released_after_idle_time();
}

TEST_F(PanelTest, AHiddenPageWaitingForAnAnswerIsKeptUntilAnIdleTimeAfterIt) {
  show();
  host.waiting_calls = 1;  // a polish the user closed the panel on
  panel.hide();
  host.advance(45000);
  EXPECT_EQ(host.destroyed, 0);
  host.advance(60000);
  EXPECT_EQ(host.destroyed, 0);
  // The answer arrives: the page has a whole idle time to take it in.
  host.waiting_calls = 0;
  panel.page_settled();
  expect_released_after_idle_time();
}

TEST_F(PanelTest, AnAnswerAfterThePanelWasShownAgainArmsNothing) {
  show();
  host.waiting_calls = 1;
  panel.hide();
  host.advance(45000);
  show();
  host.waiting_calls = 0;
  panel.page_settled();
  host.advance(100000);
  EXPECT_EQ(host.destroyed, 0);
  EXPECT_TRUE(host.visible);
  // Calls answered while nothing was put off arm nothing either.
  panel.page_settled();
  EXPECT_TRUE(host.timers.empty());
}

TEST_F(PanelTest, AViewATestDriverIsAttachedToIsNeverReleased) {
  host.driven = true;
  show();
  panel.hide();
  host.advance(45000 * 4);
  EXPECT_EQ(host.destroyed, 0);
  EXPECT_TRUE(host.exists);
  EXPECT_EQ(host.log_lines, std::vector<std::string>{"the hidden panel is kept: a test driver is attached"});
  // The page's own waiting call is told apart in the log.
  host.waiting_calls = 1;
  show();
  panel.hide();
  host.advance(45000);
  EXPECT_EQ(host.log_lines.back(), "the hidden panel is kept: a call of the page waits for its answer");
}

TEST_F(PanelTest, APageWhoseProcessEndedIsLoadedAgainUntilItEndsThreeTimesWithinAMinute) {
  using std::chrono::seconds;
  struct Case {
    const char* name;
    std::vector<int> ends;  // seconds after the first show
    int reloads;            // the page loaded again this often
    bool gave_up;           // and the panel said why instead, at the last end
  };
  const Case cases[] = {
      {"one end", {0}, 1, false},
      {"two ends in a row", {0, 1}, 2, false},
      {"three ends within a minute", {0, 20, 59}, 2, true},
      {"three ends, the first a minute before the third", {0, 20, 60}, 3, false},
      {"ends spread out", {0, 50, 110, 170, 230}, 5, false},
      {"a burst after quiet ends", {0, 100, 101, 102}, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    Panel panel{host};
    panel.schedule_show(0);
    host.drain();
    const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    for (const int at : c.ends) panel.page_ended(start + seconds(at));
    EXPECT_EQ(host.reloads, c.reloads);
    EXPECT_EQ(host.page_failure_shown, c.gave_up);
    // The window stays, shown, either way.
    EXPECT_TRUE(host.visible);
    EXPECT_EQ(host.destroyed, 0);
  }
}

TEST_F(PanelTest, AHiddenPanelWhosePageEndedWhileACallWaitedIsReleasedAnIdleTimeLater) {
  PageCalls calls;
  calls.settled = [&] { panel.page_settled(); };
  host.calls = &calls;
  show();
  const auto polish = calls.begin();  // a polish the user closed the panel on
  panel.hide();
  host.advance(45000);
  EXPECT_EQ(host.destroyed, 0);
  // The page's process ends: no page waits for the polish any more.
  calls.page_gone();
  panel.page_ended(std::chrono::steady_clock::now());
  expect_released_after_idle_time();
  // Its answer, when it comes, changes nothing.
  calls.end(polish);
  EXPECT_FALSE(calls.waiting());
}

TEST_F(PanelTest, TheHarnessMayShortenTheIdleTime) {
  panel.set_idle_release_ms(3000);
  show();
  panel.hide();
  host.advance(2999);
  EXPECT_EQ(host.destroyed, 0);
  host.advance(1);
  EXPECT_EQ(host.destroyed, 1);
}

TEST_F(PanelTest, HideWithoutAWindowStillAnnouncesAndArmsTheTimer) {
  shell_state().panel_shown = true;
  panel.hide();
  EXPECT_FALSE(shell_state().panel_shown);
  EXPECT_EQ(host.events, std::vector<std::string>{"panel-hidden"});
  EXPECT_EQ(posted(), std::vector<int>({kTabRedraw, kTabPlaced}));
  EXPECT_EQ(host.timers.size(), 1u);
  host.advance(45000);
  EXPECT_EQ(host.destroyed, 0);
}

TEST_F(PanelTest, FailingCreationIsLoggedAndRetriedSixTimesThenGivenUp) {
  host.failures_left = 100;
  shell_state().panel_shown = true;
  show();
  host.advance(350 * 5);
  ASSERT_EQ(host.log_lines.size(), 6u);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(host.log_lines[i], "opening the panel failed (try " + std::to_string(i + 1) + "): no display");
  EXPECT_EQ(host.now, 1750u);
  EXPECT_FALSE(shell_state().panel_shown);
  EXPECT_TRUE(shell_state().tab_enabled);  // the tab stays the way back in
  EXPECT_TRUE(host.events.empty());
  host.advance(10000);
  EXPECT_EQ(host.creations, 6);
}

TEST_F(PanelTest, ARetryThatSucceedsShowsThePanel) {
  host.failures_left = 2;
  show();
  host.advance(700);
  EXPECT_EQ(host.log_lines.size(), 2u);
  EXPECT_TRUE(host.visible);
  EXPECT_EQ(host.events, std::vector<std::string>{"panel-shown"});
}

TEST_F(PanelTest, PlaceNamesWhatIsMissing) {
  EXPECT_EQ(panel.place().error(), "The panel window is missing.");
  show();
  host.area.reset();
  EXPECT_EQ(panel.place().error(), "No screen found.");
}

TEST_F(PanelTest, ASecondLaunchShowsThePanelAfter60ms) {
  panel.on_second_instance();
  host.advance(59);
  EXPECT_FALSE(host.visible);
  host.advance(1);
  EXPECT_TRUE(host.visible);
}

TEST_F(PanelTest, SetDockMovesThePanelAndTellsThePage) {
  show();
  const Json state = panel.set_dock("left", 600);
  EXPECT_EQ(state.dump(), R"({"side":"left","width":600})");
  EXPECT_EQ(host.geometry, (Rect{26, 10, 600, 1020}));
  EXPECT_EQ(host.events.back(), "dock-changed");
  EXPECT_EQ(host.payloads.back(), state);
  EXPECT_TRUE(shell_state().tab_on_left);

  // The tray's side switch keeps the width.
  EXPECT_EQ(panel.dock_to_side("right").dump(), R"({"side":"right","width":600})");
}

TEST_F(PanelTest, SetDockWithoutAWindowStillChangesAndAnnounces) {
  const Json state = panel.set_dock("left", 100);
  EXPECT_EQ(state.dump(), R"({"side":"left","width":340})");
  EXPECT_FALSE(host.geometry);
  EXPECT_EQ(host.events, std::vector<std::string>{"dock-changed"});
  show();
  EXPECT_EQ(host.geometry, (Rect{26, 10, 340, 1020}));
}

TEST_F(PanelTest, ToggleHidesAVisiblePanelAndShowsAHiddenOne) {
  panel.toggle();
  host.drain();
  EXPECT_TRUE(host.visible);
  panel.toggle();
  EXPECT_FALSE(host.visible);
}

}  // namespace
}  // namespace zelto
