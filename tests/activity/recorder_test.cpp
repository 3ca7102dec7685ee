#include <gtest/gtest.h>

#include <filesystem>

#include "activity/recorder.hpp"
#include "support/temp_home.hpp"

namespace zelto {
namespace {

class FakeClipboard final : public ClipboardWatch {
 public:
  std::uint64_t seq = 0;
  ClipboardContent content;
  int reads = 0;
  std::uint64_t sequence() override { return seq; }
  ClipboardContent read() override {
    ++reads;
    return content;
  }
  void copy(ClipboardContent c) {
    content = std::move(c);
    ++seq;
  }
};

class FakeClock final : public RecorderClock {
 public:
  std::int64_t now = 1'000'000;
  std::int64_t now_ms() override { return now; }
  void sleep_ms(int ms) override { now += ms; }
};

struct Fixture {
  testing::TempHome home;
  ActivityHistory history{home.root() / "activity.json"};
  FakeClipboard clip;
  FakeClock clock;
  RecorderState state{"zelto", 0, 0};
  WatchConfig config;

  void pass_at(std::int64_t offset, std::optional<ForegroundApp> front) {
    clock.now = 1'000'000 + offset;
    recorder_pass(state, config, front, clip, clock, history);
  }
};

ForegroundApp app(std::string exe, std::string title) { return ForegroundApp{std::move(exe), std::move(title), 42}; }

TEST(ActivityRecorder, WindowEntriesMergeAndSplitByTime) {
  struct Step {
    std::int64_t at;
    std::string exe, title;
  };
  struct Expect {
    std::string app, title;
    std::int64_t ts, dur;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<Expect> entries;
  };
  const std::int64_t T = 1'000'000;
  const Case cases[] = {
      {"same title 9999 ms after the end extends", {{0, "code", "A"}, {9999, "code", "A"}}, {{"code", "A", T, 9999}}},
      {"same title 10000 ms after the end splits",
       {{0, "code", "A"}, {10000, "code", "A"}},
       {{"code", "A", T, 0}, {"code", "A", T + 10000, 0}}},
      {"extension counts from the entry's end",
       {{0, "code", "A"}, {9000, "code", "A"}, {18999, "code", "A"}},
       {{"code", "A", T, 18999}}},
      {"new title 2499 ms after the start retitles", {{0, "code", "A"}, {2499, "code", "B"}}, {{"code", "B", T, 2499}}},
      {"new title 2500 ms after the start splits",
       {{0, "code", "A"}, {2500, "code", "B"}},
       {{"code", "A", T, 0}, {"code", "B", T + 2500, 0}}},
      {"another program in between starts new entries",
       {{0, "code", "A"}, {1200, "firefox", "F"}, {2400, "code", "A"}},
       {{"code", "A", T, 0}, {"firefox", "F", T + 1200, 0}, {"code", "A", T + 2400, 0}}},
      {"our own window, blank titles and excluded programs are skipped",
       {{0, "Zelto", "Panel"}, {100, "code", "  "}, {200, "pinentry-gtk-2", "PIN"}, {300, "x", "KeePassXC"},
        {400, "bash", "my Slack thread"}},
       {}},
      {"an unknown program is still recorded", {{0, "", "Untitled"}}, {{"", "Untitled", T, 0}}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.config.exclude = {" Slack ", "   "};
    for (const Step& s : c.steps) f.pass_at(s.at, app(s.exe, s.title));
    const auto items = f.history.recent(100);
    ASSERT_EQ(items.size(), c.entries.size()) << c.name;
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].kind, "window") << c.name;
      EXPECT_EQ(items[i].app, c.entries[i].app) << c.name;
      EXPECT_EQ(items[i].title, c.entries[i].title) << c.name;
      EXPECT_EQ(items[i].ts, c.entries[i].ts) << c.name;
      EXPECT_EQ(items[i].dur, c.entries[i].dur) << c.name;
      EXPECT_EQ(items[i].text, "") << c.name;
    }
  }
}

TEST(ActivityRecorder, LongTitleIsCutOnTheNewEntryAndReplacedWhole) {
  Fixture f;
  const std::string title(300, 'w');
  f.pass_at(0, app("code", title));
  EXPECT_EQ(f.history.recent(1)[0].title, std::string(200, 'w') + "…");
  f.pass_at(1200, app("code", title));  // within 2.5 s: the whole title replaces it
  EXPECT_EQ(f.history.recent(1)[0].title, title);
  f.pass_at(2400, app("code", title));
  ASSERT_EQ(f.history.recent(10).size(), 1u);
  EXPECT_EQ(f.history.recent(1)[0].dur, 2400);
}

