/*
 * Checks how read_gemini_chat turns one saved chat document into session events and a summary, and
 * what watch_limit_notices then finds in that session. The tests go by the expected output: which
 * message types and tool calls become events and which are dropped, and how the model, start time,
 * token count and working folder are taken. They also show that malformed documents, huge counts
 * and long texts come out bounded rather than failing. Events are compared through events_json, so
 * only the fields an event sets appear in the expected list.
 */
#include <gtest/gtest.h>

#include "sessions/readers/gemini_chat.hpp"
#include "sessions/readers/readers.hpp"

namespace zelto {
namespace {

TEST(GeminiChat, MessagesBecomeEvents) {
  // Each message tests one rule: blank user text and an empty warning give no event, an empty
  // error still does, and an empty gemini content gives no assistant event. A tool call without a
  // name reads as "tool", the bare number 5 among the tool calls still gives a tool event, and the
  // string entry in messages gives nothing.
  const std::string chat = R"({"startTime":"2025-01-01T00:00:00.000Z","messages":[
    {"type":"user","timestamp":"t1","content":"hello"},
    {"type":"user","content":"   "},
    {"type":"info","content":"note here"},
    {"type":"warning","content":""},
    {"type":"error","timestamp":"t2","content":""},
    {"type":"gemini","timestamp":"t3","content":"","model":"gemini-2.5-pro","toolCalls":[
      {"name":"read_file","args":{"absolute_path":"/home/u/p/src/a.ts"},"description":"Reading a","displayName":"Read","status":"success"},
      {"name":"run_shell_command","args":{"command":"ls"},"displayName":"Shell","status":"cancelled","resultDisplay":[{"text":"stopped"}]}],
     "tokens":{"input":1200,"cached":300}},
    {"type":"gemini","content":[{"text":"Done"}],"model":"gemini-flash","tokens":{"input":-5,"cached":1}},
    {"type":"gemini","content":"x","toolCalls":[{"args":{"file_path":"/home/u/p/b.ts"},"status":"error","resultDisplay":"boom"},5]},
    "not a message"]})";
  const ParsedSession s = read_gemini_chat(chat);
  // A tool event's text is the call's description when present ("Reading a"), else its displayName
  // ("Shell"), else empty. A result event follows only a cancelled or failed call, taking
  // resultDisplay whether it is a string or a list of text parts; the successful read_file call
  // gets none. Tool events carry their message's timestamp.
  const Json expected = Json::parse(R"([
    {"kind":"user","ts":"t1","text":"hello"},
    {"kind":"note","text":"note here","from_program":true},
    {"kind":"error","ts":"t2","text":"","is_error":true},
    {"kind":"tool","ts":"t3","text":"Reading a","tool":"read_file","file":"/home/u/p/src/a.ts"},
    {"kind":"tool","ts":"t3","text":"Shell","tool":"run_shell_command","command":"ls"},
    {"kind":"result","ts":"t3","text":"stopped","is_error":true},
    {"kind":"assistant","text":"Done"},
    {"kind":"assistant","text":"x"},
    {"kind":"tool","text":"","tool":"tool","file":"/home/u/p/b.ts"},
    {"kind":"result","text":"boom","is_error":true},
    {"kind":"tool","text":"","tool":"tool"}])");
  EXPECT_EQ(events_json(s.events), expected);
  EXPECT_EQ(s.summary.started, "2025-01-01T00:00:00.000Z");
  // The model comes from the last message naming one; the third gemini message names none, so
  // "gemini-flash" stays.
  EXPECT_EQ(s.summary.model, "gemini-flash");
  // A later report with a negative input count leaves the one before.
  EXPECT_EQ(s.summary.context_tokens, 1500u);
  // The window is expected to be 1048576 here, as it is for every odd document below.
  EXPECT_EQ(s.summary.context_window, 1048576u);
  // The folder is the common folder of the two touched files, /home/u/p/src/a.ts and
  // /home/u/p/b.ts.
  EXPECT_EQ(s.summary.cwd, "/home/u/p");
  EXPECT_TRUE(s.summary.title.empty());
}

