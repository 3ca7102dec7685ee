/*
 * These tests check read_codex and CodexReader, which turn Codex session logs (JSON lines, each
 * with a timestamp, a type and a payload) into a list of events and a session summary. Each input
 * is built with the line helper. A table of cases compares the events as JSON. The other tests
 * check the summary: working folder, branch, model, token counts, rate-limit windows, and when a
 * usage limit starts and ends. They also cover the scaling of reset times, numbers too big for 64
 * bits, feeding the reader in pieces, and the cap on events from one line.
 */
#include <gtest/gtest.h>

#include "sessions/readers/readers.hpp"


#include <string>
#include <vector>

#include "sessions/readers/codex.hpp"
#include "sessions/readers/lines_reader.hpp"

namespace zelto {
namespace {

// Builds one log line with the payload spliced in raw, so the payload must already be valid JSON
// text. The trailing newline lets several calls be concatenated into a multi-line log. The default
// time matches kT, so events from default lines carry that "ts".
std::string line(const std::string& type, const std::string& payload,
                 const std::string& ts = "2025-05-01T10:00:00Z") {
  // For example, line("event_msg", "{}") gives
  // {"timestamp":"2025-05-01T10:00:00Z","type":"event_msg","payload":{}} followed by a newline.
  return R"({"timestamp":")" + ts + R"(","type":")" + type + R"(","payload":)" + payload + "}\n";
}

// One table row: a readable name, the raw log text given to read_codex, and the events it must
// produce.
struct EventCase {
  const char* name;
  std::string text;
  std::string expected;  // the events as JSON
};

// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

class CodexEvents : public ::testing::TestWithParam<EventCase> {};

// Parses the whole text at once and compares events_json of the events with the expected JSON
// parsed into the same Json type. The case name is streamed for the failure message.
TEST_P(CodexEvents, GivesTheseEvents) {
  const auto& c = GetParam();
  const ParsedSession s = read_codex(c.text);
  EXPECT_EQ(events_json(s.events), Json::parse(c.expected)) << c.name;
}

// Opens a user message payload; each case appends its content items and must close the array and
// object with "]}".
const std::string kUser = R"({"type":"message","role":"user","content":[)";
const std::string kAsst = R"({"type":"message","role":"assistant","content":[)";
// The timestamp field every expected event carries when its line uses line()'s default time.
const std::string kT = R"("ts":"2025-05-01T10:00:00Z")";

// Notes on the table. In the first case, user texts that are an environment_context block, start
// with "# AGENTS.md", are one whole tag after trimming, or start with "<permissions" are dropped.
// "<not closed" stays, and the image becomes "[image attached]". Apply_patch file names are
// trimmed, so "  b.txt " becomes "b.txt". A stream_error whose message is a number gives the text
// "Error". A turn_aborted with no reason says "interrupted". In the last case, non-object lines
// and blank lines are skipped, "\r\n" ends a line, and a line with no timestamp gives an event
// with no "ts". The name generator yields case0, case1 and so on, because gtest test names cannot
// hold spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, CodexEvents,
    ::testing::Values(
        EventCase{"user texts that are instructions or tags are passed over",
                  line("response_item",
                       kUser + R"({"type":"input_text","text":"<environment_context>\n<cwd>/x</cwd>\n</environment_context>"},)" +
                           R"({"type":"input_text","text":"# AGENTS.md rules"},)" +
                           R"({"type":"input_text","text":"  <b>whole tag</b> "},)" +
                           R"({"type":"input_text","text":"<permissions x"},)" +
                           R"({"type":"input_text","text":"<not closed"},)" +
                           R"({"type":"input_image","image_url":"data:image/png;base64,AA=="}]})"),
                  (R"([{"kind":"user",)" + kT + R"(,"text":"<not closed"},{"kind":"image",)" + kT +
                   R"(,"text":"[image attached]"}])")},
        EventCase{"assistant texts of those forms are kept",
                  line("response_item", kAsst + R"({"type":"output_text","text":"<b>tag</b>"},)" +
                                            R"({"type":"text","text":"# AGENTS.md"}]})"),
                  (R"([{"kind":"assistant",)" + kT + R"(,"text":"<b>tag</b>"},{"kind":"assistant",)" + kT +
                   R"(,"text":"# AGENTS.md"}])")},
        EventCase{"apply_patch as a command list gives one event per file line",
                  line("response_item",
                       R"({"type":"function_call","name":"shell","arguments":"{\"command\":[\"apply_patch\",\"*** Begin Patch\\n*** Add File: a.txt\\n*** Add File:  b.txt \\n*** Delete File: c.txt\\n*** End Patch\"]}"})"),
                  (R"([{"kind":"tool",)" + kT + R"(,"text":"Add","tool":"apply_patch","file":"a.txt"},)" +
                   R"({"kind":"tool",)" + kT + R"(,"text":"Add","tool":"apply_patch","file":"b.txt"},)" +
                   R"({"kind":"tool",)" + kT + R"(,"text":"Delete","tool":"apply_patch","file":"c.txt"}])")},
        EventCase{"a bash command list is joined; justification is the text",
                  line("response_item",
                       R"({"type":"function_call","name":"shell","arguments":"{\"command\":[\"bash\",\"-lc\",\"ls -la\"],\"justification\":\"look\"}"})"),
                  (R"([{"kind":"tool",)" + kT + R"(,"text":"look","tool":"shell","command":"bash -lc ls -la"}])")},
        EventCase{"a local shell call without name or arguments reads its action",
                  line("response_item", R"({"type":"local_shell_call","action":{"command":"make test","description":"run"}})"),
                  (R"([{"kind":"tool",)" + kT + R"(,"text":"run","tool":"shell","command":"make test"}])")},
        EventCase{"arguments that are not JSON text fall back to the action",
                  line("response_item", R"({"type":"function_call","name":"x","arguments":{"command":"ignored"},"action":{"cmd":"echo hi"}})"),
                  (R"([{"kind":"tool",)" + kT + R"(,"text":"","tool":"x","command":"echo hi"}])")},
        EventCase{"update_plan without a plan gives an empty plan",
                  line("response_item", R"({"type":"function_call","name":"update_plan","arguments":"{}"})") +
                      line("response_item", R"({"type":"function_call","name":"update_plan","arguments":"{\"plan\":[{\"step\":\"a\",\"status\":\"done\"},3]}"})"),
                  (R"([{"kind":"todo",)" + kT + R"(,"text":"","tool":"update_plan","data":[]},{"kind":"todo",)" + kT +
                   R"(,"text":"","tool":"update_plan","data":[{"content":"a","status":"done"},{"content":null,"status":null}]}])")},
        EventCase{"custom calls: apply_patch input and other tools",
                  line("response_item", R"({"type":"custom_tool_call","name":"apply_patch","input":"*** Update File: src/m.rs\n"})") +
                      line("response_item", R"({"type":"custom_tool_call","input":"  query  "})"),
                  (R"([{"kind":"tool",)" + kT + R"(,"text":"Update","tool":"apply_patch","file":"src/m.rs"},{"kind":"tool",)" + kT +
                   R"(,"text":"query","tool":"tool"}])")},
        EventCase{"outputs: exit codes, inner output, error texts",
                  line("response_item", R"({"type":"function_call_output","output":"{\"output\":\"fine\",\"metadata\":{\"exit_code\":0}}"})") +
                      line("response_item", R"({"type":"function_call_output","output":"{\"output\":\"bad\",\"metadata\":{\"exit_code\":-2}}"})") +
                      line("response_item", R"({"type":"custom_tool_call_output","output":"Error: no such file"})") +
                      line("response_item", R"({"type":"function_call_output","output":"{\"output\":\"Process exited with code 1\",\"metadata\":{\"exit_code\":0}}"})") +
                      line("response_item", R"({"type":"function_call_output","output":5})"),
                  (R"([{"kind":"result",)" + kT + R"(,"text":"fine"},{"kind":"result",)" + kT +
                   R"(,"text":"bad","is_error":true},{"kind":"result",)" + kT +
                   R"(,"text":"Error: no such file","is_error":true},{"kind":"result",)" + kT +
                   R"(,"text":"Process exited with code 1","is_error":true},{"kind":"result",)" + kT + R"(,"text":""}])")},
        EventCase{"errors and aborted turns",
                  line("event_msg", R"({"type":"stream_error","message":5})") +
                      line("event_msg", R"({"type":"error","message":"boom"})") +
                      line("event_msg", R"({"type":"turn_aborted"})") +
                      line("event_msg", R"({"type":"turn_aborted","reason":"user"})"),
                  (R"([{"kind":"error",)" + kT + R"(,"text":"Error","is_error":true},{"kind":"error",)" + kT +
                   R"(,"text":"boom","is_error":true},{"kind":"note",)" + kT +
                   R"(,"text":"Turn aborted (interrupted).","tool":"interrupt"},{"kind":"note",)" + kT +
                   R"(,"text":"Turn aborted (user).","tool":"interrupt"}])")},
        EventCase{"broken lines, blank lines and lines without time are handled",
                  std::string("not json\n\n[1,2]\n") +
                      R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"hi"}]}})" + "\r\n",
                  R"([{"kind":"user","text":"hi"}])"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Session fields are overwritten record by record, but only by fields the later record actually
// carries, with the exceptions checked below.
TEST(CodexReader, SessionFieldsFollowTheLastWriter) {
  // The last session_meta has a numeric payload timestamp, so the start time is taken from that
  // line's outer timestamp instead.
  const std::string text =
      line("session_meta", R"({"cwd":"/a","git":{"branch":"main"},"timestamp":"2025-01-01T00:00:00Z"})") +
      line("turn_context", R"({"model":"gpt-5","cwd":"/ignored"})") +
      line("session_meta", R"({"timestamp":5})", "2025-02-02T00:00:00Z");
  const ParsedSession s = read_codex(text);
  EXPECT_EQ(s.summary.cwd, "/a");            // kept: the second line has none
  EXPECT_EQ(s.summary.branch, std::nullopt);  // cleared: the second line has no git
  // The outer time of the last session_meta, not the string timestamp inside the first one's
  // payload.
  EXPECT_EQ(s.summary.started, "2025-02-02T00:00:00Z");
  // The model comes from turn_context, while that record's cwd "/ignored" is not used.
  EXPECT_EQ(s.summary.model, "gpt-5");

  // Here turn_context comes first, and a later session_meta still sets the folder.
  const ParsedSession t = read_codex(line("turn_context", R"({"model":"","cwd":"/t"})") +
                                     line("session_meta", R"({"cwd":"/m"})"));
  EXPECT_EQ(t.summary.cwd, "/m");
  // An empty model string is kept as "" rather than becoming no value.
  EXPECT_EQ(t.summary.model, "");

  // The working folder is the session's own: the record of a session it
  // started later (a sub-agent) does not replace it.
  const ParsedSession u = read_codex(line("session_meta", R"({"cwd":"/main"})") + line("turn_context", R"({"cwd":"/x"})") +
                                     line("session_meta", R"({"cwd":"/tmp/sub"})"));
  EXPECT_EQ(u.summary.cwd, "/main");
}

// Covers token counts from last_token_usage and the two rate-limit windows, read across four
// token_count events.
TEST(CodexReader, TokenCountsAndLimits) {
  // The fourth count's used_percent is a string and its reached type is a number, which checks how
  // values of the wrong type are handled.
  const std::string text =
      line("event_msg", R"({"type":"token_count","info":{"last_token_usage":{"input_tokens":300,"output_tokens":200},"model_context_window":272000}})") +
      line("event_msg", R"({"type":"token_count","info":{"last_token_usage":{"total_tokens":0,"input_tokens":9}}}})") +
      line("event_msg", R"({"type":"token_count","rate_limits":{"primary":{"used_percent":42,"window_minutes":300,"resets_at":1700000000},"secondary":{"used_percent":7.5,"resets_at":1700000000123},"rate_limit_reached_type":null}})") +
      line("event_msg", R"({"type":"token_count","rate_limits":{"primary":{"used_percent":"x"},"rate_limit_reached_type":3}})");
  const ParsedSession s = read_codex(text);
  // With no total_tokens, the count is input plus output: 300 + 200 = 500.
  EXPECT_EQ(s.summary.context_tokens, 500u);
  EXPECT_EQ(s.summary.context_window, 272000u);
  // The fourth count's "x" is not a number, so the 42 from the third count stays.
  EXPECT_EQ(s.summary.rate_used_pct, 42.0);
  EXPECT_EQ(s.summary.rate_window_min, 300u);
  // 1700000000 is at most 10^10, so it is read as seconds and scaled to milliseconds: 1700000000 ×
  // 1000.
  EXPECT_EQ(s.summary.rate_resets_at, 1700000000000);
  EXPECT_EQ(s.summary.weekly_pct, 7.5);
  // 1700000000123 is above 10^10, so it is already milliseconds and is kept as is.
  EXPECT_EQ(s.summary.weekly_resets_at, 1700000000123);
  // The fourth count's reached type is the number 3 rather than null, and that still marks a
  // limit. Because the value is not a string, the note uses the generic word "limit".
  EXPECT_TRUE(s.summary.limit_hit);
  EXPECT_EQ(s.summary.limit_note, "Codex usage limit reached (limit).");
  EXPECT_EQ(s.summary.resets_at, std::nullopt);  // the primary window has no reset time there
}

// An error that names a rate or usage limit is the session stopping at its
// limit; other errors stay errors and set nothing.
TEST(CodexReader, AnErrorNamingALimitSetsTheLimit) {
  // Each row is one event_msg payload, whether it must mark a limit, and the text of the single
  // error event it gives.
  const struct {
    std::string payload;
    bool limit;
    std::string text;
  } cases[] = {
      {R"({"type":"error","codex_error_info":"rate_limit"})", true, "Codex usage limit reached (rate_limit)."},
      {R"({"type":"error","message":"You've hit your usage limit.","codex_error_info":{"usage_limit_exceeded":{}}})",
       true, "You've hit your usage limit."},
      {R"({"type":"stream_error","error":{"type":"rate_limit_exceeded"}})", true,
       "Codex usage limit reached (rate_limit_exceeded)."},
      {R"({"type":"error","message":"stream disconnected","codex_error_info":"internal_server_error"})", false,
       "stream disconnected"},
      {R"({"type":"error"})", false, "Error"},
  };
  // Each payload is read as a log of its own. Every case gives exactly one Error event. A limit
  // error with no message says "Codex usage limit reached (kind).", where the kind comes from
  // codex_error_info or error.type.
  for (const auto& c : cases) {
    const ParsedSession s = read_codex(line("event_msg", c.payload));
    EXPECT_EQ(s.summary.limit_hit, c.limit) << c.payload;
    EXPECT_EQ(s.summary.limit_note.has_value(), c.limit) << c.payload;
    ASSERT_EQ(s.events.size(), 1u) << c.payload;
    EXPECT_EQ(s.events[0].kind, EventKind::Error);
    EXPECT_EQ(s.events[0].text, c.text) << c.payload;
  }
  // A limit a token count reported first keeps its note.
  const ParsedSession both =
      read_codex(line("event_msg", R"({"type":"token_count","rate_limits":{"rate_limit_reached_type":"primary"}})") +
                 line("event_msg", R"({"type":"error","codex_error_info":"rate_limit"})"));
  // The note from the earlier count, naming "primary", is not replaced by the error's
  // "rate_limit".
  EXPECT_EQ(both.summary.limit_note, "Codex usage limit reached (primary).");
}

// A limit is the session's state only while no later request has had a
// reply; the moment it was reached stays.
TEST(CodexReader, ALimitEndsWhenTheChatCarriesOn) {
  // The limit is reached at 10:00:05, which becomes the expected limit_at of 1746093605000 ms.
  const std::string reached =
      line("event_msg", R"({"type":"token_count","info":{"last_token_usage":{"total_tokens":9100},"model_context_window":272000},"rate_limits":{"primary":{"used_percent":100.0,"window_minutes":300,"resets_at":1746097200},"secondary":{"used_percent":41.0,"window_minutes":10080,"resets_at":1746600000},"rate_limit_reached_type":"primary"}})",
           "2025-05-01T10:00:05Z");
  // A usage-limit error one second later, so its cases expect at + 1000.
  const std::string error =
      line("event_msg", R"({"type":"error","message":"You've hit your usage limit. Try again at 11:00 AM.","codex_error_info":{"usage_limit_exceeded":{}}})",
           "2025-05-01T10:00:06Z");
  // A user request an hour after the limit. On its own it does not end the limit until a reply
  // follows.
  const std::string request =
      line("response_item", R"({"type":"message","role":"user","content":[{"type":"input_text","text":"Go on with the export"}]})",
           "2025-05-01T11:05:00Z");
  const std::string answer =
      line("response_item", R"({"type":"message","role":"assistant","content":[{"type":"output_text","text":"Done: the export quotes every field."}]})",
           "2025-05-01T11:05:30Z");
  // A shell call stamped before the request's answer. As a reply it ends the limit just as an
  // assistant message does.
  const std::string tool =
      line("response_item", R"({"type":"function_call","name":"shell","arguments":"{\"command\":[\"bash\",\"-lc\",\"make test\"]}"})",
           "2025-05-01T11:05:20Z");
  // A later count with 3 % used and a null reached type. Without a request before it, it does not
  // end the limit.
  const std::string count =
      line("event_msg", R"({"type":"token_count","info":{"last_token_usage":{"total_tokens":4000},"model_context_window":272000},"rate_limits":{"primary":{"used_percent":3.0,"window_minutes":300,"resets_at":1746115200},"secondary":{"used_percent":42.0,"window_minutes":10080,"resets_at":1746600000},"rate_limit_reached_type":null}})",
           "2025-05-01T11:05:31Z");
  // The primary window still reads 100 % used with no reached type, so the limit holds.
  const std::string count_at_limit =
      line("event_msg", R"({"type":"token_count","rate_limits":{"primary":{"used_percent":100.0,"window_minutes":300,"resets_at":1746097200}}})",
           "2025-05-01T10:00:07Z");
  const std::string count_without_limits =
      line("event_msg", R"({"type":"token_count","info":{"last_token_usage":{"total_tokens":10}}})", "2025-05-01T10:00:08Z");
  const std::int64_t at = 1746093605000;  // 2025-05-01T10:00:05Z
  // limit_at keeps the moment the limit was reached even in cases where limit_hit has gone back to
  // false.
  const struct {
    const char* name;
    std::string text;
    bool limit;
    std::optional<std::int64_t> limit_at;
  } cases[] = {
      {"reached", reached, true, at},
      {"reached, then a request, its answer and a count", reached + request + answer + count, false, at},
      {"reached, then a request and its answer", reached + request + answer, false, at},
      {"reached, then a request answered by a command", reached + request + tool, false, at},
      // The count of the turn that stopped: no request came after it.
      {"reached, then a count without it", reached + count, true, at},
      {"reached, then a request with no reply yet", reached + request, true, at},
      {"reached, then a count that still reads 100% used", reached + count_at_limit, true, at},
      {"reached, then a count without rate limits", reached + count_without_limits, true, at},
      {"reached, carried on, then reached again", reached + request + answer + count + reached, true, at},
      {"an error at the limit, then a request and its answer", error + request + answer, false, at + 1000},
      {"an error at the limit, then a request with no reply yet", error + request, true, at + 1000},
  };
  // Each row is read on its own. Both the current state and the remembered moment are checked.
  for (const auto& c : cases) {
    const ParsedSession s = read_codex(c.text);
    EXPECT_EQ(s.summary.limit_hit, c.limit) << c.name;
    EXPECT_EQ(s.summary.limit_at, c.limit_at) << c.name;
  }
}

// A window used up is a limit, whether or not the count names one; a count
// after an error at the limit with no request after it does not end it. A
// reset time before the stop, or before the year 2000, is none.
TEST(CodexReader, AWindowUsedUpIsALimit) {
  // The error is stamped one second before every count that count() builds, so the error case
  // expects at - 1000.
  const std::string error =
      line("event_msg", R"({"type":"error","message":"You've hit your usage limit. Upgrade to Pro or try again at 3:00 PM.","codex_error_info":{"usage_limit_exceeded":{}}})",
           "2025-05-01T10:00:05Z");
  // Wraps a rate_limits object into a token_count at 10:00:06 that also carries usage info.
  const auto count = [](const std::string& limits) {
    return line("event_msg", R"({"type":"token_count","info":{"last_token_usage":{"total_tokens":9100},"model_context_window":272000},"rate_limits":)" + limits + "}",
                "2025-05-01T10:00:06Z");
  };
  const std::int64_t at = 1746093606000;  // 2025-05-01T10:00:06Z
  // resets_at is the reset time of the window that hit 100 %, or none when there is no limit or
  // the reset time is unusable.
  const struct {
    const char* name;
    std::string text;
    std::optional<std::int64_t> limit_at;  // none: no limit
    std::optional<std::int64_t> resets_at;
  } cases[] = {
      {"the 5-hour window at 100 % without a reached type",
       count(R"({"primary":{"used_percent":100.0,"window_minutes":300,"resets_at":1746111600},"secondary":{"used_percent":41.0,"window_minutes":10080,"resets_at":1746600000}})"),
       at, 1746111600000},
      {"the weekly window at 100 %",
       count(R"({"primary":{"used_percent":12.0,"window_minutes":300,"resets_at":1746111600},"secondary":{"used_percent":100.0,"window_minutes":10080,"resets_at":1746600000}})"),
       at, 1746600000000},
      {"both windows short of it",
       count(R"({"primary":{"used_percent":99.9,"window_minutes":300,"resets_at":1746111600},"secondary":{"used_percent":41.0,"window_minutes":10080,"resets_at":1746600000}})"),
       std::nullopt, std::nullopt},
      {"an error at the limit, then a count at 99.9 %",
       error + count(R"({"primary":{"used_percent":99.9,"window_minutes":300,"resets_at":1746111600},"secondary":{"used_percent":41.0,"window_minutes":10080,"resets_at":1746600000},"rate_limit_reached_type":null})"),
       at - 1000, std::nullopt},
      {"reached, with a reset before the stop",
       count(R"({"primary":{"used_percent":100.0,"window_minutes":300,"resets_at":1746000000},"rate_limit_reached_type":"primary"})"),
       at, std::nullopt},
      {"reached, with a reset before the year 2000",
       count(R"({"primary":{"used_percent":100.0,"window_minutes":300,"resets_at":-5},"rate_limit_reached_type":"primary"})"),
       at, std::nullopt},
  };
  // limit_hit must be true exactly when a limit moment is expected.
  for (const auto& c : cases) {
    const ParsedSession s = read_codex(c.text);
    EXPECT_EQ(s.summary.limit_hit, c.limit_at.has_value()) << c.name;
    EXPECT_EQ(s.summary.limit_at, c.limit_at) << c.name;
    EXPECT_EQ(s.summary.resets_at, c.resets_at) << c.name;
  }
  // A window's reset time before the year 2000 is no time.
  const ParsedSession old = read_codex(count(R"({"primary":{"used_percent":10.0,"resets_at":-5},"secondary":{"used_percent":1.0,"resets_at":900000000}})"));
  EXPECT_EQ(old.summary.rate_used_pct, 10.0);
  EXPECT_EQ(old.summary.rate_resets_at, std::nullopt);
  EXPECT_EQ(old.summary.weekly_resets_at, std::nullopt);
}

// codex_reset_time reads values up to 10^10 as seconds and larger ones as milliseconds. It gives
// none for results before 946684800000 ms and for seconds whose ×1000 would overflow.
TEST(CodexReader, ResetTimes) {
  EXPECT_EQ(codex_reset_time(1700000000), 1700000000000);
  EXPECT_EQ(codex_reset_time(10000000000), 10000000000000);  // 10^10 is still seconds
  EXPECT_EQ(codex_reset_time(1700000000123), 1700000000123);
  // Seconds whose milliseconds do not fit give no time instead of overflowing.
  EXPECT_EQ(codex_reset_time(-9200000000000000000), std::nullopt);
  // Times before the year 2000 are no reset time.
  EXPECT_EQ(codex_reset_time(-5), std::nullopt);
  EXPECT_EQ(codex_reset_time(10000000001), std::nullopt);  // milliseconds of 1970
  // One second before the bound tested next, so it is rejected.
  EXPECT_EQ(codex_reset_time(946684799), std::nullopt);
  // The smallest accepted value: 946684800 × 1000.
  EXPECT_EQ(codex_reset_time(946684800), 946684800000);
}

// A number too big for 64 bits must not make the whole line unreadable or disturb the lines after
// it.
TEST(CodexReader, NumbersBeyond64BitsDoNotLoseTheLine) {
  const ParsedSession s = read_codex(
      line("event_msg", R"({"type":"token_count","info":{"last_token_usage":{"total_tokens":123456789012345678901234,"input_tokens":7}}})") +
      line("response_item", kUser + R"({"type":"input_text","text":"still read"}]})"));
  EXPECT_EQ(s.summary.context_tokens, 7u);  // the huge count is not a count
  // The user line after the huge number still gives its event.
  ASSERT_EQ(s.events.size(), 1u);
}

// The output's text loses its trailing newline. Exit code 2 marks it as an error, even with the
// huge duration beside it in the metadata.
TEST(CodexReader, AnOutputHoldingAHugeNumberKeepsItsTextAndExitCode) {
  const ParsedSession s = read_codex(line(
      "response_item",
      R"({"type":"function_call_output","output":"{\"output\":\"Error? no: built\\n\",\"metadata\":{\"exit_code\":2,\"duration_seconds\":123456789012345678901234567890}}"})"));
  ASSERT_EQ(s.events.size(), 1u);
  EXPECT_EQ(s.events[0].text, "Error? no: built");
  EXPECT_TRUE(s.events[0].is_error);
}

// Feeding the log in two pieces must give the same events as one read_codex call.
TEST(CodexReader, FeedingInPiecesEqualsOneRead) {
  const std::string text =
      line("session_meta", R"({"cwd":"/a"})") + line("response_item", kUser + R"({"type":"input_text","text":"one"}]})") +
      line("response_item", kAsst + R"({"type":"output_text","text":"two"}]})");
  // simdjson requires padding past the end of the data. The view covers only the text itself, not
  // the padding.
  simdjson::padded_string padded(text);
  const std::string_view all(padded.data(), padded.size());
  CodexReader reader;
  const std::size_t cut = text.find('\n') + 10;  // inside the second line
  // A non-final feed uses only whole lines and returns how many bytes it used, so the partial
  // second line is left for the next call.
  const std::size_t used = reader.feed(all.substr(0, cut), false);
  // Only the first line was used: its length plus its newline.
  EXPECT_EQ(used, text.find('\n') + 1);
  // The rest is fed from the used offset, with true marking that no more input will come.
  reader.feed(all.substr(used), true);
  EXPECT_EQ(events_json(reader.result().events), events_json(read_codex(text).events));
}


// A user text of thousands of command lines gives at most a line's events:
// its first commands, a note of how many more were left out, and the
// request after them; the next line's events follow in full.
TEST(CodexReader, ATurnOfManyCommandsStaysWithinTheLineBound) {
  // In the JSON, each "\\n" in the C++ source becomes an escaped newline, so the decoded text has
  // 5000 "/ls" lines and then the request.
  std::string turn;
  for (int i = 0; i < 5000; ++i) turn += "/ls\\n";
  turn += "fix the parser";
  const ParsedSession s = read_codex(
      line("response_item", R"({"type":"message","role":"user","content":[{"type":"input_text","text":")" + turn + R"("}]})") +
      line("response_item", R"({"type":"message","role":"assistant","content":[{"type":"output_text","text":"done"}]})"));
  // The first line gives at most kMaxLineEvents events, plus one event for the assistant line.
  ASSERT_LE(s.events.size(), kMaxLineEvents + 1);
  ASSERT_GE(s.events.size(), 4u);
  const std::size_t n = s.events.size();
  // Each kept command becomes a "Ran" event that names the command.
  EXPECT_EQ(s.events[0].text, "Ran /ls");
  EXPECT_EQ(s.events[n - 1].kind, EventKind::Assistant);
  EXPECT_EQ(s.events[n - 2].kind, EventKind::User);
  EXPECT_EQ(s.events[n - 2].text, "fix the parser");
  // The kept notes and the ones the last note counts add up to the turn's.
  const std::size_t kept = n - 3;
  // For example, if n were 10, kept would be 7 and the note would read "4993 more commands left
  // out here".
  EXPECT_EQ(s.events[n - 3].text, std::to_string(5000 - kept) + " more commands left out here");
}

}  // namespace
}  // namespace zelto
