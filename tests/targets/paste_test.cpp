/*
 * Tests the paste-target name rules and auto_paste with fakes. FakeClock's time moves only when
 * auto_paste sleeps. FakeProbe reports the foreground app as a function of the fake time since it
 * was built. FakeKeys records each paste attempt and answers with a set flag. Table cases compare
 * the answer, the presses and the fake time spent, and a last test uses the real display with
 * DISPLAY unset.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "platform/display.hpp"
#include "targets/paste.hpp"
#include "targets/paste_programs.hpp"

namespace zelto {
namespace {

// Time moves only when auto_paste sleeps.
class FakeClock : public PasteClock {
 public:
  std::uint64_t now_ms() override { return now; }
  void sleep_ms(std::uint64_t ms) override {
    now += ms;
    slept.push_back(ms);
  }
  // Tests get the elapsed fake time by subtracting this starting value.
  std::uint64_t now = 1000000;
  std::vector<std::uint64_t> slept;
};

// The desktop as a function of time since the start.
class FakeProbe : public ForegroundProbe {
 public:
  // start_ is read from the clock here, so at_ receives the milliseconds since the probe was made.
  FakeProbe(FakeClock& clock, std::function<std::optional<ForegroundApp>(std::uint64_t)> at)
      : clock_(clock), start_(clock.now), at_(std::move(at)) {}
  std::optional<ForegroundApp> foreground() override {
    ++looks;
    return at_(clock_.now - start_);
  }
  std::vector<std::string> window_classes(WindowHandle w) override {
    // Only kJava reports window classes; every other window has none, so matching it relies on the
    // program name.
    if (w == kJava) return {"jetbrains-idea-ce", "jetbrains-idea-ce"};
    return {};
  }
  int looks = 0;
  static constexpr WindowHandle kJava = 77;

 private:
  FakeClock& clock_;
  std::uint64_t start_;
  std::function<std::optional<ForegroundApp>(std::uint64_t)> at_;
};

class FakeKeys : public KeySender {
 public:
  bool paste_into(WindowHandle window, bool enter) override {
    pressed.push_back({window, enter});
    return accept;
  }
  std::vector<std::pair<WindowHandle, bool>> pressed;
  // Setting this false lets a case simulate a refused paste, as when the window loses the focus.
  bool accept = true;
};

const ForegroundApp kCode{"code", "main.cpp - proj - Visual Studio Code", 10};
const ForegroundApp kFirefox{"firefox-esr", "Mozilla Firefox", 20};
const ForegroundApp kIdea{"java", "proj – Main.java", FakeProbe::kJava};
const ForegroundApp kUnknown{"", "who knows", 30};

// paste_name only lowers letter case, including É, and keeps any .exe ending.
TEST(PasteName, LowerCasesOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"Code.exe", "code.exe"}, {"idea64.exe", "idea64.exe"}, {"IDEA64.EXE", "idea64.exe"},
      {"code", "code"}, {".exe", ".exe"}, {"ÉDIT.exe", "édit.exe"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(paste_name(in), out) << in;
}

TEST(NamesProgram, MatchesExactlyThroughTheTable) {
  struct Case {
    std::string wanted, exe;
    std::vector<std::string> classes;
    bool match;
  };
  const Case cases[] = {
      // The table's Linux program names and window classes.
      {"code.exe", "code", {}, true},
      {"CODE.EXE", "code", {}, true},
      {"code.exe", "electron", {"code", "Code"}, true},
      {"firefox.exe", "firefox-esr", {"Navigator", "firefox-esr"}, true},
      {"idea64.exe", "java", {"jetbrains-idea-ce", "jetbrains-idea-ce"}, true},
      {"claude.exe", "electron", {"claude", "Claude"}, true},
      {"chrome.exe", "chrome", {}, true},
      // The program's own name, letter case aside.
      {"code.exe", "Code.exe", {}, true},
      {"zelto-keyrec", "zelto-keyrec", {}, true},
      // Nothing looser: no piece of a name, no ending dropped.
      {"code.exe", "my-code-viewer", {"my-code-viewer", "My-code-viewer"}, false},
      {"code.exe", "code-viewer", {}, false},
      {"code.exe", "vscode", {}, false},
      {"code.exe", "codex", {"Codex"}, false},
      {"code", "code.exe", {}, false},
      {"idea64.exe", "idea64", {}, false},
      {"idea.exe", "idea", {}, false},
      {"firefox.exe", "java", {"Navigator"}, false},
      {"zelto-keyrec.exe", "zelto-keyrec", {}, false},
      {"firefox.exe", "", {}, false},
      {"", "", {}, false},  // an empty name matches nothing, not even an unknown program
      {".exe", "", {}, false},
  };
  // The wanted name is lowered by paste_name before matching, so CODE.EXE matches like code.exe;
  // the program name and the classes are passed as they stand.
  for (const auto& c : cases)
    EXPECT_EQ(names_program(paste_name(c.wanted), c.exe, c.classes), c.match)
        << c.wanted << " / " << c.exe;
}

// The table must hold each sent name once, already in lower case, with at least one program and
// lower-case classes; paste_program looks names up exactly, so a capitalised name gives null.
TEST(PastePrograms, OneRowPerLowerCaseName) {
  std::set<std::string_view> sent;
  for (const auto& row : paste_programs()) {
    EXPECT_TRUE(sent.insert(row.sent).second) << row.sent;
    EXPECT_EQ(paste_name(row.sent), row.sent);
    EXPECT_FALSE(row.programs.empty()) << row.sent;
    for (auto c : row.classes) EXPECT_EQ(paste_name(c), c) << row.sent;
  }
  ASSERT_NE(paste_program("code.exe"), nullptr);
  EXPECT_EQ(paste_program("code.exe")->sent, "code.exe");
  EXPECT_EQ(paste_program("Code.exe"), nullptr);
}

struct PasteCase {
  std::string name;
  PasteRequest request;
  std::function<std::optional<ForegroundApp>(std::uint64_t)> desktop;
  bool keys_accept;
  bool answer;
  std::vector<std::pair<WindowHandle, bool>> pressed;
  std::uint64_t elapsed;  // fake milliseconds until the answer
};

// A request is {names, timeout ms, delay ms, press Return}. In "comes to the front later" Firefox
// is in front at 1000 ms and the 100 ms delay ends at 1100. In "focus moves away and comes back"
// the 2000 ms delay ends with Firefox in front, looking resumes until Code returns at 4000, and a
// second full delay ends at 6000. In the last case each of the four looks leads to a press that is
// refused.
TEST(AutoPaste, WaitsMatchesLooksAgainAndPresses) {
  auto always = [](ForegroundApp app) {
    return [app](std::uint64_t) { return std::optional<ForegroundApp>(app); };
  };
  auto none = [](std::uint64_t) { return std::optional<ForegroundApp>(); };
  const PasteCase cases[] = {
      {"in front at once", {{"Code.exe"}, 5000, 300, false}, always(kCode), true, true,
       {{10, false}}, 300},
      {"with Return", {{"code.exe"}, 5000, 0, true}, always(kCode), true, true, {{10, true}}, 0},
      {"second name, by window class", {{"pycharm64.exe", "idea64.exe"}, 5000, 0, false},
       always(kIdea), true, true, {{FakeProbe::kJava, false}}, 0},
      {"comes to the front later",
       {{"firefox.exe"}, 5000, 100, false},
       [](std::uint64_t t) { return std::optional<ForegroundApp>(t < 1000 ? kCode : kFirefox); },
       true, true, {{20, false}}, 1100},
      {"never in front: waits to the limit", {{"firefox.exe"}, 2000, 0, false}, always(kCode),
       true, false, {}, 2000},
      {"the wait is capped at 60 s", {{"firefox.exe"}, 120000, 0, false}, always(kCode), true,
       false, {}, 60000},
      {"the delay is capped at 10 s", {{"code.exe"}, 5000, 30000, false}, always(kCode), true,
       true, {{10, false}}, 10000},
      {"no time at all", {{"code.exe"}, 0, 0, false}, always(kCode), true, false, {}, 0},
      {"no window in front", {{"code.exe"}, 1000, 0, false}, none, true, false, {}, 1000},
      {"empty list", {{}, 1000, 0, false}, always(kCode), true, false, {}, 1000},
      {"empty name and unknown program", {{""}, 1000, 0, false}, always(kUnknown), true, false,
       {}, 1000},
      {"focus moves away during the delay",
       {{"code.exe"}, 3000, 2000, true},
       [](std::uint64_t t) { return std::optional<ForegroundApp>(t < 1000 ? kCode : kFirefox); },
       true, false, {}, 3000},
      {"focus moves away and comes back",
       {{"code.exe"}, 10000, 2000, false},
       [](std::uint64_t t) {
         return std::optional<ForegroundApp>(t < 1000 || t >= 4000 ? kCode : kFirefox);
       },
       true, true, {{10, false}}, 6000},
      {"the window lost the focus just before the keys", {{"code.exe"}, 1000, 0, false},
       always(kCode), false, false, {{10, false}, {10, false}, {10, false}, {10, false}}, 1000},
  };
  for (const auto& c : cases) {
    FakeClock clock;
    FakeProbe probe(clock, c.desktop);
    FakeKeys keys;
    keys.accept = c.keys_accept;
    EXPECT_EQ(auto_paste(c.request, probe, keys, clock), c.answer) << c.name;
    EXPECT_EQ(keys.pressed, c.pressed) << c.name;
    EXPECT_EQ(clock.now - 1000000, c.elapsed) << c.name;
    // A zero timeout must answer without consulting the probe at all.
    if (c.request.timeout_ms == 0) EXPECT_EQ(probe.looks, 0) << c.name;
  }
}

// zed.exe never matches, so a 1000 ms timeout gives exactly four looks, each followed by a 250 ms
// sleep, and the answer false.
TEST(AutoPaste, LooksEveryQuarterSecond) {
  FakeClock clock;
  FakeProbe probe(clock, [](std::uint64_t) { return std::optional<ForegroundApp>(kCode); });
  FakeKeys keys;
  EXPECT_FALSE(auto_paste({{"zed.exe"}, 1000, 0, false}, probe, keys, clock));
  EXPECT_EQ(probe.looks, 4);
  EXPECT_EQ(clock.slept, (std::vector<std::uint64_t>{250, 250, 250, 250}));
}

// With DISPLAY unset, the answer must be false even though the request allows a 60 s wait.
TEST(AutoPaste, WithoutADisplayAnswersFalseAtOnce) {
  ::unsetenv("DISPLAY");
  EXPECT_FALSE(auto_paste(PasteRequest{{"code.exe"}, 60000, 0, false}, *system_display()));
}

}  // namespace
}  // namespace zelto
