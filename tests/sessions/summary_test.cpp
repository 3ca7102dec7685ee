/*
 * Tests complete_summary directly on hand-built events, then checks through Catalogue that the
 * quick summary read of a transcript (summarize) agrees with the summary of a full parse across
 * many line shapes. The helpers ev and from_program build events, and completed runs
 * complete_summary with a fixed source, path and stamp. SummaryReading::read_both writes the lines
 * to a file under the temp home and reads it both ways. It requires equal listed_part results and
 * at most kSummaryEvents events in the quick read, then returns the full reading for further
 * checks. The limit tests pin when a "claude-code" or "codex" session counts as stopped, when it
 * stopped and when it resets.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "home_fixture.hpp"
#include "sessions/catalogue.hpp"
#include "sessions/readers/claude_code.hpp"
#include "sessions/readers/codex.hpp"
#include "sessions/readers/json_document.hpp"
#include "sessions/readers/readers.hpp"
#include "sessions/summary.hpp"
#include "transcripts.hpp"

namespace zelto {
namespace {

using testing::TempHome;
using testing::claude_lines;
using testing::codex_lines;
using testing::comparable;
using testing::join;
using testing::listed_part;

// Sets only kind, text and timestamp; every other field keeps SessionEvent's defaults, so
// from_program is left as those defaults leave it.
SessionEvent ev(EventKind kind, std::string text, std::optional<std::string> ts = std::nullopt) {
  SessionEvent e;
  e.kind = kind;
  e.text = std::move(text);
  e.ts = std::move(ts);
  return e;
}

// Runs complete_summary as a reader would after parsing, with source "codex", path "/s/x.jsonl"
// and stamp {1000, 77} by default; the next test shows the id, the updated time and the size come
// from these three.
ParsedSession completed(std::vector<SessionEvent> events, std::string_view source = "codex",
                        Stamp stamp = {1000, 77}) {
  ParsedSession p;
  p.events = std::move(events);
  complete_summary(p, source, "/s/x.jsonl", stamp);
  return p;
}

TEST(CompleteSummary, IdentityCountsPromptsAndTitle) {
  const ParsedSession p = completed({ev(EventKind::Assistant, "a"), ev(EventKind::User, "\n  \nFirst line\nmore"),
                                     ev(EventKind::Tool, "t"), ev(EventKind::Todo, ""), ev(EventKind::Task, ""),
                                     ev(EventKind::Image, "[image attached]"), ev(EventKind::Note, "n"),
                                     ev(EventKind::User, std::string(500, 'z'))});
  const SessionSummary& s = p.summary;
  // The id joins the source and the path with a bar.
  EXPECT_EQ(s.id, "codex|/s/x.jsonl");
  // updated and size are the stamp's two values, 1000 and 77.
  EXPECT_EQ(s.updated, 1000);
  EXPECT_EQ(s.size, 77u);
  EXPECT_EQ(s.user_turns, 2u);
  EXPECT_EQ(s.assistant_turns, 1u);
  EXPECT_EQ(s.tool_calls, 3u);
  EXPECT_EQ(s.images, 1u);
  EXPECT_EQ(s.first_prompt, "First line\nmore");
  EXPECT_EQ(s.last_prompt, std::string(400, 'z') + "…");
  // The title is the first line of the first prompt, not the whole prompt.
  EXPECT_EQ(s.title, "First line");
  // A session with no user prompt gets the fallback title.
  EXPECT_EQ(completed({ev(EventKind::Assistant, "only")}).summary.title, "Untitled session");
}

// A title is cut at 90 characters, never inside a word: a key that starts
// near the cut is left out whole, not kept in a piece too short for a mask
// to know it; a line of one long word is still cut.
TEST(CompleteSummary, TitleCutLeavesNoPieceOfAWord) {
  // The key-like word starts at offset 76, so a plain 90-character cut would keep only its first
  // 14 characters; the title drops the word whole and ends at the colon before it.
  const std::string key = "sk-proj-Q7xv9LmN2pR4sT6uV8wX0yZ1aB3cD5eF";
  const std::string lead = "Use this key to call the model API from the nightly job and check it works: ";
  // Pins the offset that the first case depends on.
  ASSERT_EQ(lead.size(), 76u);
  const struct {
    std::string line, title;
  } cases[] = {
      {lead + key + " please", "Use this key to call the model API from the nightly job and check it works:…"},
      {std::string(120, 'x'), std::string(90, 'x') + "…"},
      {"short title", "short title"},
      {std::string(85, 'y') + " abcdefghij", std::string(85, 'y') + "…"},
  };
  // Each case is one User event. The 120-character line is a single word, so it is still cut at
  // 90. In the last case 85 characters, a space and 10 more pass 90, so the cut falls back to the
  // space, leaving 85 characters and the ellipsis.
  for (const auto& c : cases) EXPECT_EQ(completed({ev(EventKind::User, c.line)}).summary.title, c.title) << c.line;
}

TEST(CompleteSummary, ContextWindowAndSize) {
  // Builds a "claude-code" session with one 8-byte prompt, a chosen model and a chosen token
  // count, and returns its completed summary.
  const auto with = [](std::optional<std::string> model, std::uint64_t tokens) {
    ParsedSession p;
    p.summary.model = std::move(model);
    p.summary.context_tokens = tokens;
    p.events.push_back(ev(EventKind::User, "12345678"));
    complete_summary(p, "claude-code", "/p", {});
    return p.summary;
  };
  // A model name carrying the "[1m]" mark gives a window of 1,000,000 even with only 10 tokens.
  EXPECT_EQ(with("claude-opus[1m]", 10).context_window, 1000000u);
  // With no model the window follows the tokens: up to 200000 it is 200000, and one token more
  // moves it to 1,000,000.
  EXPECT_EQ(with(std::nullopt, 200000).context_window, 200000u);
  EXPECT_EQ(with(std::nullopt, 200001).context_window, 1000000u);
  // Zero tokens counts as no count, so the estimate from the prompt text takes its place.
  EXPECT_EQ(with(std::nullopt, 0).context_tokens, 2u);  // 8 bytes of text / 4
  EXPECT_EQ(completed({ev(EventKind::User, "abc")}).summary.context_window, 0u);  // not claude-code
}

// Marks an event as written by the assistant program itself rather than by the user or the model;
// as LimitDetection shows, only such events (and errors) are read as limit notices.
SessionEvent from_program(EventKind kind, std::string text, std::optional<std::string> ts = std::nullopt) {
  SessionEvent e = ev(kind, std::move(text), std::move(ts));
  e.from_program = true;
  return e;
}

TEST(CompleteSummary, LimitDetection) {
  // A limit phrase in a user, tool or result event, or in the model's reply,
  // does not count; the program's own message does (a tool call, then a
  // request that has no reply yet, do not end it).
  const ParsedSession p = completed({ev(EventKind::Assistant, "usage limit reached"),
                                     from_program(EventKind::Assistant, "Usage limit reached|1735700000", "2025-01-01T00:00:00Z"),
                                     ev(EventKind::Tool, "usage limit reached"), ev(EventKind::User, "usage limit reached"),
                                     ev(EventKind::Result, "usage limit reached")});
  // The program's notice sets the limit: the note is its text, limit_at is its timestamp in
  // milliseconds, and resets_at is the number after the bar in seconds times 1000, so 1735700000
  // gives 1735700000000.
  EXPECT_TRUE(p.summary.limit_hit);
  EXPECT_EQ(p.summary.limit_note, "Usage limit reached|1735700000");
  EXPECT_EQ(p.summary.limit_at, 1735689600000);
  EXPECT_EQ(p.summary.resets_at, 1735700000000);

  // A notice far back still counts, and a request answered after it ends it.
  std::vector<SessionEvent> far{from_program(EventKind::Note, "usage limit reached")};
  // Six plain notes after the notice push it back; it still counts, since no request has had a
  // reply.
  for (int i = 0; i < 6; ++i) far.push_back(ev(EventKind::Note, "Ran /status"));
  EXPECT_TRUE(completed(far).summary.limit_hit);
  // A request followed only by the program's own message does not end the limit.
  far.push_back(ev(EventKind::User, "go on"));
  far.push_back(from_program(EventKind::Assistant, "No response requested."));
  EXPECT_TRUE(completed(far).summary.limit_hit);  // the program's message is no reply
  // A plain assistant reply after the request ends it. The notice carries no timestamp, so
  // limit_at falls back to the stamp's 1000 and is kept after the limit ends.
  far.push_back(ev(EventKind::Assistant, "ok"));
  EXPECT_FALSE(completed(far).summary.limit_hit);
  EXPECT_EQ(completed(far).summary.limit_at, 1000);

  // An Error event is taken as a notice though not marked from_program, and the phrase is matched
  // without regard to case.
  const ParsedSession no_ts = completed({ev(EventKind::Error, "USAGE LIMIT REACHED")});
  EXPECT_EQ(no_ts.summary.limit_at, 1000);  // the stamp's time

  // A reader that already set limit_hit with its own note keeps both: complete_summary neither
  // replaces the note with an event's text nor reads a reset from that text's bar and number.
  ParsedSession own;
  own.summary.limit_hit = true;
  own.summary.limit_note = "Codex usage limit reached (x).";
  own.events.push_back(ev(EventKind::Assistant, "usage limit reached|5"));
  complete_summary(own, "codex", "/p", {});
  EXPECT_EQ(own.summary.limit_note, "Codex usage limit reached (x).");
  EXPECT_EQ(own.summary.resets_at, std::nullopt);
}

// One line of a Claude Code transcript as it writes them: `more` holds
// further fields ("isApiErrorMessage":true,) before the time.
std::string claude_line(const std::string& type, const std::string& ts, const std::string& message,
                        const std::string& more = "") {
  // `more` is spliced in just before "timestamp", so it must end with a comma; `message` is
  // inserted as raw JSON, not quoted.
  return R"({"parentUuid":null,"isSidechain":false,"userType":"external","cwd":"/w/shop","sessionId":"s1","version":"2.0.14","gitBranch":"main","type":")" +
         type + R"(",)" + more + R"("timestamp":")" + ts + R"(","message":)" + message + "}";
}

// A session's limit state: whether it is stopped, since when and until when.
struct LimitFields {
  // Whether the session counts as stopped at its end.
  bool hit = false;
  // When the limit was hit, in milliseconds.
  std::optional<std::int64_t> at;
  // When the limit resets, in milliseconds, if known.
  std::optional<std::int64_t> resets_at;
  // Defaulted equality lets one EXPECT_EQ compare all three fields at once.
  bool operator==(const LimitFields&) const = default;
};

// Found by argument lookup in this namespace, so gtest prints the three fields in failure messages
// instead of raw bytes.
void PrintTo(const LimitFields& f, std::ostream* os) {
  *os << "{hit " << f.hit << ", at " << (f.at ? std::to_string(*f.at) : "none") << ", resets "
      << (f.resets_at ? std::to_string(*f.resets_at) : "none") << "}";
}

// Takes the three limit fields of a summary in the order LimitFields declares them.
LimitFields limit_fields(const SessionSummary& s) { return {s.limit_hit, s.limit_at, s.resets_at}; }

// Fixture whose helper reads one transcript both ways and fails the test at once if the two
// disagree.
class SummaryReading : public TempHome {
 protected:
  // The session of `lines`, written as `name` and read whole, once the
  // summary read from its lines alone is seen to equal the whole reading's.
  ParsedSessionPtr read_both(const std::string& source, const std::string& name,
                             const std::vector<std::string>& lines) {
    // The lines are joined into one file under the temp home, named by the caller so each case
    // gets its own file.
    const fs::path f = write(home / name, join(lines));
    Catalogue catalogue;
    // summarize is the quick read that feeds the session list; parse reads the whole file. Both
    // use the same fresh Catalogue.
    const auto brief = catalogue.summarize(source, f);
    const auto whole = catalogue.parse(source, f);
    EXPECT_TRUE(brief && whole) << name;
    // Returns null when either reading failed, so a caller's ASSERT_TRUE stops before anything
    // below dereferences a missing result.
    if (!brief || !whole) return nullptr;
    // listed_part picks out what the list shows, and both readings must give the same.
    EXPECT_EQ(listed_part(brief), listed_part(whole)) << name;
    // The quick read keeps no more than kSummaryEvents events, however long the file is.
    EXPECT_LE(brief->events.size(), kSummaryEvents) << name;
    // The whole reading goes back to the caller for checks of exact values.
    return whole;
  }
};

// The summary read from the lines alone equals the summary of the whole
// reading, for transcripts of every shape the summary looks at.
TEST_F(SummaryReading, TheSummaryReadFromTheLinesEqualsTheWholeReading) {
  // Concatenates n copies of piece, for building long strings and escape runs.
  const auto repeat = [](const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  // content goes in as raw JSON, so a case can pass a quoted string or an array of blocks.
  const auto user = [](const std::string& ts, const std::string& content) {
    return R"({"type":"user","cwd":"/w","timestamp":")" + ts + R"(","message":{"role":"user","content":)" + content + "}}";
  };
  // Every assistant line carries the same model and usage (7 in, 3 out) and takes a message id, so
  // repeated ids can be tested.
  const auto assistant = [](const std::string& ts, const std::string& id, const std::string& blocks) {
    return R"({"type":"assistant","timestamp":")" + ts + R"(","message":{"id":")" + id +
           R"(","model":"claude-x","usage":{"input_tokens":7,"output_tokens":3},"content":[)" + blocks + "]}}";
  };
  // A user line whose `toolUseResult` nests `depth` arrays deep.
  const auto deep_user = [](const std::string& ts, int depth, const std::string& more, const std::string& text) {
    // `more` is spliced before toolUseResult and must end with a comma; the result is depth
    // opening brackets followed by depth closing ones.
    return R"({"type":"user","timestamp":")" + ts + R"(",)" + more + R"("toolUseResult":)" + std::string(depth, '[') +
           std::string(depth, ']') + R"(,"message":{"role":"user","content":")" + text + R"("}})";
  };
  const std::string t = "2025-03-01T10:00:00Z";
  // Twenty Read tool_use blocks joined by commas. The "limit fifth from the end" case cuts this
  // before the block for /f4, leaving four tool calls after the notice; the "pushed out" case
  // keeps all twenty.
  const std::string many_tools = [&] {
    std::string b;
    for (int i = 0; i < 20; ++i) b += std::string(i ? "," : "") + R"({"type":"tool_use","name":"Read","input":{"file_path":"/f)" + std::to_string(i) + "\"}}";
    return b;
  }();
  // These cases check only that both readings agree, not any particular value, so each shape just
  // has to be read the same way twice.
  const struct {
    const char* name;
    std::vector<std::string> lines;
  } cases[] = {
      {"no user turn", {assistant(t, "a", R"({"type":"text","text":"alone"})")}},
      {"prompts first and last",
       {user(t, R"("first\nsecond line")"), assistant(t, "a", R"({"type":"text","text":"ok"})"),
        user(t, R"("last one")")}},
      {"limit in the last six events",
       {user(t, R"("go")"), assistant(t, "a", R"({"type":"text","text":"You've hit your limit · resets 3pm"})"),
        user(t, R"([{"type":"tool_result","content":"done","tool_use_id":"x"}])")}},
      {"limit fifth from the end",
       {user(t, R"("go")"), assistant(t, "a", R"({"type":"text","text":"usage limit reached"})"),
        assistant(t, "b", many_tools.substr(0, many_tools.find(R"(,{"type":"tool_use","name":"Read","input":{"file_path":"/f4")")))}},
      {"limit pushed out by more than six events",
       {user(t, R"("go")"), assistant(t, "a", R"({"type":"text","text":"usage limit reached"})"),
        assistant(t, "b", many_tools)}},
      {"an api error and a local command",
       {user(t, R"("<local-command-stdout>Rate limit hit</local-command-stdout>")"),
        R"({"type":"assistant","isApiErrorMessage":true,"timestamp":")" + t +
            R"(","message":{"content":[{"type":"text","text":"quota exceeded"}]}})"}},
      {"todos, tasks, pictures and slash commands",
       {user(t, R"("<command-name>/init</command-name><command-args>x</command-args>")"),
        assistant(t, "a", R"({"type":"tool_use","name":"TodoWrite","input":{"todos":[{"content":"a","status":"pending"}]}},{"type":"tool_use","name":"TaskCreate","input":{"x":1}})"),
        user(t, R"([{"type":"image","source":{"type":"base64","data":"AA"}},{"type":"text","text":"see"}])")}},
      {"a compact summary and an interruption",
       {user(t, R"("[Request interrupted by user]")"),
        R"({"type":"user","isCompactSummary":true,"timestamp":")" + t + R"(","message":{"content":"summary of before"}})",
        user(t, R"("after")")}},
      {"titles", {user(t, R"("p")"), R"({"type":"summary","summary":"the summary"})",
                  R"({"type":"custom-title","customTitle":"mine"})"}},
      {"the same message id twice", {user(t, R"("p")"), assistant(t, "same", R"({"type":"text","text":"a"})"),
                                     assistant(t, "same", R"({"type":"text","text":"b"})")}},
      {"fields in any order, keys twice",
       {R"({"message":{"content":[{"content":"over quota","is_error":true,"type":"tool_result"}],"role":"user"},"timestamp":")" + t +
            R"(","type":"user","type":"assistant","cwd":"/a","cwd":"/b"})",
        R"({"message":"not an object","type":"user","timestamp":")" + t + R"("})",
        R"({"message":{"usage":{"input_tokens":99999999999999999999,"output_tokens":-4,"cache_read_input_tokens":1.5,"cache_creation_input_tokens":12},"id":"u","model":"m2","content":[{"text":"hi","type":"text"}]},"timestamp":")" + t +
            R"(","type":"assistant"})"}},
      {"a long error result names the limit before its cut",
       {user(t, R"("go")"), user(t, R"([{"type":"tool_result","is_error":true,"content":")" + repeat("\\u00e9", 100) +
                                        std::string(1090, 'y') + " quota " + std::string(3000, 'z') + R"("}])")}},
      {"a long error result names the limit across its cut",
       {user(t, R"("go")"), user(t, R"([{"content":")" + repeat("\\n", 50) + repeat("\\ud83d\\ude00", 50) +
                                        std::string(1096, 'y') + " quota " + R"(","type":"tool_result","is_error":true}])")}},
      {"a result cut inside a run of spaces",
       {user(t, R"("go")"), user(t, R"([{"type":"tool_result","content":")" + std::string(279, 'y') +
                                        std::string(3000, ' ') + R"(rate limit"}])")}},
      {"a result of parts joined past its cut",
       {user(t, R"("go")"),
        user(t, R"([{"type":"tool_result","content":[{"type":"text","text":")" + std::string(270, 'y') +
                    R"("},{"type":"image"},{"text":"rate limit"},{"text":")" + std::string(5000, 'q') + R"("}]}])")}},
      {"a result of parts that names the limit in time",
       {user(t, R"("go")"),
        user(t, R"([{"type":"tool_result","content":[{"type":"text","text":"short"},{"text":"Rate\u0020limit \"hit\""}]}])")}},
      {"bad escapes drop their line",
       {user(t, R"("go")"), user(t, R"([{"type":"tool_result","content":"quota \ud800 x"}])"),
        user(t, R"([{"type":"tool_result","content":"quota \udc00 x"}])"),
        user(t, R"([{"type":"tool_result","content":"quota \q"}])"), user(t, R"("after \ud83d\ude00")")}},
      {"no usage: the context is estimated from the texts kept",
       {user(t, R"("go")"),
        R"({"type":"assistant","timestamp":")" + t + R"(","message":{"content":[{"type":"tool_use","name":"Agent","input":{"prompt":")" +
            std::string(500, 'p') + R"("}},{"type":"tool_use","name":"Grep","input":{"pattern":"x","description":")" + std::string(900, 'd') +
            R"("}},{"type":"tool_use","name":"Bash","input":{"query":7,"url":"http://a"}},{"type":"tool_use","input":"no object"}]}})"}},
      {"malformed numbers drop their line",
       {user(t, R"("go")"),
        R"({"type":"assistant","timestamp":")" + t + R"(","message":{"id":"n1","usage":{"input_tokens":12abc,"output_tokens":1},"content":[{"type":"text","text":"quota"}]}})",
        R"({"type":"assistant","timestamp":")" + t + R"(","message":{"id":"n2","usage":{"input_tokens":01},"content":[]}})",
        R"({"type":"assistant","timestamp":")" + t + R"(","message":{"id":"n3","usage":{"input_tokens":1.5e,"output_tokens":-0},"content":[]}})",
        R"({"type":"assistant","timestamp":")" + t + R"(","message":{"id":"n4","usage":{"input_tokens":-0,"output_tokens":2E+2},"content":[]}})"}},
      {"lines of thousands of blocks, the keys that tell how to read them last",
       {R"({"message":{"content":[)" + repeat(R"({"type":"tool_use","name":"X"},)", 1500) +
            repeat(R"({"type":"tool_result","content":"r"},)", 999) + R"({"type":"tool_result","content":"rate limit 1"},)" +
            repeat(R"({"type":"tool_result","content":"after"},)", 50) + R"({}]},"timestamp":")" + t + R"(","type":"user"})",
        R"({"message":{"content":[)" + repeat(R"({"type":"image"},)", 2000) + repeat(R"({"type":"text","text":"t"},)", 998) +
            R"({"type":"text","text":"usage limit reached"},{"type":"tool_use","name":"Y"},)" +
            repeat(R"({"type":"text","text":"late"},)", 10) + R"({}]},"type":"assistant","timestamp":")" + t + R"("})"}},
      {"an assistant reply as one text",
       {user(t, R"("go")"),
        R"({"type":"assistant","timestamp":")" + t + R"(","message":{"id":"s1","usage":{"input_tokens":5},"content":"All done."}})",
        R"({"type":"assistant","timestamp":")" + t + R"(","message":{"id":"s2","content":"  "}})"}},
      {"a line with more after its object",
       {user(t, R"("go")"), user(t, R"("quota")") + " x", assistant(t, "a", R"({"type":"text","text":"done"})")}},
      // Valid JSON nested deeper than the whole reading parses, where the
      // summary reads nothing: both readings count the line, the value
      // that nests too deep left out.
      {"nested past the parser's depth in a field the summary skips",
       {user(t, R"("go")"), deep_user(t, 1100, "", "quota, deep"), deep_user(t, 1024, "", "at the parser's depth"),
        deep_user(t, 2000, "", "deeper still")}},
      // A number beyond 64 bits sends the whole reading to its tolerant
      // parser, which nests less deep.
      {"nested deep with a number beyond 64 bits",
       {user(t, R"("go")"), deep_user(t, 300, R"("n":123456789012345678901234567890,)", "quota, big"),
        deep_user(t, 300, "", "deep but read"), deep_user(t, 250, R"("n":123456789012345678901234567890,)", "read too")}},
      // The same at the tolerant parser's own depth: the object and 255
      // arrays read, one more does not.
      {"nested to the tolerant parser's depth and one past it",
       {user(t, R"("go")"), deep_user(t, 255, R"("n":123456789012345678901234567890,)", "quota, at the depth"),
        deep_user(t, 256, R"("n":123456789012345678901234567890,)", "quota, one past")}},
      // An object with another after it, shallow and deep: neither
      // reading counts the line.
      {"a second object after the first",
       {user(t, R"("go")"), user(t, R"("quota, a second object")") + R"({"x":1})",
        deep_user(t, 300, "", "quota, a second object after a deep one") + "{}"}},
  };
  // The counter gives each case its own file name.
  int n = 0;
  for (const auto& c : cases) {
    EXPECT_TRUE(read_both("claude-code", "t" + std::to_string(n++) + ".jsonl", c.lines)) << c.name;
  }
  // Broken JSON in a field the summary passes over: neither reading counts
  // the line.
  for (const char* broken : {R"("x":[1 2],)", R"("x":[1},)", R"("x":{"a" 1},)", R"("x":{"a":},)", R"("x":{1:2},)",
                             R"("x":[,],)", R"("x":yes,)", R"("x":[1,],)", R"("x":{"a":"b":"c"},)", R"("x":[1:2],)"}) {
    // Each broken value goes in as an extra field ahead of a two-deep toolUseResult, in a line
    // that also names a limit word; the counter carries on from the cases above so no file name
    // repeats.
    EXPECT_TRUE(read_both("claude-code", "broken" + std::to_string(n++) + ".jsonl",
                          {user(t, R"("go")"), deep_user(t, 2, broken, "quota, broken")}))
        << broken;
  }
}

// A limit notice is the session's state only while no later request has
// had a reply: a chat that carried on after its limit reads as going on,
// with the moment the limit was hit kept. The summary read from the lines
// alone says the same as the whole reading.
TEST_F(SummaryReading, ALimitEndsWhenTheChatCarriesOn) {
  // The request and the working reply come before the notice in every case below.
  const std::string request = claude_line("user", "2025-03-01T10:00:00Z", R"({"role":"user","content":"Add the refund endpoint"})");
  const std::string working = claude_line(
      "assistant", "2025-03-01T10:00:20Z",
      R"({"id":"msg_01","type":"message","role":"assistant","model":"claude-sonnet-4-5-20250929","content":[{"type":"text","text":"Adding the refund route now."}],"usage":{"input_tokens":1200,"output_tokens":300}})");
  // Claude Code's own notice: a synthetic assistant message, marked as an API error.
  const auto notice = [&](const std::string& ts, const std::string& reset = "1740841200") {
    // The default reset, 1740841200 seconds, becomes the cases' default resets_at of 1740841200000
    // milliseconds.
    return claude_line("assistant", ts,
                  R"({"id":"msg_syn","type":"message","role":"assistant","model":"<synthetic>","content":[{"type":"text","text":"Claude AI usage limit reached|)" +
                      reset + R"("}],"usage":{"input_tokens":0,"output_tokens":0}})",
                  R"("isApiErrorMessage":true,)");
  };
  // A later request, after the limit would have reset.
  const std::string again = claude_line("user", "2025-03-01T15:05:00Z", R"({"role":"user","content":"The limit reset: go on with the refunds"})");
  const std::string answer = claude_line(
      "assistant", "2025-03-01T15:05:40Z",
      R"({"id":"msg_02","type":"message","role":"assistant","model":"claude-sonnet-4-5-20250929","content":[{"type":"text","text":"The refund endpoint is in and its tests pass."}],"usage":{"input_tokens":1500,"output_tokens":420}})");
  // A reply that is only a tool call, which counts as an answer just as a text reply does.
  const std::string edit = claude_line(
      "assistant", "2025-03-01T15:05:30Z",
      R"({"id":"msg_03","type":"message","role":"assistant","model":"claude-sonnet-4-5-20250929","content":[{"type":"tool_use","id":"toolu_1","name":"Edit","input":{"file_path":"/w/shop/refunds.ts","old_string":"a","new_string":"b"}}],"usage":{"input_tokens":1400,"output_tokens":90}})");
  const std::int64_t hit = 1740834000000;  // 2025-03-01T13:00:00Z
  // In the last case the second notice is 7501 seconds after the first (two hours, five minutes
  // and a second), so limit_at moves to it, and its own reset 1740859200 gives 1740859200000.
  const struct {
    const char* name;
    std::vector<std::string> lines;
    bool limit;
    std::optional<std::int64_t> limit_at;
    // The default equals the default notice's reset times 1000.
    std::int64_t resets_at = 1740841200000;
  } cases[] = {
      {"stopped at the limit", {request, working, notice("2025-03-01T13:00:00Z")}, true, hit},
      {"a new request and its answer after the notice", {request, working, notice("2025-03-01T13:00:00Z"), again, answer}, false, hit},
      {"a new request answered by an edit", {request, working, notice("2025-03-01T13:00:00Z"), again, edit}, false, hit},
      {"a new request with no reply yet", {request, working, notice("2025-03-01T13:00:00Z"), again}, true, hit},
      {"a new request met by the notice again",
       {request, working, notice("2025-03-01T13:00:00Z"), again, notice("2025-03-01T15:05:01Z", "1740859200")}, true,
       hit + 7'501'000, 1740859200000},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto whole = read_both("claude-code", "limit" + std::to_string(n++) + ".jsonl", c.lines);
    ASSERT_TRUE(whole) << c.name;
    // Comparing all three fields together makes a failure print them side by side through PrintTo.
    EXPECT_EQ(limit_fields(whole->summary), (LimitFields{c.limit, c.limit_at, c.resets_at})) << c.name;
  }

  // Codex: a count that reached the limit, then a new request, its answer and
  // a count without the limit.
  const auto codex = [](const std::string& ts, const std::string& type, const std::string& payload) {
    // Builds one rollout line with a timestamp, a type and a raw JSON payload.
    return R"({"timestamp":")" + ts + R"(","type":")" + type + R"(","payload":)" + payload + "}";
  };
  // A count at 100 % with the limit named and an error come first; then a new request, its answer
  // and a count at 2 % with no limit named.
  const std::vector<std::string> rollout{
      codex("2025-03-01T10:00:00Z", "session_meta", R"({"id":"r1","cwd":"/w/shop","git":{"branch":"main"}})"),
      codex("2025-03-01T10:00:01Z", "response_item", R"({"type":"message","role":"user","content":[{"type":"input_text","text":"Add the refund endpoint"}]})"),
      codex("2025-03-01T13:00:00Z", "event_msg", R"({"type":"token_count","info":null,"rate_limits":{"primary":{"used_percent":100.0,"window_minutes":300,"resets_at":1740841200},"rate_limit_reached_type":"primary"}})"),
      codex("2025-03-01T13:00:01Z", "event_msg", R"({"type":"error","message":"You've hit your usage limit. Try again at 3:00 PM.","codex_error_info":{"usage_limit_exceeded":{}}})"),
      codex("2025-03-01T15:05:00Z", "response_item", R"({"type":"message","role":"user","content":[{"type":"input_text","text":"Go on with the refunds"}]})"),
      codex("2025-03-01T15:05:40Z", "response_item", R"({"type":"message","role":"assistant","content":[{"type":"output_text","text":"The refund endpoint is in."}]})"),
      codex("2025-03-01T15:05:41Z", "event_msg", R"({"type":"token_count","info":{"last_token_usage":{"total_tokens":5000}},"rate_limits":{"primary":{"used_percent":2.0,"window_minutes":300,"resets_at":1740859200},"rate_limit_reached_type":null}})"),
  };
  // Cut three lines short, the rollout ends at the error and the session is stopped; whole, the
  // request was answered and it is not. limit_at is the time of the 100 % count either way.
  for (std::size_t cut : {rollout.size() - 3, rollout.size()}) {
    const std::vector<std::string> lines(rollout.begin(), rollout.begin() + static_cast<std::ptrdiff_t>(cut));
    const auto whole = read_both("codex", "rollout" + std::to_string(cut) + ".jsonl", lines);
    ASSERT_TRUE(whole) << cut;
    EXPECT_EQ(whole->summary.limit_hit, cut != rollout.size()) << cut;
    EXPECT_EQ(whole->summary.limit_at, hit) << cut;
  }
}

// Only the program's own notices are limits: Claude Code's synthetic
// messages (an API error or not) and a local command's output. A reply of
// the model that talks about rate limits, a tool's result and a compact
// summary that name one are no limit, in the list and the opened session
// alike.
TEST_F(SummaryReading, OnlyTheProgramsOwnNoticesAreLimits) {
  const std::string request =
      claude_line("user", "2025-12-06T09:00:00Z", R"({"role":"user","content":"Protect the login route from brute force"})");
  // The model's own reply, with an ordinary model name and real usage.
  const auto reply = [&](const std::string& text) {
    return claude_line("assistant", "2025-12-06T09:00:30Z",
                  R"({"id":"msg_11","type":"message","role":"assistant","model":"claude-sonnet-4-5-20250929","content":[{"type":"text","text":")" +
                      text + R"("}],"usage":{"input_tokens":900,"output_tokens":120}})");
  };
  // A message the program writes itself, marked by its model name; api_error adds the field that
  // flags it as an API error.
  const auto synthetic = [&](const std::string& text, bool api_error) {
    return claude_line("assistant", "2025-12-06T09:01:00Z",
                  R"({"id":"msg_syn","type":"message","role":"assistant","model":"<synthetic>","stop_reason":"stop_sequence","stop_sequence":"","content":[{"type":"text","text":")" +
                      text + R"("}],"usage":{"input_tokens":0,"output_tokens":0}})",
                  api_error ? R"("isApiErrorMessage":true,)" : "");
  };
  // The tool call whose result below names a rate limit and a quota.
  const std::string grep_call = claude_line(
      "assistant", "2025-12-06T09:00:10Z",
      R"({"id":"msg_10","type":"message","role":"assistant","model":"claude-sonnet-4-5-20250929","content":[{"type":"tool_use","id":"toolu_9","name":"Grep","input":{"pattern":"rateLimit"}}],"usage":{"input_tokens":800,"output_tokens":40}})");
  const std::string grep_result = claude_line(
      "user", "2025-12-06T09:00:12Z",
      R"j({"role":"user","content":[{"tool_use_id":"toolu_9","type":"tool_result","content":"src/app.ts:12: // TODO: rate limit the login route (429 when the quota is used up)"}]})j");
  // A compact summary: a user line flagged with isCompactSummary whose text names a rate limit.
  const std::string compacted = claude_line(
      "user", "2025-12-06T09:02:00Z",
      R"({"role":"user","content":"This session is being continued from a previous conversation. Summary: the user asked for a rate limit on the login route."})",
      R"("isCompactSummary":true,)");
  // The output of a local command, wrapped in its tags inside a user line, is treated as the
  // program speaking.
  const std::string usage_out = claude_line(
      "user", "2025-12-06T09:01:10Z",
      R"({"role":"user","content":"<local-command-stdout>5-hour limit reached ∙ resets 3pm</local-command-stdout>"})");
  // Names a rate limit and a quota in ordinary words, for the model's reply.
  const std::string middleware =
      "Add a rate limit middleware: 5 tries a minute per IP, and return 429 when the quota is used up";
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::optional<std::string> note;
  } cases[] = {
      {"the model's reply talks about rate limits", {request, reply(middleware)}, std::nullopt},
      {"a tool's result names one", {request, grep_call, grep_result}, std::nullopt},
      {"a compact summary names one", {request, reply("Done."), compacted}, std::nullopt},
      {"Claude Code's API error notice", {request, reply(middleware), synthetic("Claude AI usage limit reached|1765000000", true)},
       "Claude AI usage limit reached|1765000000"},
      {"Claude Code's synthetic notice", {request, reply(middleware), synthetic("5-hour limit reached ∙ resets 3pm", false)},
       "5-hour limit reached ∙ resets 3pm"},
      {"a local command's output", {request, reply(middleware), usage_out}, "5-hour limit reached ∙ resets 3pm"},
  };
  // Where a note is expected, limit_hit, the note and limit_at are all set; where none is, all
  // three are empty.
  int n = 0;
  for (const auto& c : cases) {
    const auto whole = read_both("claude-code", "own" + std::to_string(n++) + ".jsonl", c.lines);
    ASSERT_TRUE(whole) << c.name;
    EXPECT_EQ(whole->summary.limit_hit, c.note.has_value()) << c.name;
    EXPECT_EQ(whole->summary.limit_note, c.note) << c.name;
    EXPECT_EQ(whole->summary.limit_at.has_value(), c.note.has_value()) << c.name;
  }

  // Codex: the same reply is no limit either.
  const std::vector<std::string> rollout{
      R"({"timestamp":"2025-12-06T09:00:00Z","type":"session_meta","payload":{"id":"r2","cwd":"/w/api"}})",
      R"({"timestamp":"2025-12-06T09:00:01Z","type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"Protect the login route from brute force"}]}})",
      R"({"timestamp":"2025-12-06T09:00:30Z","type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":")" +
          middleware + R"("}]}})",
      R"({"timestamp":"2025-12-06T09:00:30Z","type":"event_msg","payload":{"type":"agent_message","message":")" + middleware + R"("}})",
  };
  // The same words arrive twice, as a response item and as an agent message event, and neither
  // makes a limit.
  const auto whole = read_both("codex", "own-rollout.jsonl", rollout);
  ASSERT_TRUE(whole);
  EXPECT_FALSE(whole->summary.limit_hit);
  EXPECT_EQ(whole->summary.limit_note, std::nullopt);
}

// Claude Code's notices as it writes them now, its own synthetic message at
// the end of a turn, are limits with the reset they name (the day, the hour
// and the zone, across a clock change too); the same words in the model's
// reply are no limit. The list and the opened chat agree on every limit field.
TEST_F(SummaryReading, TodaysClaudeCodeNoticesAreLimits) {
  // Sets TZ to Europe/Berlin for the whole test and, on scope exit, puts the earlier TZ back or
  // unsets it; tzset after each change makes the C library reread the zone, because reset times
  // given without a zone are read in local time.
  struct LocalZone {
    std::optional<std::string> saved;
    LocalZone() {
      if (const char* tz = std::getenv("TZ")) saved = tz;
      ::setenv("TZ", "Europe/Berlin", 1);
      ::tzset();
    }
    ~LocalZone() {
      if (saved) ::setenv("TZ", saved->c_str(), 1); else ::unsetenv("TZ");
      ::tzset();
    }
  } berlin;
  const std::string request =
      claude_line("user", "2025-09-13T21:29:00Z", R"({"role":"user","content":"Move the invoices to the new schema"})");
  // The model's reply, here at a fixed time ahead of every notice below.
  const auto reply = [&](const std::string& ts, const std::string& text) {
    return claude_line("assistant", ts,
                       R"({"id":"msg_31","type":"message","role":"assistant","model":"claude-opus-4-1-20250805","content":[{"type":"text","text":")" +
                           text + R"("}],"stop_reason":"end_turn","stop_sequence":null,"usage":{"input_tokens":2100,"output_tokens":160}})");
  };
  // The program's notice at the end of a turn, flagged as an API error and carrying the text under
  // test.
  const auto notice = [&](const std::string& ts, const std::string& text) {
    return claude_line("assistant", ts,
                       R"({"id":"msg_syn","container":null,"model":"<synthetic>","role":"assistant","stop_reason":"stop_sequence","stop_sequence":"","type":"message","usage":{"input_tokens":0,"output_tokens":0,"cache_creation_input_tokens":0,"cache_read_input_tokens":0,"server_tool_use":{"web_search_requests":0},"service_tier":null},"content":[{"type":"text","text":")" +
                           text + R"("}]})",
                       R"("isApiErrorMessage":true,)");
  };
  // limit_at is the notice's timestamp in milliseconds and resets_at is the time the text names.
  // In the Tokyo case, 12:00 UTC is 21:00 in Tokyo, already past 8:30pm, so the reset is the next
  // day's 20:30, 84,600,000 ms (23.5 hours) later.
  const struct {
    std::string text;
    const char* ts;
    std::int64_t limit_at;
    std::optional<std::int64_t> resets_at;
    const char* local_zone = "Europe/Berlin";
  } cases[] = {
      {"You've hit your weekly limit \u00b7 resets Jul 31, 2am (UTC)", "2025-07-28T21:30:00Z", 1753738200000,
       1753927200000 /* 2025-07-31 02:00Z */},
      {"You've hit your weekly limit \u00b7 resets Sep 15 at 7pm", "2025-09-13T21:30:00Z", 1757799000000,
       1757955600000 /* 2025-09-15 19:00 in Berlin */},
      {"You've hit your session limit \u00b7 resets 8:30pm (Asia/Tokyo)", "2025-09-13T12:00:00Z", 1757764800000,
       1757849400000 /* the next day, 20:30 in Tokyo */},
      {"Weekly limit reached \u00b7 resets 10am (Asia/Seoul) \u00b7 /upgrade to Max or turn on /extra-usage",
       "2025-12-16T15:00:00Z", 1765897200000, 1765933200000 /* 2025-12-17 10:00 in Seoul */},
      {"You've hit your limit \u00b7 resets 11pm (America/Anchorage)", "2025-12-16T22:00:00Z", 1765922400000,
       1765958400000 /* 23:00 that day in Anchorage */},
      // Across a clock change: 23:30 on the night Berlin's clocks went back
      // is followed by midnight half an hour later, and a time New York's
      // clocks skipped that day comes the next day.
      {"You've hit your limit \u00b7 resets 12am", "2025-10-26T22:30:00Z", 1761517800000,
       1761519600000 /* 2025-10-27 00:00 in Berlin */},
      {"You've hit your limit \u00b7 resets 2:30am (America/New_York)", "2026-03-08T08:00:00Z", 1772956800000,
       1773037800000 /* 2026-03-09 02:30 in New York */},
      {"You've hit your limit \u00b7 resets 2:30am", "2026-03-08T08:00:00Z", 1772956800000,
       1773037800000 /* 2026-03-09 02:30 in New York */, "America/New_York"},
  };
  int n = 0;
  for (const auto& c : cases) {
    ::setenv("TZ", c.local_zone, 1);
    ::tzset();
    // Request, reply and notice: the notice is last, so the session is stopped.
    const auto stopped =
        read_both("claude-code", "today" + std::to_string(n++) + ".jsonl",
                  {request, reply("2025-07-28T21:29:30Z", "Moving them in three steps."), notice(c.ts, c.text)});
    ASSERT_TRUE(stopped) << c.text;
    EXPECT_EQ(limit_fields(stopped->summary), (LimitFields{true, c.limit_at, c.resets_at})) << c.text;
    // The note keeps the notice's text exactly as it was written.
    EXPECT_EQ(stopped->summary.limit_note, c.text) << c.text;

    // The model quoting the same words is no limit.
    const auto quoted = read_both("claude-code", "quoted" + std::to_string(n) + ".jsonl",
                                  {request, reply(c.ts, "Users report: " + c.text)});
    ASSERT_TRUE(quoted) << c.text;
    EXPECT_FALSE(quoted->summary.limit_hit) << c.text;
    EXPECT_EQ(quoted->summary.limit_note, std::nullopt) << c.text;
    EXPECT_EQ(quoted->summary.resets_at, std::nullopt) << c.text;
  }
}

