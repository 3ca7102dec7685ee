/*
 * Tests how attention_state_of picks one session from a list and grades it as none, live, low,
 * limit or ready. Each case is checked against the session's age, its limit and reset time, its
 * context use and its tool's usage row, all measured from one fixed clock. Further tests check
 * that usage_level turns a state's level into a number and that attention_settings reads the alert
 * settings, falling back to a default for any value of the wrong type. A last test runs the
 * attention_state command on a transcript written into a temporary home.
 */
#include <gtest/gtest.h>

#include "support/session_test_helpers.hpp"

#include <string>
#include <vector>

#include "command_call.hpp"
#include "home_fixture.hpp"
#include "lib/command.hpp"
#include "lib/commands.hpp"
#include "sessions/attention.hpp"
#include "sessions/catalogue.hpp"
#include "util/time.hpp"

namespace zelto {
namespace {

using testing::TempHome;

// A fixed clock in milliseconds, so every age and reset time below is exact rather than taken from
// the wall clock.
constexpr std::int64_t kNow = 1'740'787'200'000;
using test::kHour;
using test::kMin;

// Builds a summary that was last updated age ms before kNow, with id "source|/t/name":
// summary("a", 10) gives id "claude-code|/t/a" and updated kNow - 10. The 200,000-token default
// window lets a context count become a percentage.
SessionSummary summary(const std::string& name, std::int64_t age, std::string source = "claude-code") {
  SessionSummary s;
  s.id = source + "|/t/" + name;
  s.title = "Title " + name;
  s.source = std::move(source);
  s.updated = kNow - age;
  s.context_window = 200'000;
  return s;
}

// A resets value of nullopt stands for a limit with no known reset, which the state reports as
// resetsAt null.
SessionSummary with_limit(SessionSummary s, std::optional<std::int64_t> resets) {
  s.limit_hit = true;
  s.resets_at = resets;
  return s;
}

// A window of 0 is used by the "no context window" case, where pct stays 0 whatever the token
// count.
SessionSummary with_context(SessionSummary s, std::uint64_t tokens, std::uint64_t window = 200'000) {
  s.context_tokens = tokens;
  s.context_window = window;
  return s;
}

// The tool field is what a session's source is matched against, as the codex case shows: the
// claude-code row at 99 % is ignored.
UsageLimit usage(const std::string& tool, bool active, std::optional<double> pct) {
  UsageLimit r;
  r.tool = tool;
  r.active = active;
  r.used_pct = pct;
  return r;
}

// The cases fix the boundaries. A session is current only below 1,200,000 ms of age. A reset is
// still reported as ready 5 hours later but not 6 hours later. The level is low when the unrounded
// context percentage reaches warn_pct: 159,000 tokens is 79.5 %, shown as 80 but still live.
TEST(AttentionState, Levels) {
  const AttentionSettings defaults;
  // Aggregate order is warn_pct, then reset_reminder; the defaults are 80 and true.
  const AttentionSettings no_reminder{80.0, false};
  const AttentionSettings at_90_5{90.5, true};
  const std::vector<UsageLimit> none;

  const struct {
    std::string name;
    std::vector<SessionSummary> listed;
    AttentionSettings settings;
    std::vector<UsageLimit> rows;
    Json state;
  } cases[] = {
      {"nothing listed", {}, defaults, none, {{"level", "none"}}},
      {"updated 1,200,000 ms ago is not current", {summary("a", 1'200'000)}, defaults, none, {{"level", "none"}}},
      {"updated 1,199,999 ms ago is live",
       {summary("a", 1'199'999), summary("b", 10)},
       defaults,
       none,
       {{"id", "claude-code|/t/a"}, {"level", "live"}, {"limitPct", 0.0}, {"pct", 0.0}, {"title", "Title a"}}},
      {"at a limit that resets in 2 hours",
       {with_limit(summary("a", 5 * kMin), kNow + 2 * kHour)},
       defaults,
       none,
       {{"id", "claude-code|/t/a"}, {"level", "limit"}, {"resetsAt", kNow + 2 * kHour}, {"title", "Title a"}}},
      {"at a limit without a known reset",
       {with_limit(summary("a", 5 * kMin), std::nullopt)},
       defaults,
       none,
       {{"id", "claude-code|/t/a"}, {"level", "limit"}, {"resetsAt", nullptr}, {"title", "Title a"}}},
      {"an older session's limit reset 5 hours ago",
       {summary("a", 5 * kMin), with_limit(summary("b", 8 * kHour, "codex"), kNow - 5 * kHour)},
       defaults,
       none,
       {{"id", "codex|/t/b"}, {"level", "ready"}, {"resetsAt", kNow - 5 * kHour}, {"source", "codex"}, {"title", "Title b"}}},
      {"a reset 6 hours ago is over",
       {with_limit(summary("b", 8 * kHour), kNow - 6 * kHour)},
       defaults,
       none,
       {{"level", "none"}}},
      {"a reset with the reminder off",
       {with_limit(summary("b", 8 * kHour), kNow - 5 * kHour)},
       no_reminder,
       none,
       {{"level", "none"}}},
      {"a current session whose limit reset 10 minutes ago is ready",
       {with_limit(summary("a", 2 * kMin), kNow - 10 * kMin)},
       defaults,
       none,
       {{"id", "claude-code|/t/a"}, {"level", "ready"}, {"resetsAt", kNow - 10 * kMin}, {"source", "claude-code"},
        {"title", "Title a"}}},
      {"and live with the reminder off",
       {with_limit(summary("a", 2 * kMin), kNow - 10 * kMin)},
       no_reminder,
       none,
       {{"id", "claude-code|/t/a"}, {"level", "live"}, {"limitPct", 0.0}, {"pct", 0.0}, {"title", "Title a"}}},
      {"160,000 of 200,000 context tokens is low",
       {with_context(summary("a", 0), 160'000)},
       defaults,
       none,
       {{"id", "claude-code|/t/a"}, {"level", "low"}, {"limitPct", 0.0}, {"pct", 80.0}, {"title", "Title a"}}},
      {"159,000 is live, though 79.5 rounds to 80",
       {with_context(summary("a", 0), 159'000)},
       defaults,
       none,
       {{"id", "claude-code|/t/a"}, {"level", "live"}, {"limitPct", 0.0}, {"pct", 80.0}, {"title", "Title a"}}},
      {"a warning at 90.5 %",
       {with_context(summary("a", 0), 180'000)},
       at_90_5,
       none,
       {{"id", "claude-code|/t/a"}, {"level", "live"}, {"limitPct", 0.0}, {"pct", 90.0}, {"title", "Title a"}}},
      {"no context window",
       {with_context(summary("a", 0), 999'999, 0)},
       defaults,
       none,
       {{"id", "claude-code|/t/a"}, {"level", "live"}, {"limitPct", 0.0}, {"pct", 0.0}, {"title", "Title a"}}},
      {"a codex session whose assistant's row is active at 85 %",
       {summary("a", 0, "codex")},
       defaults,
       {usage("claude-code", true, 99.0), usage("codex", true, 85.0)},
       {{"id", "codex|/t/a"}, {"level", "low"}, {"limitPct", 85.0}, {"pct", 0.0}, {"title", "Title a"}}},
      {"an inactive row gives 0",
       {summary("a", 0, "codex")},
       defaults,
       {usage("codex", false, 85.0)},
       {{"id", "codex|/t/a"}, {"level", "live"}, {"limitPct", 0.0}, {"pct", 0.0}, {"title", "Title a"}}},
  };
  // Comparing dumps also checks number formatting, so limitPct and pct must come out as floating
  // 0.0 rather than integer 0.
  for (const auto& c : cases) {
    const Json got = attention_state_of(c.listed, kNow, c.settings, [&] { return c.rows; });
    EXPECT_EQ(got.dump(), c.state.dump()) << c.name;
  }
}

// Only the five level strings map to 1 through 4, with "none" giving 0. A state that is not an
// object, has no level, or has a non-string level also gives 0.
TEST(AttentionState, UsageLevel) {
  const struct {
    Json state;
    std::uint8_t level;
  } cases[] = {
      {{{"level", "none"}}, 0}, {{{"level", "live"}}, 1},  {{{"level", "low"}}, 2},
      {{{"level", "limit"}}, 3}, {{{"level", "ready"}}, 4}, {Json("ready"), 0},
      {Json::object(), 0},       {{{"level", 4}}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(usage_level(c.state), c.level) << c.state.dump();
}

// TempHome supplies the temporary home that settings() writes the settings document into and
// current_settings() reads it back from.
class AttentionSettingsTest : public TempHome {};

// Each field falls back to its default on its own. contextPct must be a number, so "90" gives 80.
// Only a boolean false turns the reminder off; 0, null and "false" all leave it on. Text that does
// not parse gives both defaults.
TEST_F(AttentionSettingsTest, ReadsTheAlertSettings) {
  const struct {
    std::optional<std::string> doc;
    double pct;
    bool reminder;
  } cases[] = {
      {std::nullopt, 80.0, true},
      {R"({"alerts":{"contextPct":"90","resetReminder":0}})", 80.0, true},
      {R"({"alerts":{"contextPct":90.5,"resetReminder":null}})", 90.5, true},
      {R"({"alerts":{"contextPct":70,"resetReminder":"false"}})", 70.0, true},
      {R"({"alerts":{"resetReminder":false}})", 80.0, false},
      {"not json", 80.0, true},
  };
  for (const auto& c : cases) {
    // The first case writes nothing, so it reads the defaults before any document exists; later
    // cases overwrite the one before.
    if (c.doc) settings(*c.doc);
    const AttentionSettings s = attention_settings(*current_settings());
    EXPECT_EQ(s.warn_pct, c.pct) << c.doc.value_or("(none)");
    EXPECT_EQ(s.reset_reminder, c.reminder) << c.doc.value_or("(none)");
  }
}

// The transcript has a user turn 60 s ago and an assistant reply 50 s ago whose input and output
// tokens add up to the context count.
TEST_F(AttentionSettingsTest, CommandAnswersTheLiveSession) {
  const std::int64_t now = now_ms();
  const std::string line =
      Json{{"type", "user"},
           {"cwd", "/w"},
           {"timestamp", *ms_to_rfc3339(now - 60'000)},
           {"message", {{"role", "user"}, {"content", "Refactor the parser please, keep the API the same"}}}}
          .dump() +
      "\n" +
      Json{{"type", "assistant"},
           {"timestamp", *ms_to_rfc3339(now - 50'000)},
           {"message",
            {{"id", "m1"},
             {"role", "assistant"},
             {"model", "claude-x"},
             {"content", Json::array({{{"type", "text"}, {"text", "On it."}}})},
             {"usage", {{"input_tokens", 170'000}, {"output_tokens", 1000}}}}}}
          .dump() +
      "\n";
  // The modification time is given in seconds, 30 s ago, which keeps the session well inside the
  // 20-minute current window.
  const fs::path file = write(home / ".claude/projects/p/live.jsonl", line, now / 1000 - 30);
  const Reply r = testing::call_session_command(catalogue, "attention_state");
  ASSERT_TRUE(r) << r.error();
  // 171,000 of a 200,000-token window; the only usage window is current but
  // has no typical total, so no usage percentage.
  const Json expected = {{"id", "claude-code|" + file.string()},
                         {"level", "low"},
                         {"limitPct", 0.0},
                         {"pct", 86.0},
                         {"title", "Refactor the parser please, keep the API the same"}};
  // 85.5 % is at or above the 80 % default, so the level is low, and pct is shown rounded as 86.
  // The title is the first user prompt.
  EXPECT_EQ(r->dump(), expected.dump());
}

}  // namespace
}  // namespace zelto