TEST(ActivityRecorder, WindowPartOffStillRecordsCopiesWithTheProgram) {
  Fixture f;
  f.config.window = false;
  f.clip.copy({std::string("hello"), false});
  f.pass_at(0, app("code", "A"));
  const auto items = f.history.recent(10);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].kind, "clipboard");
  EXPECT_EQ(items[0].app, "code");
  EXPECT_EQ(items[0].title, "A");
  EXPECT_EQ(items[0].ts, 1'000'250);  // after the settling wait
}

TEST(ActivityRecorder, ClipboardChangesBecomeEntries) {
  struct Case {
    const char* name;
    std::optional<ForegroundApp> front;
    ClipboardContent content;
    std::optional<std::string> text;  // the entry's text, none for no entry
    bool read;                        // whether the clipboard may be read at all
  };
  const std::string thousand(1000, 'k');
  const Case cases[] = {
      {"text", app("code", "A"), {std::string("  copied words  "), false}, std::string("copied words"), true},
      {"long text", app("code", "A"), {thousand, false}, std::string(600, 'k') + "…", true},
      {"secret", app("code", "A"), {std::string("password=hunter2"), false}, std::string(kHiddenText), true},
      {"image", app("gimp", "G"), {std::nullopt, true}, std::string(kImageText), true},
      {"text and image", app("code", "A"), {std::string("both"), true}, std::string("both"), true},
      {"blank text", app("code", "A"), {std::string(" \n\t"), false}, std::nullopt, true},
      {"nothing readable", app("code", "A"), {std::nullopt, false}, std::nullopt, true},
      {"no window in front", std::nullopt, {std::string("x"), false}, std::string("x"), true},
      {"our own window", app("zelto", "Zelto"), {std::string("password=1"), false}, std::nullopt, false},
      {"password prompt", app("gcr-prompter", "Unlock"), {std::string("x"), false}, std::nullopt, false},
      {"consent dialog", app("x", "Polkit authentication"), {std::string("x"), false}, std::nullopt, false},
      {"credential title", app("code", "Windows CREDENTIAL manager"), {std::string("x"), false}, std::nullopt, false},
      {"user's exclusion", app("slack", "S"), {std::string("x"), false}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.config.window = false;
    f.config.exclude = {"  SLACK "};
    f.clip.copy(c.content);
    f.pass_at(0, c.front);
    const auto items = f.history.recent(10);
    if (c.text) {
      ASSERT_EQ(items.size(), 1u) << c.name;
      EXPECT_EQ(items[0].text, *c.text) << c.name;
      EXPECT_EQ(items[0].app, c.front ? c.front->exe : "") << c.name;
    } else {
      EXPECT_TRUE(items.empty()) << c.name;
    }
    if (!c.read) EXPECT_EQ(f.clip.reads, 0) << c.name;
    // The change is consumed either way: the next pass records nothing.
    f.pass_at(1200, c.front);
    EXPECT_EQ(f.history.recent(10).size(), items.size()) << c.name;
  }
}

TEST(ActivityRecorder, ClipboardOffConsumesChanges) {
  Fixture f;
  f.config.clipboard = false;
  f.clip.copy({std::string("a"), false});
  f.pass_at(0, app("code", "A"));
  f.config.clipboard = true;
  f.pass_at(1200, app("code", "A"));
  EXPECT_EQ(f.clip.reads, 0);
  EXPECT_TRUE(f.history.recent(10).size() == 1 && f.history.recent(1)[0].kind == "window");
}

TEST(ActivityRecorder, SavesEveryTwentyFifthPass) {
  Fixture f;
  for (int i = 0; i < 24; ++i) f.pass_at(i * 1200, app("code", "A"));
  EXPECT_FALSE(std::filesystem::exists(f.history.file()));
  f.pass_at(24 * 1200, app("code", "A"));
  const auto saved = std::filesystem::exists(f.history.file());
  EXPECT_TRUE(saved);
}

TEST(ActivityRecorder, ExclusionsAreSubstringsInAnyCase) {
  EXPECT_TRUE(is_excluded_app({}, "x", "Goalkeeper highlights"));
  EXPECT_TRUE(is_excluded_app({}, "KeePassXC", ""));
  EXPECT_TRUE(is_excluded_app({"Ünïcode"}, "x", "ÜNÏCODE window"));
  EXPECT_FALSE(is_excluded_app({"", "  "}, "code", "main.cpp"));
  EXPECT_FALSE(is_excluded_app({"slack"}, "code", "main.cpp"));
}

}  // namespace
}  // namespace zelto