// Codex stopping in sequence: a new stop has its own reset or none, never an
// older stop's; a stop lasts until the later reset of the windows used up
// (the first window's when none is), whether the count names the stop or
// not, and a window is known by its length, not its slot; a window at 100 %
// whose reset lies before the count is over. The list and the opened chat
// agree on every limit field.
TEST_F(SummaryReading, CodexStopsInSequence) {
  // Builds one rollout line with a timestamp, a type and a raw JSON payload.
  const auto line = [](const std::string& ts, const std::string& type, const std::string& payload) {
    return R"({"timestamp":")" + ts + R"(","type":")" + type + R"(","payload":)" + payload + "}";
  };
  const auto ask = [&](const std::string& ts, const std::string& text) {
    return line(ts, "response_item",
                R"({"type":"message","role":"user","content":[{"type":"input_text","text":")" + text + R"("}]})");
  };
  const auto answer = [&](const std::string& ts, const std::string& text) {
    return line(ts, "response_item",
                R"({"type":"message","role":"assistant","content":[{"type":"output_text","text":")" + text + R"("}]})");
  };
  // The error that refuses a request, with the error code given as a plain string.
  const auto refusal = [&](const std::string& ts) {
    return line(ts, "event_msg",
                R"({"type":"error","message":"You've hit your usage limit. Upgrade to Pro (https://openai.com/chatgpt/pricing) or try again later.","codex_error_info":"usage_limit_exceeded"})");
  };
  // Wraps a rate_limits object in a token_count event whose usage numbers stay the same in every
  // case.
  const auto count = [&](const std::string& ts, const std::string& limits) {
    return line(ts, "event_msg",
                R"({"type":"token_count","info":{"total_token_usage":{"input_tokens":52000,"cached_input_tokens":40000,"output_tokens":3100,"reasoning_output_tokens":1200,"total_tokens":55100},"last_token_usage":{"input_tokens":9000,"cached_input_tokens":8000,"output_tokens":400,"reasoning_output_tokens":100,"total_tokens":9400},"model_context_window":272000},"rate_limits":)" +
                    limits + "}");
  };
  // The opening ends stopped: a count with the 300-minute window at 100 % and the limit named,
  // with reset 1746097200 seconds, then a refusal.
  const std::vector<std::string> opening{
      line("2025-05-01T10:00:00Z", "session_meta", R"({"id":"r9","cwd":"/w/ledger","git":{"branch":"main"}})"),
      ask("2025-05-01T10:00:01Z", "Export the ledger as CSV"),
      answer("2025-05-01T10:02:00Z", "Writing the exporter."),
      // The first stop, at 10:03, its reset at 11:00.
      count("2025-05-01T10:03:00Z",
            R"({"primary":{"used_percent":100.0,"window_minutes":300,"resets_at":1746097200},"secondary":{"used_percent":40.0,"window_minutes":10080,"resets_at":1746694800},"rate_limit_reached_type":"primary"})"),
      refusal("2025-05-01T10:03:01Z"),
  };
  // Copies the opening and appends the given lines, so every case starts from the same first stop.
  const auto after_opening = [&](std::initializer_list<std::string> more) {
    std::vector<std::string> lines = opening;
    lines.insert(lines.end(), more);
    return lines;
  };
  // The two stops are 7200 seconds apart; count_at is the same moment as the second stop.
  const std::int64_t first_stop = 1746093780000;   // 10:03
  const std::int64_t second_stop = 1746100980000;  // 12:03
  const std::int64_t count_at = 1746100980000;
  const std::string later = "2025-05-01T12:03:00Z";
  // A refusal with no count of its own gives no reset rather than the first stop's. A 100 % count
  // with no resets_at gives none either. A named stop whose reset 1746097200 lies before the
  // count's 1746100980 gives none. A count whose reset is 1746108180, 7200 seconds after it, gives
  // that reset.
  const struct {
    const char* name;
    std::vector<std::string> lines;
    bool limit;
    std::optional<std::int64_t> limit_at;
    std::optional<std::int64_t> resets_at;
  } cases[] = {
      {"the first stop", opening, true, first_stop, 1746097200000},
      {"asked again two hours on, refused", after_opening({ask("2025-05-01T12:02:59Z", "Go on with the export"), refusal(later)}),
       true, second_stop, std::nullopt},
      {"carried on, then refused",
       after_opening({ask("2025-05-01T11:05:00Z", "Go on"), answer("2025-05-01T11:05:30Z", "Done."), ask("2025-05-01T12:02:59Z", "Now the totals"),
                      refusal(later)}),
       true, second_stop, std::nullopt},
      {"asked again, then a count at 100 % with no reset",
       after_opening({ask("2025-05-01T12:02:59Z", "Go on"), count(later, R"({"primary":{"used_percent":100.0,"window_minutes":300},"secondary":null})")}),
       true, count_at, std::nullopt},
      {"asked again, then a stop named with a reset before the count",
       after_opening({ask("2025-05-01T12:02:59Z", "Go on"),
                      count(later, R"({"primary":{"used_percent":100.0,"window_minutes":300,"resets_at":1746097200},"secondary":null,"rate_limit_reached_type":"primary"})")}),
       true, count_at, std::nullopt},
      {"asked again, then a stop with its own reset",
       after_opening({ask("2025-05-01T12:02:59Z", "Go on"),
                      count(later, R"({"primary":{"used_percent":100.0,"window_minutes":300,"resets_at":1746108180},"secondary":null})"),
                      refusal("2025-05-01T12:03:01Z")}),
       true, count_at, 1746108180000},
  };
  // The counter carries on into the windows loop below, so no file name repeats.
  int n = 0;
  for (const auto& c : cases) {
    const auto whole = read_both("codex", "sequence" + std::to_string(n++) + ".jsonl", c.lines);
    ASSERT_TRUE(whole) << c.name;
    EXPECT_EQ(limit_fields(whole->summary), (LimitFields{c.limit, c.limit_at, c.resets_at})) << c.name;
  }

  // Which window ends the stop: primary at 40 % resetting in 2 hours and
  // secondary at 100 % resetting in 3 days, with the stop named and not.
  const std::string asked = ask("2025-05-01T12:00:00Z", "Export the ledger as CSV");
  // Session meta, one prompt and a single count at the moment given by stop.
  const auto one_count = [&](const std::string& limits) {
    return std::vector<std::string>{line("2025-05-01T12:00:00Z", "session_meta", R"({"id":"r10","cwd":"/w/ledger"})"), asked,
                                    count("2025-05-01T12:00:00Z", limits)};
  };
  // The count's time in milliseconds; every stop below starts here.
  const std::int64_t stop = 1746100800000;  // 12:00
  // The reset is the later reset of the windows at 100 %; when a stop is named but no window is
  // full, it is the first window's. The 10080-minute window is recognised wherever it sits. The
  // note names the stop's reported type or else the slot that filled. A full window whose reset,
  // 1746097200, lies before the count's 1746100800 is already over.
  const struct {
    const char* name;
    std::string limits;
    std::optional<std::int64_t> limit_at;  // none: no stop
    std::optional<std::int64_t> resets_at;
    std::optional<std::string> note;
  } windows[] = {
      {"the weekly window used up, the stop named",
       R"({"primary":{"used_percent":40.0,"window_minutes":300,"resets_at":1746108000},"secondary":{"used_percent":100.0,"window_minutes":10080,"resets_at":1746360000},"rate_limit_reached_type":"secondary"})",
       stop, 1746360000000, "Codex usage limit reached (secondary)."},
      {"the same named with another word",
       R"({"primary":{"used_percent":40.0,"window_minutes":300,"resets_at":1746108000},"secondary":{"used_percent":100.0,"window_minutes":10080,"resets_at":1746360000},"rate_limit_reached_type":"workspace_member_usage_limit_reached"})",
       stop, 1746360000000, "Codex usage limit reached (workspace_member_usage_limit_reached)."},
      {"the weekly window used up, not named",
       R"({"primary":{"used_percent":40.0,"window_minutes":300,"resets_at":1746108000},"secondary":{"used_percent":100.0,"window_minutes":10080,"resets_at":1746360000}})",
       stop, 1746360000000, "Codex usage limit reached (secondary)."},
      {"named, no window used up: the first window's reset",
       R"({"primary":{"used_percent":97.0,"window_minutes":300,"resets_at":1746108000},"secondary":{"used_percent":60.0,"window_minutes":10080,"resets_at":1746360000},"rate_limit_reached_type":"secondary"})",
       stop, 1746108000000, "Codex usage limit reached (secondary)."},
      {"the weekly window in the first slot alone, named",
       R"({"primary":{"used_percent":100.0,"window_minutes":10080,"resets_at":1746360000},"secondary":null,"rate_limit_reached_type":"primary"})",
       stop, 1746360000000, "Codex usage limit reached (primary)."},
      {"the weekly window in the first slot alone, not named",
       R"({"primary":{"used_percent":100.0,"window_minutes":10080,"resets_at":1746360000},"secondary":null})", stop,
       1746360000000, "Codex usage limit reached (primary)."},
      {"a window at 100 % whose reset has passed is over",
       R"({"primary":{"used_percent":100.0,"window_minutes":300,"resets_at":1746097200},"secondary":{"used_percent":40.0,"window_minutes":10080,"resets_at":1746694800}})",
       std::nullopt, std::nullopt, std::nullopt},
      {"one window over, the other used up",
       R"({"primary":{"used_percent":100.0,"window_minutes":300,"resets_at":1746097200},"secondary":{"used_percent":100.0,"window_minutes":10080,"resets_at":1746360000}})",
       stop, 1746360000000, "Codex usage limit reached (secondary)."},
  };
  // Each shape is one session of three lines, checked for all three limit fields and the note.
  for (const auto& w : windows) {
    const auto whole = read_both("codex", "windows" + std::to_string(n++) + ".jsonl", one_count(w.limits));
    ASSERT_TRUE(whole) << w.name;
    EXPECT_EQ(limit_fields(whole->summary), (LimitFields{w.limit_at.has_value(), w.limit_at, w.resets_at})) << w.name;
    EXPECT_EQ(whole->summary.limit_note, w.note) << w.name;
  }
}

// The newest notice counts wherever it lies: six slash commands after it
// (no reply) leave the session stopped, and a chat that carried on for long
// after it keeps the moment of its limit.
TEST_F(SummaryReading, TheNewestNoticeCountsWhereverItLies) {
  const std::string request = claude_line("user", "2025-03-01T10:00:00Z", R"({"role":"user","content":"Add the refund endpoint"})");
  const std::string notice = claude_line(
      "assistant", "2025-03-01T13:00:00Z",
      R"({"id":"msg_syn","type":"message","role":"assistant","model":"<synthetic>","content":[{"type":"text","text":"Claude AI usage limit reached|1740841200"}],"usage":{"input_tokens":0,"output_tokens":0}})",
      R"("isApiErrorMessage":true,)");
  // The notice is the second line, followed by six slash commands and no reply.
  std::vector<std::string> slash{request, notice};
  // Each command goes in as a user prompt: its name, a message that is the command without its
  // slash (command + 1), and empty args.
  for (const char* command : {"/status", "/usage", "/cost", "/model", "/help", "/config"}) {
    slash.push_back(claude_line("user", "2025-03-01T13:01:00Z",
                           std::string(R"({"role":"user","content":"<command-name>)") + command +
                               R"(</command-name>\n<command-message>)" + (command + 1) +
                               R"(</command-message>\n<command-args></command-args>"})"));
  }
  // After the notice comes one request and eight tool-call replies, whose ids and timestamps count
  // up with i.
  std::vector<std::string> carried{request, notice,
                                   claude_line("user", "2025-03-01T15:05:00Z", R"({"role":"user","content":"Go on with the refunds"})")};
  for (int i = 0; i < 8; ++i) {
    carried.push_back(claude_line(
        "assistant", "2025-03-01T15:05:3" + std::to_string(i) + "Z",
        R"({"id":"msg_2)" + std::to_string(i) +
            R"(","type":"message","role":"assistant","model":"claude-sonnet-4-5-20250929","content":[{"type":"tool_use","id":"toolu_)" +
            std::to_string(i) + R"(","name":"Read","input":{"file_path":"/w/shop/f)" + std::to_string(i) +
            R"(.ts"}}],"usage":{"input_tokens":1400,"output_tokens":90}})"));
  }
  const std::int64_t hit = 1740834000000;  // 2025-03-01T13:00:00Z
  const struct {
    const char* name;
    std::vector<std::string> lines;
    bool limit;
  } cases[] = {
      {"six slash commands after the notice", slash, true},
      {"carried on for more than six events", carried, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto whole = read_both("claude-code", "far" + std::to_string(n++) + ".jsonl", c.lines);
    ASSERT_TRUE(whole) << c.name;
    // At least kSummaryEvents events follow the notice, so it lies outside the last
    // kSummaryEvents, and both readings must still find it.
    EXPECT_GT(whole->events.size(), kSummaryEvents + 1) << c.name;
    EXPECT_EQ(whole->summary.limit_hit, c.limit) << c.name;
    // The time of the notice is kept whether or not the chat carried on after it.
    EXPECT_EQ(whole->summary.limit_at, hit) << c.name;
    EXPECT_EQ(whole->summary.limit_note, "Claude AI usage limit reached|1740841200") << c.name;
    EXPECT_EQ(whole->summary.resets_at, 1740841200000) << c.name;
  }
}

// A value that is not JSON in a field the summary passes over: the list and
// the opened chat take the line alike, with its prompt, its reply, its tool
// call and its usage.
TEST_F(SummaryReading, AFaultInAFieldTheSummaryPassesOverCountsInBothReadings) {
  // Every line shares this one timestamp.
  const std::string t = "2025-03-01T10:00:00Z";
  const auto user = [&](const std::string& more, const std::string& text) {
    return R"({"type":"user","timestamp":")" + t + R"(",)" + more + R"("message":{"role":"user","content":")" + text + R"("}})";
  };
  // Each assistant line holds a text block and a Bash tool call with usage; input_more adds a
  // field to the tool input and must end with a comma.
  const auto assistant = [&](const std::string& id, const std::string& input_more) {
    return R"({"type":"assistant","timestamp":")" + t + R"(","message":{"id":")" + id +
           R"(","model":"claude-x","usage":{"input_tokens":700,"output_tokens":3},"content":[{"type":"text","text":"on it"},)" +
           R"({"type":"tool_use","name":"Bash","input":{"description":"list",)" + input_more + R"("command":"ls"}}]}})";
  };
  // Values that are not valid JSON: cut-off literals, a leading zero, a lone minus, an exponent
  // out of range, trailing text, and escapes that are unknown or too short.
  const std::string values[] = {"tru", "nul", "f1", "01", "-", "1e999", R"(9"x")", R"("\x")", R"("\u12")", R"("\0")"};
  for (std::size_t v = 0; v < std::size(values); ++v) {
    const std::string& value = values[v];
    const std::string name = "fault" + std::to_string(v) + ".jsonl";
    // The faulty value sits in toolUseResult of the second prompt and in the second tool input;
    // both lines still count, giving two prompts, two replies, two tool calls and two usage
    // samples.
    const auto whole = read_both("claude-code", name,
                                 {user("", "go"), assistant("a1", ""),
                                  user(R"("toolUseResult":{"stdout":)" + value + "},", "after the fault"),
                                  assistant("a2", R"("x":)" + value + ",")});
    ASSERT_TRUE(whole) << value;
    EXPECT_EQ(whole->summary.user_turns, 2u) << value;
    EXPECT_EQ(whole->summary.last_prompt, "after the fault") << value;
    EXPECT_EQ(whole->summary.assistant_turns, 2u) << value;
    EXPECT_EQ(whole->summary.tool_calls, 2u) << value;
    EXPECT_EQ(whole->usage_samples.size(), 2u) << value;
  }
}

