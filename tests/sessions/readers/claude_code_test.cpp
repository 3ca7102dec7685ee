/*
 * Tests the Claude Code transcript reader. Each case builds JSON lines with the helpers below and
 * runs either read_claude_code or a ClaudeCodeReader fed a simdjson padded buffer. It then checks
 * the ParsedSession's summary, events, usage samples and prompt times. The helpers paste raw JSON
 * fragments into fixed line shapes, so an `extra` fragment must be empty or end with a comma.
 * clean_claude_user_text is checked on its own, for how one user text becomes zero or one event.
 * One case builds two different message ids with one std::hash value and checks that the second
 * still counts as a new message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sessions/readers/claude_code.hpp"

namespace zelto {
namespace {

// Ends every line with a line feed, the last one too, so {"a","b"} gives "a\nb\n" and a reader
// sees each line complete.
std::string lines(std::initializer_list<std::string> ls) {
  std::string out;
  for (const auto& l : ls) {
    out += l;
    out += '\n';
  }
  return out;
}

// Builds one user line. `extra` is pasted between the type key and the timestamp key, so it must
// be empty or end in a comma. `content_json` must already be JSON: a quoted string or an array of
// blocks.
std::string user(const std::string& content_json, const std::string& extra = "",
                 const std::string& ts = "2025-03-01T10:00:00Z") {
  return R"({"type":"user",)" + extra + R"("timestamp":")" + ts +
         R"(","message":{"role":"user","content":)" + content_json + "}}";
}

// JSON written over several lines in a test, as one transcript line.
std::string oneline(std::string s) {
  std::erase(s, '\n');
  return s;
}

// Builds one assistant line whose message always names model "claude-x". `usage` is added only
// when non-empty, so the default leaves the message with no usage object. `extra` follows the same
// trailing-comma rule as in user().
std::string assistant(const std::string& id, const std::string& content_json,
                      const std::string& usage = "", const std::string& extra = "",
                      const std::string& ts = "2025-03-01T10:00:05Z") {
  std::string msg = R"({"id":")" + id + R"(","model":"claude-x","content":)" + content_json;
  if (!usage.empty()) msg += R"(,"usage":)" + usage;
  msg += "}";
  return R"({"type":"assistant",)" + extra + R"("timestamp":")" + ts + R"(","message":)" + msg +
         "}";
}

// The sums used below: all four counts give 10+20+300+4 = 334 context tokens. A usage sample
// leaves out the cache reads, giving 10+20+4 = 34.
const char* kUsage =
    R"({"input_tokens":10,"cache_creation_input_tokens":20,"cache_read_input_tokens":300,"output_tokens":4})";

// Turns the events into their kind names, so a whole event sequence can be compared in one
// expectation.
std::vector<std::string> kinds(const ParsedSession& p) {
  std::vector<std::string> out;
  for (const auto& e : p.events) out.emplace_back(event_kind_text(e.kind));
  return out;
}

TEST(ClaudeCode, TitleCandidates) {
  struct Case {
    std::string text;
    std::string title;
  };
  // A custom title wins in either order. A later summary whose value is a number leaves no title
  // at all, not the earlier "S". Empty input gives an empty title.
  const Case cases[] = {
      {lines({R"({"type":"summary","summary":"S"})", R"({"type":"custom-title","customTitle":"C"})"}), "C"},
      {lines({R"({"type":"custom-title","customTitle":"C"})", R"({"type":"summary","summary":"S"})"}), "C"},
      {lines({R"({"type":"summary","summary":"S"})", R"({"type":"summary","summary":5})"}), ""},
      {lines({R"({"type":"summary","summary":"S"})"}), "S"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(read_claude_code(c.text).summary.title, c.title) << c.text;
}

TEST(ClaudeCode, FolderBranchStartAndModel) {
  // The meta line gives no event but still supplies the folder and the start time. m2 has empty
  // content and no usage, so it adds no event and leaves the context at m1's 334.
  const auto p = read_claude_code(lines({
      user(R"("meta")", R"("isMeta":true,"cwd":"/work/app","gitBranch":"main",)",
           "2025-03-01T09:00:00Z"),
      user(R"("hello")", R"("cwd":"/elsewhere","gitBranch":"",)"),
      assistant("m1", R"([{"type":"text","text":"hi"}])", kUsage, R"("gitBranch":"feat",)"),
      assistant("m2", R"([])", "", "", "2025-03-01T10:00:06Z"),
  }));
  EXPECT_EQ(p.summary.cwd, "/work/app");  // the first text wins, meta lines too
  EXPECT_EQ(p.summary.branch, "feat");    // the last non-empty wins
  EXPECT_EQ(p.summary.started, "2025-03-01T09:00:00Z");
  EXPECT_EQ(p.summary.model, "claude-x");
  EXPECT_EQ(p.summary.context_tokens, 334u);
  EXPECT_EQ(kinds(p), (std::vector<std::string>{"user", "assistant"}));
}

TEST(ClaudeCode, LongOneLineFieldsAreBoundedWhereRead) {
  // One mebibyte of text. Each field that takes it should come out cut to 90 characters plus the
  // three-byte U+2026 ellipsis held in `cut`.
  const std::string huge(1 << 20, 'x');
  const std::string cut = std::string(90, 'x') + "\xE2\x80\xA6";
  for (std::string_view type : {"summary", "custom-title"}) {
    const std::string key = type == "summary" ? "summary" : "customTitle";
    const auto p = read_claude_code(lines({R"({"type":")" + std::string(type) + R"(",")" + key +
                                           R"(":")" + huge + R"("})"}));
    EXPECT_EQ(p.summary.title, cut) << type;
  }
  // A 5001-byte folder is dropped, not cut, so the second line's "/work/app" becomes the folder.
  const std::string long_folder = "/" + std::string(5000, 'd');
  const auto p = read_claude_code(lines({
      user(R"("one")", R"("cwd":")" + long_folder + R"(","gitBranch":")" + huge + R"(",)"),
      user(R"("two")", R"("cwd":"/work/app",)", huge),
      assistant("m1", R"([{"type":"text","text":"hi"}])", kUsage, ""),
  }));
  EXPECT_EQ(p.summary.cwd, "/work/app");  // no folder has a 5000-byte path
  EXPECT_EQ(p.summary.branch, cut);
  EXPECT_EQ(p.summary.started, "2025-03-01T10:00:00Z");
  ASSERT_EQ(p.events.size(), 3u);
  EXPECT_FALSE(p.events[1].ts);  // a megabyte is no time
  // A line with no timestamp and no usage still sets the model, cut the same way as the title.
  const std::string with_model = lines({R"({"type":"assistant","message":{"id":"a","model":")" + huge +
                                        R"(","content":[]}})"});
  EXPECT_EQ(read_claude_code(with_model).summary.model, cut);
}

TEST(ClaudeCode, UsageSamplesPerMessageId) {
  // Trace: m1 gives 34, and the second m1 line repeats the id, so it gives no sample. The
  // sidechain gives 7. The id-less line and the numeric id 5 share the empty id, so only the first
  // of them (2) counts. m9 with a bad time uses up its id, so the later m9 gives nothing, yet the
  // context still comes from that last m9 reply.
  const auto p = read_claude_code(lines({
      assistant("m1", R"([{"type":"text","text":"a"}])", kUsage),
      assistant("m1", R"([{"type":"tool_use","name":"Read","input":{"file_path":"/a"}}])",
                R"({"input_tokens":1,"output_tokens":1})"),
      // Sidechain: a sample, but no events, model or context.
      R"({"type":"assistant","isSidechain":true,"timestamp":"2025-03-01T10:01:00Z","message":{"id":"side","model":"other","usage":{"input_tokens":7},"content":[{"type":"text","text":"hidden"}]}})",
      // No text id: the empty id, sampled once.
      R"({"type":"assistant","timestamp":"2025-03-01T10:02:00Z","message":{"usage":{"output_tokens":2}}})",
      R"({"type":"assistant","timestamp":"2025-03-01T10:03:00Z","message":{"id":5,"usage":{"output_tokens":3}}})",
      // A bad time uses up the id: no sample now or later.
      R"({"type":"assistant","timestamp":"yesterday","message":{"id":"m9","usage":{"output_tokens":9}}})",
      assistant("m9", "[]", R"({"output_tokens":9})"),
  }));
  ASSERT_EQ(p.usage_samples.size(), 3u);
  EXPECT_EQ(p.usage_samples[0].tokens, 34u);  // cache reads not counted
  EXPECT_EQ(p.usage_samples[1].tokens, 7u);
  EXPECT_EQ(p.usage_samples[2].tokens, 2u);
  EXPECT_EQ(p.summary.model, "claude-x");
  EXPECT_EQ(p.summary.context_tokens, 9u);  // the last reply that had a usage sum
  EXPECT_EQ(kinds(p), (std::vector<std::string>{"assistant", "tool"}));
}

// Two message ids of 16 characters with the same standard string hash
// (libstdc++'s, a Murmur-style hash of 8-byte blocks that can be run
// backwards): the second block of the second id is solved from the first
// ids' states, and the search keeps going until it is printable.
std::pair<std::string, std::string> ids_of_one_standard_hash() {
  // The 64-bit multiplier. It is odd, so it has an inverse modulo 2^64, which unblock needs.
  constexpr std::uint64_t kMul = (std::uint64_t{0xc6a4a793} << 32) + 0x5bd1e995;
  std::uint64_t inverse = kMul;  // Newton's iteration for the inverse mod 2^64
  // An odd number is its own inverse modulo 8 (3 correct bits), and each step doubles the correct
  // bits: 3, 6, 12, 24, 48, 96. Six steps therefore cover all 64.
  for (int i = 0; i < 6; ++i) inverse *= 2 - kMul * inverse;
  // The shift of 47 is more than half of 64, so mix is its own inverse: applied twice, the v >> 94
  // term is zero.
  const auto mix = [](std::uint64_t v) { return v ^ (v >> 47); };
  const auto block = [&](std::uint64_t data) { return mix(data * kMul) * kMul; };
  // Undoes block by reversing each step: multiply by the inverse, unmix, then multiply by the
  // inverse again.
  const auto unblock = [&](std::uint64_t mixed) { return mix(mixed * inverse) * inverse; };
  // Reads the first 8 bytes of s as one block in the machine's byte order. The tail written back
  // below uses the same order, so the round trip matches.
  const auto load = [](const std::string& s) {
    std::uint64_t v = 0;
    std::memcpy(&v, s.data(), 8);
    return v;
  };
  // The state before any block for a 16-byte key, formed from the fixed seed and the length. Both
  // ids are 16 bytes, so they start from the same state.
  const std::uint64_t start = 0xc70f6907ULL ^ (16 * kMul);
  const std::string a = "msg_0000AAAAAAAA";
  // The state after a's first block. a's second block is then its last 8 bytes, "AAAAAAAA".
  const std::uint64_t after_a = (start ^ block(load(a))) * kMul;
  // 26^4 = 456976 choices of four lowercase letters after "msg_", each giving b a different
  // first-block state.
  for (std::uint64_t n = 0; n < 26 * 26 * 26 * 26; ++n) {
    std::string b = "msg_....";
    b[4] = static_cast<char>('a' + n % 26);
    b[5] = static_cast<char>('a' + n / 26 % 26);
    b[6] = static_cast<char>('a' + n / 676 % 26);
    b[7] = static_cast<char>('a' + n / 17576 % 26);
    const std::uint64_t after_b = (start ^ block(load(b))) * kMul;
    // After the second block the states are (after_a ^ block(a2)) * kMul and (after_b ^ block(x))
    // * kMul. They match when block(x) = after_a ^ block(a2) ^ after_b, so x is that value
    // unblocked. The final mixing then gives equal hashes.
    const std::uint64_t second = unblock(after_a ^ block(load(a.substr(8))) ^ after_b);
    std::string tail(8, ' ');
    std::memcpy(tail.data(), &second, 8);
    // The solved bytes must be printable and free of quotes and backslashes, so the id can sit in
    // a JSON string unescaped.
    if (std::all_of(tail.begin(), tail.end(), [](char c) { return c > ' ' && c < 0x7f && c != '"' && c != '\\'; })) {
      return {a, b + tail};
    }
  }
  // If no printable tail is found, the empty pair makes the test below fail its first assertion.
  return {};
}

// Ids written to share one standard hash are two messages: the second
// reply's usage counts, in the whole reading and the summary's.
TEST(ClaudeCode, IdsOfOneStandardHashAreTwoMessages) {
  const auto [a, b] = ids_of_one_standard_hash();
  ASSERT_FALSE(b.empty());
  ASSERT_NE(a, b);
  // Confirms the collision with the hash in use before relying on it.
  ASSERT_EQ(std::hash<std::string_view>{}(a), std::hash<std::string_view>{}(b)) << a << " " << b;
  const std::string text = lines({assistant(a, R"([{"type":"text","text":"first"}])", R"({"input_tokens":10})"),
                                  assistant(b, R"([{"type":"text","text":"second"}])", R"({"input_tokens":5010})")});
  ClaudeCodeReader summary;
  summary.read_summary_only();
  // simdjson needs padding after its input, so the text is copied into a padded buffer. feed gets
  // a view of the text, and true marks it as the final piece.
  const simdjson::padded_string padded(text);
  summary.feed(std::string_view(padded.data(), padded.size()), true);
  // The whole reading and the summary-only reading must both keep two samples, the second being
  // b's 5010.
  for (const ParsedSession& p : {read_claude_code(text), summary.result()}) {
    ASSERT_EQ(p.usage_samples.size(), 2u) << a << " " << b;
    EXPECT_EQ(p.usage_samples[1].tokens, 5010u);
  }
}

TEST(ClaudeCode, TokenCountsOnlyCountNonNegativeIntegers) {
  const auto p = read_claude_code(lines({
      assistant("a", "[]",
                R"({"input_tokens":-5,"cache_creation_input_tokens":2.5,"output_tokens":"7","cache_read_input_tokens":3})"),
      assistant("b", "[]",
                R"({"input_tokens":123456789012345678901234567890,"output_tokens":6})"),
      assistant("c", "[]", R"({"input_tokens":0,"output_tokens":0})"),
      assistant("d", "[]", R"({"input_tokens":18446744073709551615,"output_tokens":5})"),
  }));
  ASSERT_EQ(p.usage_samples.size(), 4u);
  EXPECT_EQ(p.usage_samples[0].tokens, 0u);
  EXPECT_EQ(p.usage_samples[1].tokens, 6u);  // a number beyond 64 bits counts 0, the line still reads
  EXPECT_EQ(p.usage_samples[3].tokens, UINT64_MAX);  // saturates
  EXPECT_EQ(p.summary.context_tokens, UINT64_MAX);
}

TEST(ClaudeCode, ZeroUsageAndAngleModelKeepEarlierValues) {
  // The second reply's usage sums to zero and its model is "<synthetic>". Neither replaces the
  // first reply's 334 and "claude-x".
  const auto p = read_claude_code(lines({
      assistant("a", "[]", kUsage),
      R"({"type":"assistant","timestamp":"2025-03-01T10:00:09Z","message":{"id":"b","model":"<synthetic>","usage":{"input_tokens":0},"content":[]}})",
  }));
  EXPECT_EQ(p.summary.context_tokens, 334u);
  EXPECT_EQ(p.summary.model, "claude-x");
}

TEST(ClaudeCode, AssistantBlocks) {
  const auto p = read_claude_code(lines({
      assistant("a", oneline(R"([
        {"type":"text","text":"   "},
        {"type":"text","text":" done "},
        {"type":"tool_use","name":"TodoWrite","input":{"todos":[{"content":"x","status":"pending"}]}},
        {"type":"tool_use","name":"TaskUpdate","input":{"id":3}},
        {"type":"tool_use","name":"Task","input":{"description":"explore","prompt":"long"}},
        {"type":"tool_use","name":"Bash","input":{"command":"make test","description":"Run tests"}},
        {"type":"tool_use","name":"Agent","input":{"prompt":"PPPP"}},
        {"type":"tool_use","name":"Edit","input":{"notebook_path":"/n.ipynb"}},
        {"type":"tool_use","input":5},
        {"type":"thinking","thinking":"hmm"}
      ])")),
      R"({"type":"assistant","isApiErrorMessage":true,"timestamp":"2025-03-01T10:00:07Z","message":{"id":"e","content":[{"type":"text","text":"API Error: 500"}]}})",
  }));
  ASSERT_EQ(kinds(p), (std::vector<std::string>{"assistant", "todo", "task", "tool", "tool", "tool",
                                                "tool", "tool", "error"}));
  const auto& ev = p.events;
  EXPECT_EQ(ev[0].text, "done");
  EXPECT_EQ(ev[1].data->dump(), R"([{"content":"x","status":"pending"}])");
  EXPECT_EQ(ev[1].tool, "TodoWrite");
  EXPECT_EQ(ev[2].data->dump(), R"({"id":3})");
  EXPECT_EQ(ev[3].text, "explore");
  EXPECT_EQ(ev[4].text, "Run tests");
  EXPECT_EQ(ev[4].command, "make test");
  EXPECT_EQ(ev[5].text, "PPPP");
  EXPECT_EQ(ev[6].file, "/n.ipynb");
  EXPECT_EQ(ev[7].tool, "tool");
  EXPECT_EQ(ev[7].text, "");
  EXPECT_EQ(ev[8].text, "API Error: 500");
  // The API error line becomes an error event whose is_error stays false; only its kind marks it.
  EXPECT_FALSE(ev[8].is_error);
  EXPECT_EQ(ev[8].ts, "2025-03-01T10:00:07Z");
}

TEST(ClaudeCode, UserTexts) {
  struct Case {
    std::string text;
    bool compact;
    std::string kind;  // empty: no event
    std::string out;
    std::optional<std::string> tool;
  };
  const std::string long_text(12000, 'a');
  // Compact text becomes a note, and slash commands become "Ran ..." notes with trimmed arguments.
  // Local stdout becomes a note only for limit wording, so "done" gives nothing, and so does
  // stdout "ok" beside limit wording in stderr. An unclosed reminder cuts the text where it
  // starts, and 12000 characters are cut to 10000 plus an ellipsis.
  const Case cases[] = {
      {"  fix the bug  ", false, "user", "fix the bug", std::nullopt},
      {"summary of before", true, "note", "summary of before", "compact-summary"},
      {"<command-name>/clear</command-name>", false, "note", "Ran /clear", "slash-command"},
      {"<command-message>x</command-message><command-name>/model</command-name><command-args> opus </command-args>",
       false, "note", "Ran /model opus", "slash-command"},
      {"<command-message>no name</command-message>", false, "", "", std::nullopt},
      {"<local-command-stdout>You hit the RATE LIMIT</local-command-stdout>", false, "note",
       "You hit the RATE LIMIT", std::nullopt},
      {"<local-command-stdout>done</local-command-stdout>", false, "", "", std::nullopt},
      {"<local-command-stderr>usage limit</local-command-stderr><local-command-stdout>ok</local-command-stdout>",
       false, "", "", std::nullopt},
      {"Caveat: The messages below were generated", false, "", "", std::nullopt},
      {"[Request interrupted by user]", false, "note", "The user interrupted the agent here.",
       "interrupt"},
      {"<system-reminder>be nice</system-reminder>", false, "", "", std::nullopt},
      {"hi<system-reminder>never closed", false, "user", "hi", std::nullopt},
      {"<ide_opened_file>a.c</ide_opened_file> explain", false, "user", "explain", std::nullopt},
      {long_text, false, "user", std::string(10000, 'a') + "\u2026", std::nullopt},
      {"   ", false, "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<SessionEvent> events;
    // Called with timestamp "T" and the compact flag. It appends zero or one event to `events`.
    clean_claude_user_text(events, c.text, std::string("T"), c.compact);
    if (c.kind.empty()) {
      EXPECT_TRUE(events.empty()) << c.text;
      continue;
    }
    ASSERT_EQ(events.size(), 1u) << c.text;
    EXPECT_EQ(event_kind_text(events[0].kind), c.kind) << c.text;
    EXPECT_EQ(events[0].text, c.out) << c.text;
    EXPECT_EQ(events[0].tool, c.tool) << c.text;
  }
}

TEST(ClaudeCode, LocalCommandOutputIsCleanedInOnePass) {
  std::string many;
  // 200000 pairs of 22 and 23 bytes, 9000000 bytes in all, with the limit words only at the very
  // end.
  for (int i = 0; i < 200000; ++i) many += "<local-command-stdout></local-command-stdout>";
  const struct {
    std::string text;
    std::string note;
  } cases[] = {
      // Every tag as the text holds it is removed; removing one does not
      // make a new tag out of the text around it.
      {"<local-command-stdout><local-command-std<local-command-stdout>out>rate limit",
       "<local-command-stdout>rate limit"},
      {"<local-command-stdout>a</local-command-stdout>b<local-command-stdout>quota", "abquota"},
      {many + "usage limit", "usage limit"},
  };
  for (const auto& c : cases) {
    std::vector<SessionEvent> events;
    // No timestamp is given here; only the note text is checked.
    clean_claude_user_text(events, c.text, std::nullopt, false);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text, c.note);
  }
}

TEST(ClaudeCode, ToolResultsImagesAndPromptTimes) {
  const std::string big(2000, 'e');
  // Tool results are cut by error state: 1200 characters for the failed one and 280 for the other,
  // each plus an ellipsis.
  const auto p = read_claude_code(lines({
      user(R"("first")", "", "2025-03-01T10:00:00.250Z"),
      user(R"([{"type":"tool_result","content":")" + big + R"(","is_error":true}])", "",
           "2025-03-01T10:00:01Z"),
      user(R"([{"type":"tool_result","content":")" + big + R"("}])", "", "2025-03-01T10:00:02Z"),
      user(R"([{"type":"tool_result","content":[{"type":"text","text":"a"},{"type":"image"},{"type":"text","text":"b"}],"is_error":"yes"}])",
           "", "2025-03-01T10:00:03Z"),
      user(R"([{"type":"tool_result"}])", "", "2025-03-01T10:00:04Z"),
      user(R"([{"type":"image","source":{}},{"type":"text","text":"look"}])", "",
           "2025-03-01T10:00:05Z"),
      user(R"("[Request interrupted by user]")", "", "2025-03-01T10:00:06Z"),
      user(R"("no time")", "", "not a time"),
  }));
  // Nine events: the image line gives an image event and the user's "look", the interrupt gives a
  // note, and the line with a bad time still gives its user event.
  ASSERT_EQ(kinds(p), (std::vector<std::string>{"user", "result", "result", "result", "result",
                                                "image", "user", "note", "user"}));
  EXPECT_EQ(p.events[1].text, std::string(1200, 'e') + "\u2026");
  EXPECT_TRUE(p.events[1].is_error);
  EXPECT_EQ(p.events[2].text, std::string(280, 'e') + "\u2026");
  // The text blocks of a result join with a line feed, and the image between them is skipped.
  EXPECT_EQ(p.events[3].text, "a\nb");
  // An is_error of "yes" is not a boolean, so the result is not marked as failed.
  EXPECT_FALSE(p.events[3].is_error);
  EXPECT_EQ(p.events[4].text, "");
  EXPECT_EQ(p.events[5].text, "[image attached]");
  // Only lines that added a user event and have a readable time.
  EXPECT_EQ(p.prompt_times, (std::vector<std::int64_t>{1740823200250, 1740823205000}));
}

TEST(ClaudeCode, SurvivesBadInput) {
  // A byte order mark starts the text and lines end in CRLF. The lines of broken JSON, an array, a
  // string and a non-string type give no events.
  std::string text = "\xEF\xBB\xBF" + user(R"("bom line")") + "\r\n";
  text += "{not json\r\n\r\n[1,2]\n\"str\"\n{\"type\":7}\n";
  text += user(R"("caf\u00e9 )" "\xC3\x28" R"( ok")") + "\r\n";  // invalid UTF-8 inside a string
  // Invalid UTF-8 and a number beyond 64 bits on one line.
  text += user(R"("big )" "\xFF" R"(")", R"("n":123456789012345678901234567890,)") + "\n";
  text += user(R"("last")", "", "2025-03-01T11:00:00Z");              // no final line feed
  text += "\n" + std::string(300, '[') + "\n";  // deep nesting
  const auto p = read_claude_code(text);
  std::vector<std::string> texts;
  for (const auto& e : p.events) texts.push_back(e.text);
  // The bad byte 0xC3 becomes U+FFFD while the following "(" stays. The line with the 30-digit
  // number still reads, and the 300-bracket line after "last" adds nothing.
  EXPECT_EQ(texts, (std::vector<std::string>{"bom line", "caf\u00e9 \uFFFD( ok", "big \uFFFD", "last"}));
}

// The summary reading counts content blocks without keeping them: of a line
// of a hundred thousand pictures (and nothing else) it keeps no more blocks
// than the events a line may give in each way it may be read, and the
// session is read as the whole reading reads it.
TEST(ClaudeCode, TheSummaryKeepsFewBlocksOfALineOfManyPictures) {
  std::string blocks;
  // 100000 image blocks in one content array, repeated on two lines.
  for (int i = 0; i < 100000; ++i) blocks += std::string(i ? "," : "") + R"({"type":"image"})";
  std::string text;
  for (int i = 0; i < 2; ++i) text += R"({"type":"user","timestamp":"2025-03-01T10:00:00Z","message":{"content":[)" + blocks + "]}}\n";
  ClaudeCodeReader reader;
  reader.read_summary_only();
  const simdjson::padded_string padded(text);
  reader.feed(std::string_view(padded.data(), padded.size()), true);
  // The count is asked of the class, not of `reader`.
  EXPECT_LE(ClaudeCodeReader::summary_blocks_kept(), 3 * kMaxLineEvents);
  const ParsedSession brief = reader.take_result();
  const ParsedSession whole = read_claude_code(text);
  // Events kept plus events dropped match between the two readings, so the summary reading's bound
  // leaves the count unchanged.
  EXPECT_EQ(brief.events.size() + brief.dropped.events, whole.events.size() + whole.dropped.events);
  // Across the two lines, kept events and dropped images come to kMaxLineEvents each.
  EXPECT_EQ(brief.dropped.images + brief.events.size(), 2 * kMaxLineEvents);
}

TEST(ClaudeCode, FeedingInPiecesEqualsOneRead) {
  std::string text;
  for (int i = 0; i < 20; ++i) {
    text += user("\"q" + std::to_string(i) + "\"") + "\n";
    text += assistant("m" + std::to_string(i), R"([{"type":"text","text":"a"}])", kUsage) + "\n";
  }
  const auto whole = read_claude_code(text);
  simdjson::padded_string padded(text);
  const std::string_view all(padded.data(), padded.size());
  ClaudeCodeReader reader;
  std::size_t done = 0;
  // The cuts fall inside lines, and 400 to 401 passes a single byte. feed returns how much it
  // took, and each next piece starts at `done`, so any partial line it left is passed again. Only
  // the last call says the text is complete.
  for (std::size_t cut : {std::size_t{37}, std::size_t{400}, std::size_t{401}, text.size()}) {
    done += reader.feed(all.substr(done, cut - done), cut == text.size());
  }
  const auto pieces = reader.result();
  // Every byte is consumed by the end.
  EXPECT_EQ(done, text.size());
  ASSERT_EQ(pieces.events.size(), whole.events.size());
  EXPECT_EQ(pieces.usage_samples.size(), whole.usage_samples.size());
  EXPECT_EQ(pieces.prompt_times, whole.prompt_times);
}

}  // namespace
}  // namespace zelto