// The program's own message about a quota is a limit notice; the model's
// reply about one is not.
TEST(GeminiChat, TheProgramsQuotaMessageIsALimitNotice) {
  const std::string reply =
      R"({"type":"gemini","timestamp":"2025-06-01T08:00:10.000Z","content":"Add a rate limit middleware: 5 tries a minute per IP, and return 429 when the quota is used up","model":"gemini-2.5-pro"})";
  const std::string quota =
      R"({"type":"info","timestamp":"2025-06-01T08:00:20.000Z","content":"You have reached your daily gemini-2.5-pro quota limit. Automatically switching from gemini-2.5-pro to gemini-2.5-flash for the remainder of this session."})";
  const auto notices = [](const std::string& messages) {
    ParsedSession s = read_gemini_chat(R"({"startTime":"2025-06-01T08:00:00.000Z","messages":[{"type":"user","content":"Protect the login route"},)" +
                                       messages + "]}");
    watch_limit_notices(s, 0);
    return s.notices;
  };
  // The model's reply mentions a quota and 429 yet is not taken as a notice, so the match depends
  // on who wrote the message, not only on its words.
  EXPECT_FALSE(notices(reply).found);
  const LimitNoticeWatch seen = notices(reply + "," + quota);
  EXPECT_TRUE(seen.found);
  EXPECT_EQ(seen.ts, "2025-06-01T08:00:20.000Z");
  // Nothing follows the notice in this session, and carried_on is expected false.
  EXPECT_FALSE(seen.carried_on);
}

TEST(GeminiChat, OddDocumentsGiveEmptySessions) {
  // Each text fails a different way: not JSON, a top-level array, messages given as an object,
  // empty input, and a startTime that is a number, which yields no start time even though messages
  // is a valid empty list.
  for (const char* text : {"not json", "[1,2]", R"({"messages":{"type":"user"}})", "",
                           R"({"startTime":5,"messages":[]})"}) {
    const ParsedSession s = read_gemini_chat(text);
    EXPECT_TRUE(s.events.empty()) << text;
    EXPECT_FALSE(s.summary.started) << text;
    EXPECT_EQ(s.summary.context_window, 1048576u) << text;
    EXPECT_EQ(s.summary.context_tokens, 0u) << text;
  }
}

TEST(GeminiChat, TokenSumsSaturate) {
  const ParsedSession s = read_gemini_chat(
      R"({"messages":[{"type":"gemini","tokens":{"input":18446744073709551615,"cached":10}}]})");
  // 2^64-1 plus 10 cached would wrap to 9; the sum is expected to stop at UINT64_MAX.
  EXPECT_EQ(s.summary.context_tokens, UINT64_MAX);
}

TEST(GeminiChat, WorkingFolderInWindowsStyle) {
  const std::string chat =
      R"({"messages":[{"type":"gemini","toolCalls":[{"args":{"file_path":"C:\\w\\app\\a.txt"}},{"args":{"path":"c:\\W\\App\\b.txt"}}]}]})";
  // Both file_path and path count as touched files; drive letters and folder names are matched
  // without regard to case, and the first file's spelling is kept.
  EXPECT_EQ(read_gemini_chat(chat, PathStyle::Windows).summary.cwd, "C:\\w\\app");
}

TEST(GeminiChat, LongTextsAreCut) {
  const std::string long_text(700, 'e');
  const ParsedSession s = read_gemini_chat(R"({"messages":[{"type":"error","content":")" + long_text +
                                           R"("},{"type":"info","content":")" + long_text + R"("}]})");
  ASSERT_EQ(s.events.size(), 2u);
  // Error and note texts alike are cut to 600 characters followed by an ellipsis.
  EXPECT_EQ(s.events[0].text, std::string(600, 'e') + "…");
  EXPECT_EQ(s.events[1].text, std::string(600, 'e') + "…");
}

}  // namespace
}  // namespace zelto