// Lines changed at random, a byte at a time, from shapes of every kind the
// summary reads: the list and the opened chat take the same lines.
TEST_F(SummaryReading, LinesChangedAtRandomReadAlikeInBothReadings) {
  const std::string t = "2025-03-01T10:00:00Z";
  // Four lines that cover the shapes the summary reads: nested results, escapes, usage, tool
  // input, a result with parts, and a summary title.
  const std::vector<std::string> base = {
      R"({"type":"user","timestamp":")" + t + R"(","cwd":"/w","toolUseResult":{"stdout":"a\nb","code":0,"ok":true,"n":null},"message":{"role":"user","content":"go \u00e9"}})",
      R"({"type":"assistant","timestamp":")" + t + R"(","message":{"id":"m1","model":"claude-x","usage":{"input_tokens":12,"output_tokens":3},"content":[{"type":"text","text":"on it"},{"type":"tool_use","name":"Bash","input":{"description":"list","command":"ls -l","timeout":1.5e3}}]}})",
      R"({"type":"user","timestamp":")" + t + R"(","message":{"role":"user","content":[{"type":"tool_result","content":[{"type":"text","text":"out \"q\""}],"is_error":false},{"type":"text","text":"next"}]}})",
      R"({"type":"summary","summary":"a title","leafUuid":"x-1"})",
  };
  // JSON punctuation, digits, the letters of literals and escapes, then NUL, 0x01 and 0xff; NUL is
  // appended as std::string(1, '\0') because a literal would end at it.
  const std::string bytes = std::string("\"\\{}[],:01-9eEtfnux .") + std::string(1, '\0') + "\x01\xff";
  // A fixed seed makes every run change the same bytes, so a failure can be reproduced.
  std::mt19937 random(54);
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::string> lines = base;
    // Each round changes one byte of one line: it deletes it, inserts a byte from the set, or
    // overwrites it. Only agreement between the two readings is checked.
    std::string& line = lines[random() % lines.size()];
    const std::size_t at = random() % line.size();
    switch (random() % 3) {
      case 0: line.erase(at, 1); break;
      case 1: line.insert(at, 1, bytes[random() % bytes.size()]); break;
      default: line[at] = bytes[random() % bytes.size()]; break;
    }
    // The changed line is printed on failure.
    EXPECT_TRUE(read_both("claude-code", "changed" + std::to_string(round) + ".jsonl", lines)) << line;
  }
}

