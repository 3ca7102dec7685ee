/*
 * Tests the usage-limit estimates: how Claude Code usage samples group into five-hour windows, how
 * a Claude row and a Codex row are derived, what the usage_limits command answers over transcripts
 * written into a temporary home, and how the text of a limit notice yields a reset time. The
 * Claude tests build ParsedSession histories in memory with history_session and pass them as
 * pointers to usage_windows or claude_usage_row. The Codex tests feed SessionSummary values, some
 * read by read_codex, to codex_usage_row. Rows are compared through usage_limit_json, so every
 * field, optional ones included, must match. The ResetTime fixture pins TZ and puts it back
 * afterwards, because reset times are read in the local zone.
 */
#include <gtest/gtest.h>

#include "support/session_test_helpers.hpp"

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "command_call.hpp"
#include "home_fixture.hpp"
#include "lib/command.hpp"
#include "lib/commands.hpp"
#include "sessions/readers/codex.hpp"
#include "sessions/usage_limits.hpp"
#include "util/time.hpp"

namespace zelto {
namespace {

using testing::TempHome;

using test::kHour;
using test::kMin;
// 2025-03-01 00:00 UTC; times below are hours of that day.
constexpr std::int64_t kDay = 1'740'787'200'000;
// Turns fractional hours of kDay into epoch milliseconds, truncating toward zero: at(15.5) is kDay
// plus 15.5 times kHour. It is constexpr, so times built from it are fixed when the tests compile.
constexpr std::int64_t at(double hours) { return kDay + static_cast<std::int64_t>(hours * kHour); }

// A limit notice for history_session: `at` is when the notice came and `resets` the reset it
// named, if any.
struct Limit {
  std::int64_t at;
  std::optional<std::int64_t> resets;
  // Stored as limit_hit = !over, so a chat that carried on keeps limit_at and resets_at but
  // reports no hit.
  bool over = false;  // the chat carried on after it
};

// Builds a Claude Code session from usage samples, an optional limit and prompt times. With no
// limit, limit_hit, limit_at and resets_at keep the defaults of SessionSummary.
ParsedSession history_session(std::vector<UsageSample> samples, std::optional<Limit> limit = std::nullopt,
                              std::vector<std::int64_t> prompts = {}) {
  ParsedSession s;
  s.summary.source = "claude-code";
  s.usage_samples = std::move(samples);
  s.prompt_times = std::move(prompts);
  if (limit) {
    s.summary.limit_hit = !limit->over;
    s.summary.limit_at = limit->at;
    s.summary.resets_at = limit->resets;
  }
  return s;
}

// The pointers point into v, so v must outlive the result. Each call passes c.history, which lives
// for the whole loop step.
std::vector<const ParsedSession*> ptrs(const std::vector<ParsedSession>& v) {
  std::vector<const ParsedSession*> out;
  for (const auto& s : v) out.push_back(&s);
  return out;
}

// Base Claude row, with only tool and active set. Every other field keeps the default of
// UsageLimit, so each expected row names only the fields it changes.
UsageLimit claude_row(bool active) {
  UsageLimit r;
  r.tool = "claude-code";
  r.active = active;
  return r;
}

// Each case is a history, a clock and the exact windows expected, written as {start, end, token
// total, marked by a limit}. The first case shows that samples are sorted by time: at(10) opens
// 10–15, the sample one second before 15 adds 2 for a total of 3, and the one at 15 opens 15–20
// with 5.
TEST(UsageWindows, GroupMarkAndMove) {
  // Five below the largest time, so far and far - 1 are ordinary times while far - 1 plus five
  // hours overflows. The last case expects both the end and the token sum (5 plus the largest
  // uint64) to saturate rather than wrap.
  const std::int64_t far = std::numeric_limits<std::int64_t>::max() - 5;
  const struct {
    std::string name;
    std::vector<ParsedSession> history;
    std::int64_t now;
    std::vector<UsageWindow> windows;
  } cases[] = {
      {"a window opens at the first sample at or after the previous end",
       {history_session({{at(15), 5}, {at(10), 1}, {at(14) + 59 * kMin + 59'000, 2}})},
       at(20),
       {{at(10), at(15), 3, false}, {at(15), at(20), 5, false}}},
      {"samples older than 30 days are left out, exactly 30 days less 1 ms is kept",
       {history_session({{at(20) - 2'592'000'000, 7}, {at(20) - 2'591'999'999, 9}})},
       at(20),
       {{at(20) - 2'591'999'999, at(20) - 2'591'999'999 + 5 * kHour, 9, false}}},
      {"a limit 30 s after a window's end marks it",
       {history_session({{at(10), 1}}, Limit{at(15) + 30'000, std::nullopt})},
       at(20),
       {{at(10), at(15), 1, true}}},
      {"a limit 60 s after a window's end does not",
       {history_session({{at(10), 1}}, Limit{at(15) + 60'000, std::nullopt})},
       at(20),
       {{at(10), at(15), 1, false}}},
      {"a reset within 6 hours of the start moves the end",
       {history_session({{at(10), 1}}, Limit{at(12), at(15.5)})},
       at(20),
       {{at(10), at(15.5), 1, true}}},
      {"a reset more than 6 hours after the start does not",
       {history_session({{at(10), 1}}, Limit{at(12), at(16.5)})},
       at(20),
       {{at(10), at(15), 1, true}}},
      {"a reset not after the limit does not",
       {history_session({{at(10), 1}}, Limit{at(12), at(11)})},
       at(20),
       {{at(10), at(15), 1, true}}},
      {"a later session sees the moved end",
       {history_session({{at(10), 1}}, Limit{at(12), at(13)}),
        history_session({}, Limit{at(14), std::nullopt})},
       at(20),
       {{at(10), at(13), 1, true}}},
      {"a limit the chat carried on after still marks its window, and moves its end",
       {history_session({{at(10), 1}}, Limit{at(12), at(15.5), true})},
       at(20),
       {{at(10), at(15.5), 1, true}}},
      {"the first reply after a limit that is over opens a new window, ending the one that hit",
       {history_session({{at(10), 1}, {at(12), 0}, {at(12.5), 5}, {at(13), 2}}, Limit{at(12), at(15.5), true})},
       at(20),
       {{at(10), at(12.5), 1, true}, {at(12.5), at(17.5), 7, false}}},
      {"a limit in the window opened by a reply marks that window",
       {history_session({{at(10), 1}, {at(12.5), 5}}, Limit{at(12), std::nullopt, true}),
        history_session({{at(13), 2}}, Limit{at(14), std::nullopt})},
       at(20),
       {{at(10), at(12.5), 1, true}, {at(12.5), at(17.5), 7, true}}},
      {"a sample far in the future opens one window whose end saturates",
       {history_session({{far, std::numeric_limits<std::uint64_t>::max()}, {far - 1, 5}, {at(10), 1}})},
       at(20),
       {{at(10), at(15), 1, false}, {far - 1, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::uint64_t>::max(), false}}},
  };
  // Each case's name is streamed into the failure message, so a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(usage_windows(ptrs(c.history), c.now), c.windows) << c.name;
}

// Checks whole Claude rows: typical is the middle token total of earlier windows that hit a limit,
// and used_pct is the current window's total against it.
TEST(ClaudeUsageRow, ExactRows) {
  // Four earlier windows that hit a limit, with totals 100, 300, 200, 400.
  std::vector<ParsedSession> four;
  // Sorted these are 100, 200, 300, 400; the upper middle of four, index 2, is 300. The first
  // three sorted are 100, 200, 300, and their middle is 200.
  const std::uint64_t totals[] = {100, 300, 200, 400};
  for (int i = 0; i < 4; ++i) {
    // Session i has one sample at hour 6i and a limit one hour later, so each opens its own
    // five-hour window, marked by the limit.
    four.push_back(history_session({{at(i * 6), totals[i]}}, Limit{at(i * 6 + 1), std::nullopt}));
  }
  // Copies of the first three sessions, totals 100, 300 and 200, so the typical total is 200.
  std::vector<ParsedSession> three(four.begin(), four.begin() + 3);
  // Adds a current window from 30 to 35 holding one sample of the given tokens, with prompts at
  // 29, 30, 30.5 and 35. Prompts count only from the start up to, but not at, the end. When hit is
  // true, a limit at 31 marks the window.
  const auto with_current = [](std::vector<ParsedSession> h, std::uint64_t tokens, bool hit) {
    h.push_back(history_session({{at(30), tokens}}, hit ? std::optional<Limit>(Limit{at(31), std::nullopt}) : std::nullopt,
                                {at(29), at(30), at(30.5), at(35)}));
    return h;
  };

  UsageLimit typical300 = claude_row(false);
  typical300.typical = 300;
  UsageLimit typical200 = claude_row(false);
  typical200.typical = 200;

  UsageLimit at75 = claude_row(true);
  at75.window_start = at(30);
  at75.resets_at = at(35);
  at75.used_pct = 75.0;
  at75.tokens = 150;
  at75.messages = 2;  // 30:00 and 30:30; 29:00 is before, 35:00 at the end
  at75.typical = 200;
  UsageLimit at99 = at75;
  at99.used_pct = 99.0;
  at99.tokens = 260;
  UsageLimit at100 = at75;
  at100.used_pct = 100.0;
  at100.limited = true;
  UsageLimit no_typical = at75;
  no_typical.typical = std::nullopt;
  no_typical.used_pct = std::nullopt;

  // Stopped at 30:30 with 150 tokens; its reply at 31:00 (40 tokens) came
  // after the reset.
  const auto carried_on = [](std::vector<ParsedSession> h) {
    // The limit at 30.5 is over, so the reply at 31 ends the window 30–31 (150 tokens, marked) and
    // opens 31–36 with 40. The marked window joins the earlier ones: sorted 100, 150, 200, 300,
    // the upper middle is still 200.
    h.push_back(history_session({{at(30), 150}, {at(31), 40}}, Limit{at(30.5), std::nullopt, true},
                                {at(30), at(30.75)}));
    return h;
  };
  // With now at 32 the current window is 31–36: 40 of 200 is 20 %. Both prompts, at 30 and 30.75,
  // fall before 31, so messages is 0.
  UsageLimit after_limit = at75;
  after_limit.window_start = at(31);
  after_limit.resets_at = at(36);
  after_limit.used_pct = 20.0;
  after_limit.tokens = 40;
  after_limit.messages = 0;

  const struct {
    std::string name;
    std::vector<ParsedSession> history;
    std::int64_t now;
    std::optional<UsageLimit> row;
  } cases[] = {
      {"no samples, no row", {history_session({})}, at(20), std::nullopt},
      {"typical is the upper middle of four, none current", four, at(40), typical300},
      {"typical is the middle of three", three, at(40), typical200},
      {"75 % of the typical total", with_current(three, 150, false), at(32), at75},
      {"capped at 99 % without a limit", with_current(three, 260, false), at(32), at99},
      {"a current window that hit shows 100 %", with_current(three, 150, true), at(32), at100},
      {"no hit window before: no typical, no percentage", with_current({}, 150, false), at(32), no_typical},
      {"the last window has ended: inactive, typical kept", with_current(three, 150, false), at(35), typical200},
      {"a current window whose limit the chat carried on after", carried_on(three), at(32), after_limit},
  };
  // ASSERT stops at the first case whose presence of a row differs, so *row is only read when a
  // row is expected.
  for (const auto& c : cases) {
    const auto row = claude_usage_row(ptrs(c.history), c.now);
    ASSERT_EQ(row.has_value(), c.row.has_value()) << c.name;
    if (row) {
      EXPECT_EQ(usage_limit_json(*row), usage_limit_json(*c.row)) << c.name;
    }
  }
  // A typical total of 0 gives 99 %.
  std::vector<ParsedSession> zero{history_session({{at(0), 0}}, Limit{at(1), std::nullopt})};
  // Adds a five-token current window to a history whose one marked window totals 0. Dividing by a
  // typical of 0 still gives the 99 % cap, not infinity.
  const auto row = claude_usage_row(ptrs(with_current(zero, 5, false)), at(32));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->used_pct, 99.0);
}

// Codex rows come from listed summaries. Only those with source codex and a rate percentage count,
// and among them the newest updated wins.
TEST(CodexUsageRow, ExactRows) {
  const auto codex = [](std::int64_t updated, double pct, std::optional<std::uint64_t> window,
                        std::optional<std::int64_t> resets) {
    SessionSummary s;
    s.source = "codex";
    s.updated = updated;
    s.rate_used_pct = pct;
    s.rate_window_min = window;
    s.rate_resets_at = resets;
    return s;
  };
  // Reset at 14 with a 300-minute window, so window_start is 14 minus five hours, at(9).
  SessionSummary limited = codex(5, 84.5, 300, at(14));
  limited.limit_hit = true;
  limited.weekly_pct = 12.5;
  // Its weekly reset at 11 has passed at now = 12, so the expected row drops weekly_pct but keeps
  // weekly_resets_at.
  SessionSummary weekly_over = codex(5, 84.5, 300, at(14));
  weekly_over.weekly_pct = 12.5;
  weekly_over.weekly_resets_at = at(11);
  // Newest by updated, but not from codex, so it is never picked.
  SessionSummary claude = codex(9, 1, 300, at(14));
  claude.source = "claude-code";
  // A codex summary with no rate percentage, so it is skipped like the Claude one.
  SessionSummary no_pct = codex(9, 1, 300, at(14));
  no_pct.rate_used_pct = std::nullopt;

  // Base Codex row: exact, with the given window minutes and 0 % used. Cases whose window has
  // reset keep these values.
  const auto row = [](bool active, std::uint64_t window_min) {
    UsageLimit r;
    r.tool = "codex";
    r.exact = true;
    r.active = active;
    r.window_min = window_min;
    r.used_pct = 0.0;
    return r;
  };
  // 84.5 % rounds to 85 and the weekly 12.5 % to 13, both away from zero. limit_hit on the summary
  // makes the row limited.
  UsageLimit active = row(true, 300);
  active.window_start = at(9);
  active.resets_at = at(14);
  active.used_pct = 85.0;  // 84.5 rounded away from zero
  active.limited = true;
  active.weekly_pct = 13.0;
  // Without window minutes the row still reports 300 but has no window_start, since no start can
  // be derived. 42.4 rounds to 42.
  UsageLimit no_window = row(true, 300);
  no_window.resets_at = at(14);
  no_window.used_pct = 42.0;
  // At now = at(14), exactly the reset, the row is inactive with 0 %, no start, no reset and not
  // limited. The weekly figure stays because no weekly reset is given.
  UsageLimit passed = row(false, 300);
  passed.weekly_pct = 13.0;
  // Not limited, because weekly_over never sets limit_hit.
  UsageLimit weekly_gone = row(true, 300);
  weekly_gone.window_start = at(9);
  weekly_gone.resets_at = at(14);
  weekly_gone.used_pct = 85.0;
  weekly_gone.weekly_resets_at = at(11);
  // Window minutes of the largest uint64 turn into milliseconds capped at the largest int64, so
  // the start is the reset minus that cap.
  UsageLimit huge = row(true, std::numeric_limits<std::uint64_t>::max());
  // The minutes in milliseconds saturate at the largest time.
  huge.window_start = at(14) - std::numeric_limits<std::int64_t>::max();
  huge.resets_at = at(14);
  huge.used_pct = 42.0;

  const struct {
    std::string name;
    std::vector<SessionSummary> listed;
    std::int64_t now;
    std::optional<UsageLimit> row;
  } cases[] = {
      {"no codex session with rate figures", {claude, no_pct}, at(12), std::nullopt},
      {"active, limited, weekly still ahead", {claude, limited}, at(12), active},
      {"no window minutes: 300 and no start", {codex(1, 42.4, std::nullopt, at(14))}, at(12), no_window},
      {"reset passed: inactive, 0 %, not limited", {limited}, at(14), passed},
      {"weekly reset passed", {weekly_over}, at(12), weekly_gone},
      {"the newest wins, the last among equals",
       {codex(7, 10, 300, at(14)), codex(3, 20, 300, at(14)), codex(7, 42, std::nullopt, at(14))}, at(12), no_window},
      {"minutes beyond any time saturate", {codex(1, 42, std::numeric_limits<std::uint64_t>::max(), at(14))}, at(12), huge},
  };
  // codex_usage_row takes the summaries directly, not pointers like the Claude functions.
  for (const auto& c : cases) {
    const auto got = codex_usage_row(c.listed, c.now);
    ASSERT_EQ(got.has_value(), c.row.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(usage_limit_json(*got), usage_limit_json(*c.row)) << c.name;
    }
  }
}

// A Codex chat that stopped at 100 % and then carried on (a request and its
// answer, no new count): the stop is over, and the figures of the window it
// used up no longer stand for the current one.
TEST(CodexUsageRow, AnAnswerAfterTheStopEndsIt) {
  // Builds one Codex transcript line, newline included, from a timestamp, a record type and a JSON
  // payload.
  const auto line = [](const std::string& ts, const std::string& type, const std::string& payload) {
    return R"({"timestamp":")" + ts + R"(","type":")" + type + R"(","payload":)" + payload + "}\n";
  };
  // A session meta, a prompt, then a token count at 100 % primary use that names the primary limit
  // as reached.
  const std::string stop =
      line("2025-05-01T10:00:00Z", "session_meta", R"({"id":"r9","cwd":"/w/export"})") +
      line("2025-05-01T10:00:01Z", "response_item", R"({"type":"message","role":"user","content":[{"type":"input_text","text":"Add the CSV export"}]})") +
      line("2025-05-01T10:00:05Z", "event_msg", R"({"type":"token_count","info":{"last_token_usage":{"total_tokens":9100},"model_context_window":272000},"rate_limits":{"primary":{"used_percent":100.0,"window_minutes":300,"resets_at":1746111600},"secondary":{"used_percent":41.0,"window_minutes":10080,"resets_at":1746600000},"rate_limit_reached_type":"primary"}})");
  // An hour later the chat goes on: a prompt and an answer, with no new token count after them.
  const std::string went_on =
      line("2025-05-01T11:05:00Z", "response_item", R"({"type":"message","role":"user","content":[{"type":"input_text","text":"Go on with the export"}]})") +
      line("2025-05-01T11:05:00Z", "event_msg", R"({"type":"user_message","message":"Go on with the export","images":[]})") +
      line("2025-05-01T11:05:30Z", "response_item", R"({"type":"message","role":"assistant","content":[{"type":"output_text","text":"Done: the export quotes every field."}]})") +
      line("2025-05-01T11:05:30Z", "event_msg", R"({"type":"agent_message","message":"Done: the export quotes every field."})");
  const std::int64_t now = 1746097560000;  // 2025-05-01T11:06:00Z, before the stop's reset at 15:00
  // Reads a transcript as Codex, marks it updated 30 s before now and asks for the row, so the
  // summary counts as the newest Codex session.
  const auto row_of = [&](const std::string& text) {
    SessionSummary s = read_codex(text).summary;
    s.source = "codex";
    s.updated = now - 30'000;
    return codex_usage_row({s}, now);
  };
  // The stop alone leaves an active, limited row at 100 %.
  const auto stopped = row_of(stop);
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(stopped->active);
  EXPECT_TRUE(stopped->limited);
  EXPECT_EQ(stopped->used_pct, 100.0);
  // A count at 100 % that does not name the limit reached is the same stop.
  std::string unnamed = stop;
  const std::string named = R"(,"rate_limit_reached_type":"primary")";
  unnamed.replace(unnamed.find(named), named.size(), "");
  const auto unnamed_row = row_of(unnamed);
  ASSERT_TRUE(unnamed_row);
  EXPECT_TRUE(unnamed_row->limited);

  // The answer after the stop ends it: the row is no longer limited or active, and the old reset
  // is dropped. The dump of the row is streamed into the message to show what was read instead.
  const auto after = row_of(stop + went_on);
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->limited);
  EXPECT_FALSE(after->active) << usage_limit_json(*after).dump();
  EXPECT_EQ(after->resets_at, std::nullopt);
}

// The command over real transcripts, with times around the real clock.
class UsageCommand : public TempHome {};

// Dereferences without a check, so it expects every time the tests pass to format.
std::string rfc(std::int64_t ms) { return *ms_to_rfc3339(ms); }

// An assistant message with a usage block. Replies with the same id count once, so callers pick
// ids to show that.
std::string usage_line(const std::string& id, std::int64_t ms, int input, int output) {
  return Json{{"type", "assistant"},
              {"timestamp", rfc(ms)},
              {"message",
               {{"id", id},
                {"role", "assistant"},
                {"model", "claude-x"},
                {"content", Json::array({{{"type", "text"}, {"text", "working on it"}}})},
                {"usage", {{"input_tokens", input}, {"output_tokens", output}}}}}}
             .dump() +
         "\n";
}

// A user prompt line with a cwd, which Claude transcripts carry.
std::string prompt_line(std::int64_t ms, const std::string& text) {
  return Json{{"type", "user"}, {"cwd", "/w"}, {"timestamp", rfc(ms)}, {"message", {{"role", "user"}, {"content", text}}}}
             .dump() +
         "\n";
}

// Claude Code's own notice: a synthetic message marked as an API error.
std::string limit_line(std::int64_t ms, std::int64_t reset_s) {
  // The reset is in epoch seconds after the '|', the form limit_reset_time reads as seconds.
  return Json{{"type", "assistant"},
              {"isApiErrorMessage", true},
              {"timestamp", rfc(ms)},
              {"message",
               {{"role", "assistant"},
                {"model", "<synthetic>"},
                {"content", Json::array({{{"type", "text"},
                                          {"text", "Claude AI usage limit reached|" + std::to_string(reset_s)}}})},
                {"usage", {{"input_tokens", 0}, {"output_tokens", 0}}}}}}
             .dump() +
         "\n";
}

// Two earlier sessions give marked windows of 600 + 400 = 1000 and 1000 + 2000 = 3000 tokens. The
// current window holds 1000 + 400 + 100 = 1500 with two prompts. A month-old file and a Codex
// rollout complete the home.
TEST_F(UsageCommand, AnswersBothRowsFromTranscripts) {
  const std::int64_t now = now_ms();
  const std::int64_t day = 24 * kHour;
  // Two earlier sessions stopped at the limit: windows of 1000 and 3000 tokens.
  const auto mtime = [&](std::int64_t ms) { return ms / 1000; };
  write(home / ".claude/projects/p/a.jsonl",
        prompt_line(now - 3 * day, "first") + usage_line("m1", now - 3 * day, 600, 400) +
            limit_line(now - 3 * day + kHour, (now - 3 * day + 2 * kHour) / 1000),
        mtime(now - 3 * day + kHour));
  // The second m2 line adds nothing, otherwise the window would total 3010 and not 3000.
  write(home / ".claude/projects/p/b.jsonl",
        prompt_line(now - 2 * day, "second") + usage_line("m2", now - 2 * day, 1000, 2000) +
            usage_line("m2", now - 2 * day + 1000, 5, 5) +  // the same message id counts once
            limit_line(now - 2 * day + kHour, (now - 2 * day + 3 * kHour) / 1000),
        mtime(now - 2 * day + kHour));
  // The current window: 1500 tokens so far, two prompts.
  write(home / ".claude/projects/q/c.jsonl",
        prompt_line(now - kHour, "third") + usage_line("m3", now - kHour, 1000, 0) + prompt_line(now - 30 * kMin, "more") +
            usage_line("m4", now - 30 * kMin, 400, 100),
        mtime(now - 30 * kMin));
  // A transcript last written 31 days ago is not read at all.
  write(home / ".claude/projects/q/old.jsonl",
        prompt_line(now - 31 * day, "old") + usage_line("m5", now - 60 * kMin, 99999, 0), mtime(now - 31 * day));
  // Codex: rate figures reported by the assistant.
  const std::int64_t reset_s = (now + 2 * kHour) / 1000;
  write(home / ".codex/sessions/2025/03/01/rollout-x.jsonl",
        R"({"timestamp":"2025-03-01T10:00:00Z","type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"codex prompt"}]}})"
        "\n"
        R"({"timestamp":"2025-03-01T10:00:01Z","type":"event_msg","payload":{"type":"token_count","rate_limits":{"primary":{"used_percent":61.5,"window_minutes":300,"resets_at":)" +
            std::to_string(reset_s) +
            R"(},"secondary":{"used_percent":20.2,"resets_at":)" + std::to_string(reset_s + 86400) +
            R"(},"rate_limit_reached_type":null}}})" "\n",
        mtime(now - 5 * kMin));

  // Runs the command as the catalogue would and asks for its reply as JSON.
  const Reply r = testing::call_session_command(catalogue, "usage_limits");
  ASSERT_TRUE(r) << r.error();
  // The Claude row's window starts at the first reply an hour ago and ends five hours later.
  // Codex's 61.5 % shows as 62 and its weekly 20.2 % as 20. Its start is the reset less 300
  // minutes, with no token or message counts.
  const Json expected = Json::array({
      {{"tool", "claude-code"},
       {"window_min", 300},
       {"exact", false},
       {"active", true},
       {"window_start", now - kHour},
       {"resets_at", now - kHour + 5 * kHour},
       {"used_pct", 50.0},  // 1500 of the upper middle of 1000 and 3000
       {"tokens", 1500},
       {"messages", 2},
       {"typical", 3000},
       {"limited", false},
       {"weekly_pct", nullptr},
       {"weekly_resets_at", nullptr}},
      {{"tool", "codex"},
       {"window_min", 300},
       {"exact", true},
       {"active", true},
       {"window_start", reset_s * 1000 - 300 * kMin},
       {"resets_at", reset_s * 1000},
       {"used_pct", 62.0},
       {"tokens", 0},
       {"messages", 0},
       {"typical", nullptr},
       {"limited", false},
       {"weekly_pct", 20.0},
       {"weekly_resets_at", (reset_s + 86400) * 1000}},
  });
  // Compares the whole array, Claude row first, and prints it indented on failure.
  EXPECT_EQ(*r, expected) << r->dump(1);
}

// A limit stays in the estimate however long its chat went on after it:
// its window's total is the typical one. A model's reply that talks about
// rate limits marks no window.
TEST_F(UsageCommand, ALimitLongAgoInItsChatStillMarksItsWindow) {
  // Both chats sit two days back, so no window is current and the row carries only the typical
  // total.
  const std::int64_t now = now_ms();
  const std::int64_t start = now - 2 * 24 * kHour;
  // The window marked by the limit holds only m1's 100 + 10 = 110 tokens. The prompt three hours
  // later comes after the reset.
  std::string chat = prompt_line(start, "Add the refund endpoint") + usage_line("m1", start, 100, 10) +
                     limit_line(start + kHour, (start + 2 * kHour) / 1000) +
                     prompt_line(start + 3 * kHour, "The limit reset: go on");
  // Eight replies of 10 tokens each after the reset go into a later window and must not change the
  // typical 110.
  for (int i = 0; i < 8; ++i) chat += usage_line("n" + std::to_string(i), start + 3 * kHour + (i + 1) * 1000, 5, 5);
  write(home / ".claude/projects/p/a.jsonl", chat, (start + 3 * kHour + 9000) / 1000);
  // An ordinary reply whose text talks about rate limits and quotas. It lacks isApiErrorMessage,
  // so it must not count as a limit notice or add a marked window.
  const std::string talk =
      Json{{"type", "assistant"},
           {"timestamp", rfc(start + 25 * kHour)},
           {"message",
            {{"id", "t1"},
             {"role", "assistant"},
             {"model", "claude-x"},
             {"content", Json::array({{{"type", "text"},
                                       {"text", "Add a rate limit middleware: 5 tries a minute per IP, and return 429 when the quota is used up"}}})},
             {"usage", {{"input_tokens", 4000}, {"output_tokens", 0}}}}}}
          .dump() +
      "\n";
  // If this chat counted as marked, its 4000 tokens would join 110 and the upper middle of the two
  // would be 4000.
  write(home / ".claude/projects/p/b.jsonl", prompt_line(start + 25 * kHour, "Protect the login route") + talk,
        (start + 26 * kHour) / 1000);

  const Reply r = testing::call_session_command(catalogue, "usage_limits");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 1u) << r->dump(1);
  // One row, Claude's, since no Codex transcript was written.
  EXPECT_EQ((*r)[0]["typical"], 110) << r->dump(1);
}

// Pins the local zone to Europe/Berlin for each test, since limit_reset_time reads times without a
// zone in it.
class ResetTime : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps any existing TZ so TearDown can put it back. If TZ was unset, saved_ stays empty and
    // TearDown unsets it.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
  }
  // tzset after changing TZ makes the C library reload the zone. Without it, later tests would
  // read times in whatever zone was loaded last.
  void TearDown() override {
    if (saved_) ::setenv("TZ", saved_->c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
  }
  // The TZ value from before the test, or empty when none was set.
  std::optional<std::string> saved_;
};

// Each case is a notice text, the notice's time and the reset expected, or none. A '|' followed by
// a number is an epoch time, in seconds or, if that large, in milliseconds. Otherwise a clock time
// after 'resets' is read in the local zone or a named one.
TEST_F(ResetTime, Table) {
  // "resets 3pm" against this notice gives 1736949600000, 17,100,000 ms or 4 h 45 min later: 15:00
  // the same day.
  const std::int64_t at1015 = 1736932500000;  // 2025-01-15 10:15 in Berlin
  const std::int64_t before2023 = 1699990000000;  // 2023-11-14, hours before the resets named
  const struct {
    const char* text;
    std::int64_t limit_at;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {"limit | 1700000000", before2023, 1700000000000},
      {"limit|1700000000123 ", before2023, 1700000000123},
      {"limit | -9200000000000000000", at1015, std::nullopt},  // seconds too large for ms
      {"limit | +1700000000", before2023, 1700000000000},
      // A reset before the notice, or before the year 2000, is none.
      {"Claude AI usage limit reached|1700000000", at1015, std::nullopt},
      {"Claude AI usage limit reached|-5", at1015, std::nullopt},
      {"Claude AI usage limit reached|-5", 0, std::nullopt},
      {"limit | +-1700000000", at1015, std::nullopt},
      {"limit | 99999999999999999999", at1015, std::nullopt},  // past 64 bits
      {"limit | 1700000000s", at1015, std::nullopt},
      {"limit | ", at1015, std::nullopt},
      {"resets 99999999999:00pm", at1015, std::nullopt},  // an hour past 32 bits
      {"limit | soon, resets 3pm", at1015, 1736949600000},
      {"Your limit resets 3pm", at1015, 1736949600000},
      {"Your limit resets 3 PM", 1736953200000 /* 16:00 */, 1737036000000},
      {"resets 12am", at1015, 1736982000000},
      {"resets at 7:30", at1015, 1737009000000},
      {"resets at 7:30", at1015 + 250, 1737009000250},  // keeps the fraction of a second
      // A notice at either end of 64-bit time names no day to reset on.
      {"resets at 7:30", std::numeric_limits<std::int64_t>::min(), std::nullopt},
      {"resets at 7:30", std::numeric_limits<std::int64_t>::max(), std::nullopt},
      {"resets dec 19, 5pm (America/New_York)", std::numeric_limits<std::int64_t>::max(), std::nullopt},
      {"resets at 123", at1015, std::nullopt},
      {"resets 25:00", at1015, std::nullopt},
      {"resets 10:75", at1015, std::nullopt},
      {"limit reached", at1015, std::nullopt},
      {"reset soon", at1015, std::nullopt},
      // A time the clock skips that day is the next day's; of a time shown
      // twice, the first after the notice.
      {"resets 2:30am", 1743292800000 /* 2025-03-30 01:00, clocks jump 2→3 */, 1743381000000 /* 03-31 02:30 */},
      {"resets 2:30am", 1761431400000 /* 2025-10-26 00:30, 2:30 happens twice */, 1761438600000 /* the first */},
      {"resets 11pm", 1751356800000 /* 2025-07-01 10:00 summer time */, 1751403600000},
      // A date before the time is that day, the next one on or after the
      // notice's day; a zone in parentheses is the zone the time is in.
      {"You've hit your weekly limit \u00b7 resets Jul 31, 2am (UTC)", 1753738200000 /* 2025-07-28 21:30Z */,
       1753927200000 /* 2025-07-31 02:00Z */},
      {"You've hit your weekly limit \u00b7 resets Sep 15 at 7pm", 1757799000000 /* 2025-09-13 23:30 */,
       1757955600000 /* 2025-09-15 19:00 */},
      {"You've hit your session limit \u00b7 resets 8:30pm (Asia/Tokyo)", 1757757600000 /* 19:00 in Tokyo */,
       1757763000000 /* 20:30 that day in Tokyo */},
      {"You've hit your session limit \u00b7 resets 8:30pm (Asia/Tokyo)", 1757764800000 /* 21:00 in Tokyo */,
       1757849400000 /* 20:30 the next day in Tokyo */},
      {"Weekly limit reached \u00b7 resets 10am (Asia/Seoul) \u00b7 /upgrade to Max or turn on /extra-usage",
       1765897200000 /* 2025-12-16 16:00, past midnight in Seoul */, 1765933200000 /* 2025-12-17 10:00 in Seoul */},
      {"You've hit your limit \u00b7 resets 11pm (America/Anchorage)", 1765922400000 /* 2025-12-16 23:00 */,
       1765958400000 /* 23:00 that day in Anchorage */},
      {"resets Dec 19, 5pm", 1765918800000 /* 2025-12-16 22:00 */, 1766160000000},
      {"resets January 2 at 9:00am", 1767096000000 /* 2025-12-30 */, 1767340800000 /* 2026-01-02 09:00 */},
      {"resets Dec 16, 5pm", 1765915200000 /* 2025-12-16 21:00: that day's 5pm has passed */, std::nullopt},
      {"resets Feb 29, 1am", 1803124800000 /* 2027-02-20 */, 1835395200000 /* 2028-02-29 01:00 */},
      {"resets Apr 31, 2am", at1015, std::nullopt},
      {"resets Jul 31", at1015, std::nullopt},
      {"resets Jul 32, 2am", at1015, std::nullopt},
      // A zone the database does not know: local time, as without a zone.
      {"resets 10am (Mars/Olympus)", 1765897200000, 1765962000000 /* 2025-12-17 10:00 */},
      {"resets 2:30am (America/New_York)", 1741496400000 /* 2025-03-09, clocks jump 2\u21923 there */,
       1741588200000 /* 2025-03-10 02:30 there */},
  };
  // limit_reset_time returns an optional millisecond time, so a case expecting none compares equal
  // to std::nullopt.
  for (const auto& c : cases) EXPECT_EQ(limit_reset_time(c.text, c.limit_at), c.expected) << c.text;
}

// Across a clock change the reset is the next moment after the notice whose
// clock shows the named time, with a zone named and without one (the
// computer's zone): never a moment before the notice, none only when no
// such moment comes. Ordinary nights beside them keep their readings.
TEST_F(ResetTime, TheNextMomentThatShowsTheTimeAcrossClockChanges) {
  // Parses an RFC 3339 time with its offset and dereferences it unchecked, so each literal in the
  // table must parse.
  const auto ms = [](const char* rfc) { return *rfc3339_to_ms(std::string_view(rfc)); };
  const struct {
    const char* local_zone;
    const char* text;
    const char* notice;
    const char* reset;
  } cases[] = {
      // Berlin's clocks go back at 3:00 on 2025-10-26: midnight that day
      // was 25 hours before the next.
      {"Europe/Berlin", "You've hit your limit \u00b7 resets 12am", "2025-10-26T23:30:00+01:00", "2025-10-27T00:00:00+01:00"},
      {"Europe/Berlin", "You've hit your limit \u00b7 resets 12am", "2025-10-25T23:30:00+02:00", "2025-10-26T00:00:00+02:00"},
      // ... and go forward at 2:00 on 2025-03-30: 23 hours to the next.
      {"Europe/Berlin", "You've hit your limit \u00b7 resets 12am", "2025-03-30T23:30:00+02:00", "2025-03-31T00:00:00+02:00"},
      {"Europe/Berlin", "You've hit your limit \u00b7 resets 12am", "2025-03-29T23:30:00+01:00", "2025-03-30T00:00:00+01:00"},
      // New York's clocks skip 2:00 to 3:00 on 2026-03-08.
      {"Europe/Berlin", "You've hit your limit \u00b7 resets 2:30am (America/New_York)", "2026-03-08T04:00:00-04:00",
       "2026-03-09T02:30:00-04:00"},
      {"America/New_York", "You've hit your limit \u00b7 resets 2:30am (America/New_York)", "2026-03-08T04:00:00-04:00",
       "2026-03-09T02:30:00-04:00"},
      {"America/New_York", "You've hit your limit \u00b7 resets 2:30am", "2026-03-08T04:00:00-04:00", "2026-03-09T02:30:00-04:00"},
      {"America/New_York", "You've hit your limit \u00b7 resets 2:30am", "2026-03-07T04:00:00-05:00", "2026-03-09T02:30:00-04:00"},
      {"America/New_York", "You've hit your limit \u00b7 resets 3:30am", "2026-03-08T01:00:00-05:00", "2026-03-08T03:30:00-04:00"},
      // ... and go back from 2:00 to 1:00 on 2026-11-01: 1:30 is shown twice.
      {"Europe/Berlin", "You've hit your limit \u00b7 resets 1:30am (America/New_York)", "2026-11-01T01:15:00-04:00",
       "2026-11-01T01:30:00-04:00"},
      {"Europe/Berlin", "You've hit your limit \u00b7 resets 1:30am (America/New_York)", "2026-11-01T01:45:00-04:00",
       "2026-11-01T01:30:00-05:00"},
      {"Europe/Berlin", "You've hit your limit \u00b7 resets 1:30am (America/New_York)", "2026-11-01T01:45:00-05:00",
       "2026-11-02T01:30:00-05:00"},
      {"America/New_York", "You've hit your limit \u00b7 resets 1:30am", "2026-11-01T01:15:00-04:00", "2026-11-01T01:30:00-04:00"},
      {"America/New_York", "You've hit your limit \u00b7 resets 1:30am", "2026-11-01T01:45:00-04:00", "2026-11-01T01:30:00-05:00"},
      {"America/New_York", "You've hit your limit \u00b7 resets 1:30am", "2026-11-01T01:45:00-05:00", "2026-11-02T01:30:00-05:00"},
      // A date names its day: a time shown twice that day is the first
      // after the notice.
      {"America/New_York", "You've hit your weekly limit \u00b7 resets Nov 1, 1:30am (America/New_York)",
       "2026-11-01T01:45:00-04:00", "2026-11-01T01:30:00-05:00"},
  };
  // Switches the local zone per case. The fixture's TearDown still restores the TZ from before the
  // test.
  for (const auto& c : cases) {
    ::setenv("TZ", c.local_zone, 1);
    ::tzset();
    EXPECT_EQ(limit_reset_time(c.text, ms(c.notice)), ms(c.reset)) << c.text << " at " << c.notice << " in " << c.local_zone;
  }
  // A dated time the clock skips on that day has no moment.
  ::setenv("TZ", "America/New_York", 1);
  ::tzset();
  // Unlike an undated time, which moves to the next day that shows it, a dated time skipped on its
  // day has no reset.
  EXPECT_EQ(limit_reset_time("resets Mar 8, 2:30am", ms("2026-03-07T12:00:00-05:00")), std::nullopt);
}

}  // namespace
}  // namespace zelto
