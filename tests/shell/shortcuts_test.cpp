/*
 * Tests Shortcuts through a Recorder that stands in for the desktop host. Hot-key actions and
 * tray-menu ids become host calls. The hand-off action and finished screenshots are kept as a
 * pending record, and each addition raises emit_pending. take_pending hands the record back and
 * empties it. Screenshots are captured on detached tasks that the test runs one at a time.
 * shell_info reports the fixed hot keys, and add_shortcut_commands exposes take_pending and
 * shell_info through a Dispatcher.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "lib/command.hpp"
#include "shell/shortcuts.hpp"

namespace zelto {
namespace {

// Records what the menu and the hot keys ask of the desktop. Screenshots
// run when the test says so, in the order it chooses, as captures that
// finish one after another.
struct Recorder {
  // Host callbacks as text, in the order they were made, such as "dock right" for
  // dock_to_side("right").
  std::vector<std::string> calls;
  // Counts emit_pending calls, one for each addition to the pending record.
  int pending_events = 0;
  // Tasks given to run_detached; none runs until finish_capture pops it.
  std::deque<std::function<void()>> threads;
  // Results that capture_screen hands out front first; the test must queue at least one for each
  // capture it finishes.
  std::deque<tl::expected<Json, std::string>> captures;

  ShortcutHost host() {
    ShortcutHost h;
    h.show_panel = [this] { calls.push_back("show"); };
    h.toggle_panel = [this] { calls.push_back("toggle"); };
    h.dock_to_side = [this](std::string_view side) { calls.push_back("dock " + std::string(side)); };
    h.quit = [this] { calls.push_back("quit"); };
    h.capture_screen = [this]() -> tl::expected<Json, std::string> {
      calls.push_back("capture");
      auto next = std::move(captures.front());
      captures.pop_front();
      return next;
    };
    h.emit_pending = [this] { ++pending_events; };
    h.run_detached = [this](std::function<void()> task) { threads.push_back(std::move(task)); };
    return h;
  }
  // Runs the oldest queued task, so captures finish in the order they were started.
  void finish_capture() {
    auto t = std::move(threads.front());
    threads.pop_front();
    t();
  }
};

// A capture result in which only the path varies, so a whole shot can be compared with EXPECT_EQ.
Json shot(const std::string& path) { return Json{{"path", path}, {"width", 1}, {"height", 1}, {"ts", 5}, {"source", "screen"}}; }

// Both presses show the panel and emit an event, yet the action is handed over only once; the next
// take reads null.
TEST(Shortcuts, HandOffKeyIsTakenOnceHoweverOftenPressed) {
  Recorder r;
  Shortcuts s(r.host());
  s.run_shortcut_action("zelto");
  s.run_shortcut_action("zelto");
  EXPECT_EQ(r.calls, (std::vector<std::string>{"show", "show"}));
  EXPECT_EQ(r.pending_events, 2);
  EXPECT_EQ(s.take_pending().dump(), R"({"action":"zelto","shots":[]})");
  EXPECT_EQ(s.take_pending().dump(), R"({"action":null,"shots":[]})");
}

TEST(Shortcuts, ScreenshotsComeBackInTheOrderTheirCapturesFinished) {
  Recorder r;
  Shortcuts s(r.host());
  r.captures = {shot("/a.png"), tl::make_unexpected(std::string("no screen")), shot("/c.png")};
  s.run_shortcut_action("screenshot");
  s.on_tray_menu("shot");  // the menu entry is the same action
  s.run_shortcut_action("screenshot");
  ASSERT_EQ(r.threads.size(), 3u);
  EXPECT_TRUE(r.calls.empty());  // nothing captured until each thread runs
  r.finish_capture();
  EXPECT_EQ(r.pending_events, 1);
  const Json first = s.take_pending();
  EXPECT_TRUE(first["action"].is_null());
  ASSERT_EQ(first["shots"].size(), 1u);
  EXPECT_EQ(first["shots"][0]["path"], "/a.png");
  r.finish_capture();  // the failed capture: dropped, no event
  EXPECT_EQ(r.pending_events, 1);
  r.finish_capture();
  EXPECT_EQ(r.pending_events, 2);
  const Json second = s.take_pending();
  ASSERT_EQ(second["shots"].size(), 1u);
  EXPECT_EQ(second["shots"][0], shot("/c.png"));
  EXPECT_EQ(s.take_pending()["shots"].size(), 0u);
}

// Ids are matched exactly, so "Show", "" and the hot-key names "toggle" and "zelto" do nothing,
// and no menu entry sets the pending action.
TEST(Shortcuts, TrayMenuEntriesRunTheirActions) {
  struct Case {
    std::string id;
    std::vector<std::string> calls;
    std::size_t threads;
  };
  const std::vector<Case> cases = {
      {"show", {"show"}, 0},   {"right", {"dock right"}, 0}, {"left", {"dock left"}, 0},
      {"shot", {}, 1},         {"quit", {"quit"}, 0},        {"Show", {}, 0},
      {"", {}, 0},             {"toggle", {}, 0},            {"zelto", {}, 0},
  };
  for (const Case& c : cases) {
    Recorder r;
    Shortcuts s(r.host());
    s.on_tray_menu(c.id);
    EXPECT_EQ(r.calls, c.calls) << c.id;
    EXPECT_EQ(r.threads.size(), c.threads) << c.id;
    EXPECT_EQ(s.take_pending()["action"], Json(nullptr)) << c.id;
  }
}

TEST(Shortcuts, TrayMenuHasItsLabelsInOrderWithOpenFirst) {
  std::vector<std::string> rows;
  // The separator row has an empty id and label, so it reads "|".
  for (const TrayEntry& e : kTrayMenu) rows.push_back(std::string(e.id) + "|" + std::string(e.label));
  EXPECT_EQ(rows, (std::vector<std::string>{"show|Open Zelto", "right|Button on the right", "left|Button on the left",
                                            "shot|Capture screenshot  (Ctrl+Alt+S)", "|", "quit|Quit Zelto"}));
}

// Actions are case-sensitive, and toggling emits no pending event.
TEST(Shortcuts, ToggleAndUnknownActions) {
  Recorder r;
  Shortcuts s(r.host());
  s.run_shortcut_action("toggle");
  s.run_shortcut_action("Toggle");
  s.run_shortcut_action("");
  EXPECT_EQ(r.calls, (std::vector<std::string>{"toggle"}));
  EXPECT_EQ(r.pending_events, 0);
}

// The three hot keys come in a fixed order, and a failure marks only the entry whose keys match
// the string.
TEST(Shortcuts, ShellInfoReportsEachFailedHotKey) {
  Recorder r;
  Shortcuts s(r.host());
  EXPECT_EQ(s.shell_info("/d", "/bin/z").dump(),
            R"({"data":"/d","exe":"/bin/z","hotkeys":[{"action":"zelto","keys":"Ctrl+Alt+Z","ok":true},)"
            R"({"action":"screenshot","keys":"Ctrl+Alt+S","ok":true},)"
            R"({"action":"toggle","keys":"Ctrl+Alt+Space","ok":true}]})");
  s.record_hotkey_failure("Ctrl+Alt+S");
  const Json info = s.shell_info("/d", "");
  EXPECT_EQ(info["exe"], "");
  EXPECT_EQ(info["hotkeys"][0]["ok"], true);
  EXPECT_EQ(info["hotkeys"][1]["ok"], false);
  EXPECT_EQ(info["hotkeys"][2]["ok"], true);
}

// No arguments are passed to shell_info here, so the command fills in the data folder and program
// path itself.
TEST(Shortcuts, CommandsAnswerThroughTheDispatcher) {
  Recorder r;
  Shortcuts s(r.host());
  InlineExecutor ex;
  Dispatcher d(ex);
  add_shortcut_commands(d, s);
  s.run_shortcut_action("zelto");
  std::vector<std::string> answers;
  auto keep = [&](Answer answer) {
    const Reply reply = parsed_reply(answer);
    answers.push_back(reply ? reply->dump() : "error: " + reply.error());
  };
  d.call("take_pending", Json::object(), keep);
  d.call("take_pending", Json::object(), keep);
  d.call("shell_info", Json::object(), keep);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], R"({"action":"zelto","shots":[]})");
  EXPECT_EQ(answers[1], R"({"action":null,"shots":[]})");
  const Json info = Json::parse(answers[2]);
  // The path is that of the running test program.
  EXPECT_NE(info["exe"].get<std::string>().find("shell_test"), std::string::npos);
  EXPECT_FALSE(info["data"].get<std::string>().empty());
  EXPECT_EQ(info["hotkeys"].size(), 3u);
}

}  // namespace
}  // namespace zelto