// A line holding a value nested past the whole reading's parser keeps its
// turn in both readings, the value left out and a note saying so after what
// the line gave; a line within the parser's depth reads whole, with no note.
TEST_F(SummaryReading, ALineNestedTooDeepKeepsItsTurnWithANote) {
  const std::string t = "2025-03-01T10:00:00Z";
  // depth opening brackets followed by depth closing ones.
  const auto nest = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Counts the notes that say a value nested too deep was left out.
  const auto notes = [](const ParsedSessionPtr& p) {
    std::size_t n = 0;
    for (const auto& e : p->events) n += e.kind == EventKind::Note && e.text == kDeepValueNote ? 1 : 0;
    return n;
  };
  // `levels` counts the line's object too.
  for (const int levels : {1000, 1020, 1022, 1023, 1024, 1025, 1026, 1030, 2000}) {
    // Claude Code: a prompt beside the deep value, then a tool call whose
    // input holds it (the line's object, the message, its content, the
    // block and the input come first).
    const std::string claude_user = R"({"type":"user","timestamp":")" + t + R"(","toolUseResult":)" + nest(levels - 1) +
                                    R"(,"message":{"role":"user","content":"deep )" + std::to_string(levels) + R"("}})";
    const std::string claude_call = R"({"type":"assistant","timestamp":")" + t +
                                    R"(","message":{"id":"d","usage":{"input_tokens":5},"content":[{"type":"tool_use","name":"Bash","input":{"command":"ls","x":)" +
                                    nest(levels - 5) + "}}]}}";
    // Codex: a prompt whose part holds the deep value (the line, the
    // payload, its content and the part come first).
    const std::string codex_user =
        R"({"timestamp":"2025-05-01T10:00:01Z","type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"deep )" +
        std::to_string(levels) + R"(","x":)" + nest(levels - 4) + "}]}}";
    // More than 1024 levels is past the full reading's parser. Then every line after the first
    // gets one note, so 1025 gives two notes for the "claude-code" case and one for the "codex"
    // case, while 1024 gives none.
    const bool cut = levels > 1024;
    const struct {
      const char* source;
      std::string name;
      std::vector<std::string> lines;
      std::size_t users, tools;
    } cases[] = {
        {"claude-code", "deep" + std::to_string(levels) + ".jsonl",
         {R"({"type":"user","timestamp":")" + t + R"(","message":{"role":"user","content":"go"}})", claude_user, claude_call},
         2, 1},
        {"codex", ".codex/sessions/2025/deep" + std::to_string(levels) + ".jsonl",
         {R"({"timestamp":"2025-05-01T10:00:00Z","type":"session_meta","payload":{"cwd":"/c"}})", codex_user}, 1, 0},
    };
    // The prompt and tool call on a deep line still count, and the last prompt is the deep line's
    // text, cut or not.
    for (const auto& c : cases) {
      const auto whole = read_both(c.source, c.name, c.lines);
      ASSERT_TRUE(whole) << c.name;
      EXPECT_EQ(whole->summary.user_turns, c.users) << c.name;
      EXPECT_EQ(whole->summary.last_prompt, "deep " + std::to_string(levels)) << c.name;
      EXPECT_EQ(whole->summary.tool_calls, c.tools) << c.name;
      EXPECT_EQ(notes(whole), cut ? c.lines.size() - 1 : 0u) << c.name;
    }
  }
}

