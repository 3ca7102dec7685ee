#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "sessions/attention.hpp"
#include "sessions/watcher.hpp"

namespace zelto {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

TEST(DecidePass, Table) {
  const struct {
    std::string name;
    std::int64_t signature, previous;
    bool pending;
    milliseconds since;
    std::uint64_t counter;
    PassDecision decision;
  } cases[] = {
      {"first pass: previous 0 never reports", 500, 0, false, 60s, 1, {false, false, false}},
      {"first pass: previous 0 with one pending does not report", 500, 0, true, 60s, 1, {false, false, false}},
      {"a later pass from nothing listed to listed reports", 500, 0, false, 60s, 2, {true, false, true}},
      {"from nothing listed to listed too soon waits", 500, 0, false, 14999ms, 2, {false, true, false}},
      {"a moved signature reports", 600, 500, false, 15s, 3, {true, false, true}},
      {"a signature going down reports", 400, 500, false, 15s, 3, {true, false, true}},
      {"14.999 s after the last report waits", 600, 500, false, 14999ms, 3, {false, true, false}},
      {"and is reported later though nothing moved", 600, 600, true, 15s, 4, {true, false, true}},
      {"no change, no pending", 600, 600, false, 99s, 4, {false, false, false}},
      {"every 10th pass recomputes attention", 600, 600, false, 99s, 20, {false, false, true}},
      {"a pending change too soon on a 10th pass", 600, 600, true, 3s, 10, {false, true, true}},
      {"nothing listed any more is a change", 0, 500, false, 20s, 5, {true, false, true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_pass(c.signature, c.previous, c.pending, c.since, c.counter), c.decision) << c.name;
  }
}

ScanEntry entry(const std::string& path, std::int64_t modified, std::uint64_t size = 1000,
                const std::string& source = "claude-code") {
  return ScanEntry{source, path, FileStamp{modified, size}};
}

// The signature moves whenever what the list shows moves: a file that comes,
// goes or changes, wherever its time stands among the others.
TEST(ScanSignature, ChangesWithEveryListedFile) {
  const std::int64_t now = 1'700'000'000'000;
  const std::string folder = "/h/.claude/projects/-h-code-shop/";
  const std::vector<ScanEntry> home = {entry(folder + "new.jsonl", now - 1000, 5000),
                                       entry(folder + "old.jsonl", now - 86'400'000, 7000),
                                       entry("/h/.codex/sessions/r.jsonl", now - 3'600'000, 900, "codex"),
                                       entry("/h/.claude/projects/-h-code-mail/a.jsonl", now - 5 * 86'400'000, 800),
                                       entry("/h/.claude/projects/-h-code-mail/b.jsonl", now - 6 * 86'400'000, 600)};
  const auto with = [&](auto change) {
    std::vector<ScanEntry> e = home;
    change(e);
    return e;
  };
  const struct {
    std::string name;
    std::vector<ScanEntry> entries;
    bool same;
  } cases[] = {
      {"nothing changed", home, true},
      {"the same files listed in another order", with([](auto& e) { std::swap(e[0], e[2]); }), true},
      {"an older chat deleted", with([](auto& e) { e.erase(e.begin() + 1); }), false},
      {"a chat restored with an older time",
       with([&](auto& e) { e.push_back(entry(folder + "restored.jsonl", now - 2 * 86'400'000, 3000)); }), false},
      {"an older chat renamed", with([&](auto& e) { e[1].path = folder + "renamed.jsonl"; }), false},
      {"a project folder replaced by a file: its chats leave the list",
       with([](auto& e) { e.erase(e.begin() + 3, e.end()); }), false},
      {"an older chat grown, its time kept", with([](auto& e) { e[1].stamp.size += 10; }), false},
      {"an older chat's time moved back", with([](auto& e) { e[1].stamp.modified -= 1; }), false},
      {"the same path under another source", with([](auto& e) { e[2].source = "claude-code"; }), false},
      {"a file dated in the future written to",
       with([&](auto& e) { e.push_back(entry("/h/.codex/f.jsonl", now + 86'400'000)); }), false},
  };
  const std::int64_t before = scan_signature(home);
  for (const auto& c : cases) {
    EXPECT_EQ(scan_signature(c.entries) == before, c.same) << c.name;
  }
  EXPECT_EQ(scan_signature({}), 0);
  EXPECT_NE(before, 0);
}

TEST(NewestListedTime, NewestNotInTheFuture) {
  EXPECT_EQ(newest_listed_time({}, 1000), 0);
  EXPECT_EQ(newest_listed_time({entry("a", 300), entry("b", 900), entry("c", 500)}, 1000), 900);
  EXPECT_EQ(newest_listed_time({entry("a", 300), entry("future", 99'999'999)}, 1000), 300);
  EXPECT_EQ(newest_listed_time({entry("future", 1001)}, 1000), 0);
  EXPECT_EQ(newest_listed_time({entry("now", 1000)}, 1000), 1000);
}

ParsedSessionPtr session(const std::string& id, std::int64_t updated, std::uint32_t user_turns = 1) {
  auto s = std::make_shared<ParsedSession>();
  s->summary.id = id;
  s->summary.updated = updated;
  s->summary.user_turns = user_turns;
  return s;
}

TEST(AutosaveCandidate, NewestLiveWithUserTurns) {
  const std::int64_t now = 10'000'000;
  const struct {
    std::string name;
    std::vector<ParsedSessionPtr> sessions;
    std::optional<std::string> pick;
  } cases[] = {
      {"none", {}, std::nullopt},
      {"20 minutes old is too old", {session("a", now - 1'200'000)}, std::nullopt},
      {"just under 20 minutes", {session("a", now - 1'199'999)}, "a"},
      {"no user turn", {session("a", now - 5, 0)}, std::nullopt},
      {"the newest", {session("a", now - 50), nullptr, session("b", now - 10), session("c", now - 30)}, "b"},
      {"the last among equals", {session("a", now - 10), session("b", now - 10)}, "b"},
      {"dated in the future: never the candidate", {session("live", now - 60), session("future", now + 86'400'000)},
       "live"},
  };
  for (const auto& c : cases) {
    const ParsedSession* pick = autosave_candidate(c.sessions, now);
    EXPECT_EQ(pick ? std::optional<std::string>(pick->summary.id) : std::nullopt, c.pick) << c.name;
  }
}

// A watcher driven by hand: the scan, the clocks and the attention state are
// set by the test between passes, and everything sent is recorded.
class WatcherRun : public ::testing::Test {
 protected:
  void SetUp() override {
    attention_level().store(0);
    WatcherHooks h;
    h.emit = [this](std::string_view name, const Json& payload) {
      events.push_back({std::string(name), payload});
    };
    h.notify_tab = [this](int code) { tab_codes.push_back(code); };
    h.autosave = [this](const ParsedSession& s) -> std::optional<std::string> {
      handed.push_back(s.summary.id);
      if (writer_declines) return std::nullopt;
      if (held_until && wall < *held_until) return std::nullopt;
      return "/p/.zelto/HANDOFF.md";
    };
    h.autosave_waits = [this](const ParsedSession&) -> std::optional<std::int64_t> {
      if (held_until && wall < *held_until) return held_until;
      return std::nullopt;
    };
    h.scan = [this] {
      if (scan_throws) throw std::runtime_error("a folder vanished mid-scan");
      return entries;
    };
    h.parse = [this](const std::vector<ScanEntry>&) {
      if (parse_throws) throw std::runtime_error("a chat vanished while it was read");
      return sessions;
    };
    h.attention = [this] { return state; };
    h.now = [this] { return wall; };
    h.monotonic = [this] { return std::chrono::steady_clock::time_point(mono); };
    watcher.emplace(std::move(h));
  }

  // One pass after `gap` of both clocks.
  void pass_after(milliseconds gap) {
    mono += gap;
    wall += gap.count();
    watcher->pass();
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.first);
    return out;
  }

  std::optional<SessionsWatcher> watcher;
  std::vector<ScanEntry> entries;
  std::vector<ParsedSessionPtr> sessions;
  Json state = {{"level", "none"}};
  std::int64_t wall = 1'700'000'000'000;
  std::chrono::steady_clock::duration mono{};
  bool writer_declines = false;
  // The writer holds every version back until this wall time.
  std::optional<std::int64_t> held_until;
  // The scan, or the reading of the listed chats, throws.
  bool scan_throws = false;
  bool parse_throws = false;
  std::vector<std::pair<std::string, Json>> events;
  std::vector<int> tab_codes;
  std::vector<std::string> handed;
};

TEST_F(WatcherRun, ReportsChangesAtMostOnceIn15Seconds) {
  state = {{"id", "x"}, {"level", "live"}, {"limitPct", 0.0}, {"pct", 10.0}, {"title", "t"}};
  watcher->start();
  EXPECT_EQ(attention_level().load(), 1);  // set at start, not sent
  EXPECT_EQ(tab_codes, std::vector<int>{3});

  entries = {entry("a", wall - 100)};
  pass_after(0s);  // first pass: previous 0
  entries = {entry("a", wall)};
  pass_after(6s);  // changed, but only 6 s after start
  pass_after(6s);  // 12 s: still pending
  EXPECT_TRUE(events.empty());
  sessions = {session("claude-code|/p/s.jsonl", wall - 1000)};
  pass_after(6s);  // 18 s: reported although nothing moved since
  ASSERT_EQ(names(), (std::vector<std::string>{"sessions-changed", "autosaved"}));
  EXPECT_EQ(events[0].second, Json(wall - 18000));  // the newest listed time
  EXPECT_EQ(events[1].second, (Json{{"id", "claude-code|/p/s.jsonl"}, {"path", "/p/.zelto/HANDOFF.md"}, {"ts", wall}}));
  EXPECT_EQ(handed, std::vector<std::string>{"claude-code|/p/s.jsonl"});

  // Two writes within 10 s of that report give one more report, 15 s after it.
  entries = {entry("a", wall + 1)};
  pass_after(6s);
  entries = {entry("a", wall + 2)};
  pass_after(6s);
  EXPECT_EQ(events.size(), 2u);
  pass_after(3s);  // exactly 15 s after the report
  EXPECT_EQ(names(), (std::vector<std::string>{"sessions-changed", "autosaved", "sessions-changed", "autosaved"}));
}

TEST_F(WatcherRun, FutureFileDoesNotHideLaterChanges) {
  watcher->start();
  entries = {entry("a", wall - 5000), entry("future", wall + 10LL * 365 * 86'400'000)};
  pass_after(0s);
  pass_after(20s);
  EXPECT_TRUE(events.empty());
  entries[0].stamp.modified = wall;  // the live transcript is written to
  pass_after(6s);
  EXPECT_EQ(names(), std::vector<std::string>{"sessions-changed"});
  // With no live session, no hand-off: nothing handed, no "autosaved".
  EXPECT_TRUE(handed.empty());
}

// A home with no chats at start reports its first ones when they come.
TEST_F(WatcherRun, FirstChatsOfAnEmptyHomeAreReported) {
  watcher->start();
  pass_after(0s);   // first pass: nothing listed
  pass_after(20s);  // still nothing
  EXPECT_TRUE(events.empty());
  entries = {entry("first", wall)};
  pass_after(6s);
  EXPECT_EQ(names(), std::vector<std::string>{"sessions-changed"});
  pass_after(20s);  // the same signature again: no second report
  EXPECT_EQ(names(), std::vector<std::string>{"sessions-changed"});
}

// An older chat that leaves the list, then comes back with its old time, is
// reported both times, though the newest file never moved.
TEST_F(WatcherRun, OlderChatDeletedAndRestoredIsReported) {
  watcher->start();
  const ScanEntry newest = entry("/p/new.jsonl", wall - 5000);
  const ScanEntry older = entry("/p/old.jsonl", wall - 86'400'000);
  entries = {newest, older};
  pass_after(0s);
  entries = {newest};
  pass_after(20s);
  EXPECT_EQ(names(), std::vector<std::string>{"sessions-changed"});
  entries = {newest, older};
  pass_after(20s);
  EXPECT_EQ(names(), (std::vector<std::string>{"sessions-changed", "sessions-changed"}));
}

TEST_F(WatcherRun, DeclinedHandOffSendsNoEvent) {
  watcher->start();
  entries = {entry("a", wall - 5000)};
  pass_after(0s);
  entries = {entry("a", wall)};
  sessions = {session("s1", wall - 10), session("s2", wall - 10)};
  writer_declines = true;
  pass_after(20s);
  EXPECT_EQ(names(), std::vector<std::string>{"sessions-changed"});
  EXPECT_EQ(handed, std::vector<std::string>{"s2"});
}

// A change the writer held back is handed to it again when the hold ends,
// with no further change and no "sessions-changed"; a writer that names no
// hold is not asked again; the wait is kept on the steady clock.
TEST_F(WatcherRun, HeldBackChangeIsHandedAgainWhenTheHoldEnds) {
  const struct {
    const char* name;
    std::optional<std::int64_t> hold;  // after the report, ms
    std::int64_t wall_jump;            // the wall clock set so far after the report
    std::size_t handed;
  } cases[] = {
      {"held 40 s: handed again then", 40'000, 0, 2},
      {"not held: not asked again", std::nullopt, 0, 1},
      {"held 40 s, wall clock set back 5 min", 40'000, -300'000, 2},
  };
  for (const auto& c : cases) {
    SetUp();
    watcher->start();
    entries = {entry("a", wall - 5000)};
    pass_after(0s);
    entries = {entry("a", wall)};
    sessions = {session("claude-code|/p/s.jsonl", wall - 600'000)};
    held_until.reset();
    writer_declines = !c.hold;
    if (c.hold) held_until = wall + 20'000 + *c.hold;
    pass_after(20s);  // reported; the writer holds it back
    ASSERT_EQ(names(), std::vector<std::string>{"sessions-changed"}) << c.name;
    wall += c.wall_jump;
    if (held_until) *held_until += c.wall_jump;
    // Quiet passes as the thread makes them, for two minutes.
    for (milliseconds slept{0}; slept < 120s;) {
      const milliseconds wait = watcher->wait_before_next_pass();
      pass_after(wait);
      slept += wait;
      if (handed.size() == 2) {
        EXPECT_EQ(slept, milliseconds(*c.hold)) << c.name;
        break;
      }
    }
    for (int i = 0; i < 10; ++i) pass_after(6s);
    EXPECT_EQ(handed.size(), c.handed) << c.name;
    if (c.handed == 2) EXPECT_EQ(names(), (std::vector<std::string>{"sessions-changed", "autosaved"})) << c.name;
    events.clear();
    handed.clear();
  }
}

// A pass that throws (a folder vanishing mid-scan, a chat vanishing while it
// is read) is followed by the pass interval, as the thread's loop sleeps it,
// even when a held-back brief is due; that brief is handed to the writer at
// the first pass that goes through.
TEST_F(WatcherRun, FailedPassSleepsItsIntervalAndTheDueBriefWaitsForTheNext) {
  const struct {
    const char* name;
    bool in_parse;  // else in the scan
  } cases[] = {
      {"the scan throws", false},
      {"reading the listed chats throws", true},
  };
  for (const auto& c : cases) {
    SetUp();
    bool& fails = c.in_parse ? parse_throws : scan_throws;
    watcher->start();
    entries = {entry("a", wall - 5000)};
    pass_after(0s);
    entries = {entry("a", wall)};
    sessions = {session("claude-code|/p/s.jsonl", wall - 600'000)};
    held_until = wall + 20'000 + 40'000;
    pass_after(20s);  // reported; the writer holds it back 40 s
    ASSERT_EQ(handed.size(), 1u) << c.name;
    fails = true;
    // Two minutes of the thread's loop while every pass throws: the hold
    // ends on the way.
    std::vector<milliseconds> waits;
    milliseconds wait = watcher->wait_before_next_pass();
    for (milliseconds slept{0}; slept < 120s && waits.size() < 100; slept += wait) {
      mono += wait;
      wall += wait.count();
      try {
        watcher->pass();
      } catch (const std::runtime_error&) {
        wait = watcher->wait_before_next_pass();
        waits.push_back(wait);
        continue;
      }
      wait = watcher->wait_before_next_pass();
    }
    ASSERT_FALSE(waits.empty()) << c.name;
    EXPECT_EQ(waits, std::vector<milliseconds>(waits.size(), 6s)) << c.name;
    EXPECT_EQ(names(), std::vector<std::string>{"sessions-changed"}) << c.name;
    // The passes go through again: the brief that was due is handed over at
    // once, with no further change.
    fails = false;
    pass_after(wait);
    EXPECT_EQ(handed.size(), 2u) << c.name;
    EXPECT_EQ(names(), (std::vector<std::string>{"sessions-changed", "autosaved"})) << c.name;
    EXPECT_EQ(watcher->wait_before_next_pass(), 6s) << c.name;
    events.clear();
    handed.clear();
  }
}

TEST_F(WatcherRun, AttentionEventsOnChangeAndTabOnLevelChange) {
  watcher->start();
  tab_codes.clear();
  entries = {entry("a", wall - 5000)};
  // Nine quiet passes: the attention state is not looked at.
  state = {{"level", "ready"}};
  for (int i = 0; i < 9; ++i) pass_after(6s);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(attention_level().load(), 0);
  pass_after(6s);  // the 10th
  ASSERT_EQ(names(), std::vector<std::string>{"attention"});
  EXPECT_EQ(attention_level().load(), 4);
  EXPECT_EQ(tab_codes, std::vector<int>{3});
  // The same state again sends nothing.
  for (int i = 0; i < 10; ++i) pass_after(6s);
  EXPECT_EQ(events.size(), 1u);
  // A change in the percentage only: an event, no redraw.
  state = {{"id", "x"}, {"level", "low"}, {"limitPct", 0.0}, {"pct", 81.0}, {"title", "t"}};
  for (int i = 0; i < 10; ++i) pass_after(6s);
  state["pct"] = 82.0;
  for (int i = 0; i < 10; ++i) pass_after(6s);
  EXPECT_EQ(names(), (std::vector<std::string>{"attention", "attention", "attention"}));
  EXPECT_EQ(events.back().second["pct"], 82.0);
  EXPECT_EQ(tab_codes, (std::vector<int>{3, 3}));  // ready -> low only
  EXPECT_EQ(attention_level().load(), 2);
}

}  // namespace
}  // namespace zelto