// The same for the other transcripts read for their summary only.
TEST_F(SummaryReading, TheSummaryReadFromTheLinesEqualsTheWholeReadingForEveryLinesSource) {
  // Wraps a step body in an object that starts with its creation time.
  const auto step = [](const std::string& body) {
    return R"({"created_at":"2025-06-01T08:00:00Z",)" + body + "}";
  };
  // A request, a reply that names a quota, four tool steps and a last request: more events than
  // the quick read keeps.
  std::vector<std::string> antigravity{step(R"("type":"USER_INPUT","content":"<USER_REQUEST>Build it</USER_REQUEST>")"),
                                       step(R"("type":"PLANNER_RESPONSE","content":"quota exhausted, stopping")")};
  for (int i = 0; i < 4; ++i) {
    antigravity.push_back(step(R"("type":"PLANNER_RESPONSE","tool_calls":[{"name":"view","args":{"Path":"/a"}}])"));
  }
  antigravity.push_back(step(R"("type":"USER_INPUT","content":"<USER_REQUEST>and then</USER_REQUEST>")"));
  const struct {
    const char* source;
    fs::path file;
    std::string text;
  } cases[] = {
      {"codex", home / ".codex/sessions/2025/c.jsonl", join(codex_lines())},
      {"antigravity", home / ".gemini/antigravity/brain/b1/.system_generated/logs/transcript.jsonl", join(antigravity)},
  };
  // Each source reads from its own file path, where the catalogue expects it.
  for (const auto& c : cases) {
    write(c.file, c.text);
    Catalogue catalogue;
    const auto brief = catalogue.summarize(c.source, c.file);
    const auto whole = catalogue.parse(c.source, c.file);
    ASSERT_TRUE(brief && whole) << c.source;
    // The full reading must have more events than the quick read keeps, so the comparison covers a
    // file the quick read only partly keeps.
    EXPECT_GT(whole->events.size(), kSummaryEvents) << c.source;
    EXPECT_LE(brief->events.size(), kSummaryEvents) << c.source;
    EXPECT_EQ(listed_part(brief), listed_part(whole)) << c.source;
  }
}

}  // namespace
}  // namespace zelto
