/*
 * Checks the helpers the session readers share: picking a file or command out of tool arguments,
 * deriving a working folder from touched paths, and splitting a database session id. It also
 * covers building trimmed and cut events, and writing events and summaries as JSON in a fixed key
 * order with byte counts that match or bound the written text. finish_session fills in a folder
 * only where the reader left none, so a folder the reader set, even an empty one, wins over the
 * touched files.
 */
#include <gtest/gtest.h>

#include "sessions/home_fixture.hpp"
#include "sessions/readers/model.hpp"
#include "sessions/readers/lines_reader.hpp"

namespace zelto {
namespace {

TEST(ToolTarget, ReadsFirstNonEmptyTextKeys) {
  struct Case {
    const char* input;
    std::optional<std::string> file, command;
  };
  // The first non-empty string wins per role: an empty file_path gives way to path, and a numeric
  // command gives way to cmd. filePath is preferred over absolute_path, dir_path counts as a file,
  // and non-object input, null or empty strings give nothing.
  const Case cases[] = {
      {R"({"file_path":"","path":"a.txt","command":5,"cmd":"ls"})", "a.txt", "ls"},
      {R"({"filePath":"b","absolute_path":"c"})", "b", std::nullopt},
      {R"({"dir_path":"d","command":"make"})", "d", "make"},
      {R"(["file_path","x"])", std::nullopt, std::nullopt},
      {R"("file_path")", std::nullopt, std::nullopt},
      {R"({"path":null,"cmd":""})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto t = tool_target(*parse_json(c.input));
    EXPECT_EQ(t.file, c.file) << c.input;
    EXPECT_EQ(t.command, c.command) << c.input;
  }
}

TEST(AbsoluteToolPaths, KeepsDriveRootedAndUncPaths) {
  const std::vector<std::string> in = {"C:\\a", "/usr/x", "\\\\server\\share\\f", "src/main.rs",
                                       "C:", "/a"};
  const std::vector<std::string> want = {"C:\\a", "/usr/x", "\\\\server\\share\\f"};
  // Only the first three entries survive, in input order; the relative path, the bare drive "C:"
  // and "/a" are left out.
  EXPECT_EQ(absolute_tool_paths(in), want);
}

TEST(CommonFolder, Table) {
  struct Case {
    std::vector<std::string> paths;
    PathStyle style;
    std::optional<std::string> want;
  };
  // In Windows style letters compare without regard to case and the first path's spelling is kept.
  // A lone file at the drive root gives no folder, a path that is itself the folder of the other
  // counts whole, and slash paths come back with backslashes. In Posix style src and lib meet at
  // /home/me, while a root-only match or no paths give nullopt.
  const Case cases[] = {
      {{"C:\\Work\\App\\src\\main.rs", "c:\\work\\app\\README.md"}, PathStyle::Windows,
       "C:\\Work\\App"},
      {{"C:\\x.txt"}, PathStyle::Windows, std::nullopt},
      {{"C:\\a\\b\\f.txt", "C:\\a\\b"}, PathStyle::Windows, "C:\\a\\b"},
      {{"/home/me/app/x.txt", "/home/me/app/y.txt"}, PathStyle::Windows, "\\home\\me\\app"},
      {{"/home/me/app/x.txt", "/home/me/app/y.txt"}, PathStyle::Posix, "/home/me/app"},
      {{"/home/me/app/src/a.c", "/home/me/lib/b.c"}, PathStyle::Posix, "/home/me"},
      {{"/a.txt", "/b.txt"}, PathStyle::Posix, std::nullopt},
      {{}, PathStyle::Posix, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common_folder(c.paths, c.style), c.want) << c.paths.front();
  }
}

TEST(FinishSession, CompletesOnlyAMissingFolder) {
  SessionSummary s;
  // A fresh summary has no cwd, so finish_session fills it from the absolute paths only, skipping
  // relative/b.c; a.c and sub/c.c share /p/app.
  auto p = finish_session(s, {}, {"/p/app/a.c", "relative/b.c", "/p/app/sub/c.c"});
  EXPECT_EQ(p.summary.cwd, "/p/app");
  // An empty string counts as set, so the touched files are ignored and cwd stays "".
  s.cwd = "";
  p = finish_session(s, {}, {"/p/app/a.c", "/p/app/b.c"});
  EXPECT_EQ(p.summary.cwd, "");
}

TEST(SplitDatabaseId, SplitsAtLastHash) {
  // The split is at the last '#', so a '#' earlier in the text stays with the database part.
  auto r = split_database_id("C:\\db\\state.vscdb#abc#def");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, "C:\\db\\state.vscdb#abc");
  EXPECT_EQ(r->second, "def");
  // A trailing '#' gives an empty key, while text without any '#' gives nullopt.
  r = split_database_id("/db#");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->second, "");
  EXPECT_FALSE(split_database_id("/no/key"));
}

TEST(PushEvent, TrimsThenCuts) {
  std::vector<SessionEvent> events;
  // The text is trimmed to "abcdefgh" before the cap of 5 characters applies, giving "abcde" and
  // an ellipsis.
  push_event(events, EventKind::User, std::string("t"), "  abcdefgh ", 5);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text, "abcde\u2026");
  EXPECT_EQ(events[0].ts, "t");
  push_tool_call(events, std::nullopt, "Bash", "run", std::nullopt, std::string(500, 'x'));
  // The command is cut at 400 characters, and the ellipsis U+2026 takes three bytes in UTF-8,
  // hence 403 bytes.
  EXPECT_EQ(events[1].command->size(), 400u + 3u);  // 400 characters and the ellipsis
  EXPECT_EQ(events[1].tool, "Bash");
}

TEST(LeadingDigits, TakesAsciiDigitsOnly) {
  EXPECT_EQ(leading_digits("1700000000 rest"), "1700000000");
  EXPECT_EQ(leading_digits("x12"), "");
  EXPECT_EQ(leading_digits("\xd9\xa1" "2"), "");  // Arabic-Indic one is not ASCII
}

TEST(EventJson, LeavesOutAbsentFieldsInFixedOrder) {
  SessionEvent e;
  e.kind = EventKind::Result;
  e.text = "out";
  // Unset optional fields are absent from the output rather than written as null.
  EXPECT_EQ(event_json(e).dump(), R"({"kind":"result","text":"out"})");
  e.ts = "2025-01-01T00:00:00Z";
  e.tool = "Bash";
  e.file = "a";
  e.command = "ls";
  e.is_error = true;
  // A data that holds a JSON null counts as set, so it is written as "data":null.
  e.data = Json(nullptr);
  EXPECT_EQ(event_json(e).dump(),
            R"({"kind":"result","ts":"2025-01-01T00:00:00Z","text":"out","tool":"Bash","file":"a","command":"ls","is_error":true,"data":null})");
  // A message the assistant's program wrote itself says so, for the page's
  // brief to read a limit notice as the catalogue does.
  e.from_program = true;
  // from_program is written between is_error and data.
  EXPECT_EQ(event_json(e).dump(),
            R"({"kind":"result","ts":"2025-01-01T00:00:00Z","text":"out","tool":"Bash","file":"a","command":"ls","is_error":true,"from_program":true,"data":null})");
}

TEST(SummaryJson, NullRulesAndKeyOrder) {
  SessionSummary s;
  s.id = "claude-code|/x.jsonl";
  s.rate_used_pct = std::numeric_limits<double>::infinity();
  // Infinity has no JSON form and is written as null, as is the unset cwd, so every listed key is
  // present.
  const Json j = summary_json(s);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> want = {
      "id", "source", "path", "title", "cwd", "branch", "first_prompt", "last_prompt", "updated",
      "started", "user_turns", "assistant_turns", "tool_calls", "images", "context_tokens",
      "context_window", "model", "limit_hit", "limit_note", "resets_at", "limit_at",
      "rate_used_pct", "rate_window_min", "rate_resets_at", "weekly_pct", "weekly_resets_at",
      "size"};
  EXPECT_EQ(keys, want);
  EXPECT_TRUE(j["rate_used_pct"].is_null());
  EXPECT_TRUE(j["cwd"].is_null());
  // source_label is outside the fixed key list and appears only once it is set.
  s.source_label = "Exports";
  EXPECT_EQ(summary_json(s)["source_label"], "Exports");
}

// The written size of an event, as the event bound counts it, is the size
// of its JSON text exactly for every text (escapes included), and bounds it
// for stored JSON whose numbers are written out longer; the cost bounds the
// written size and the event held.
TEST(WrittenEventBytes, CountsWhatIsWritten) {
  const auto event = [](EventKind kind, std::string text) {
    SessionEvent e;
    e.kind = kind;
    e.text = std::move(text);
    return e;
  };
  std::vector<SessionEvent> exact;
  exact.push_back(event(EventKind::User, "plain"));
  exact.push_back(event(EventKind::Assistant, std::string("\x01\x02\x1f\x7f", 4)));
  exact.push_back(event(EventKind::Note, std::string("\0\b\t\n\f\r\"\\/", 9)));
  exact.push_back(event(EventKind::User, "caf\xC3\xA9 \xF0\x9F\x98\x80"));
  SessionEvent full = event(EventKind::Tool, "t\x01");
  full.ts = "2025-03-01T10:00:00Z";
  full.tool = std::string("Bash\x02");
  full.file = std::string("/w/\"f\"");
  full.command = std::string("ls\n");
  full.is_error = true;
  full.from_program = true;
  full.data = JsonText(Json{{"a", "\x03"}, {"n", 12}});
  exact.push_back(full);
  for (const auto& e : exact) {
    const std::string written = testing::whole_dump(event_json(e));
    // For valid UTF-8, including control bytes, quotes and backslashes that need escapes, the
    // count equals the dumped text byte for byte.
    EXPECT_EQ(written_event_bytes(e), written.size()) << written;
    // The cost covers the written bytes plus the event's own size in memory.
    EXPECT_GE(event_cost(e), written.size() + sizeof(SessionEvent));
  }
  // Bounds: invalid UTF-8 (written as U+FFFD), numbers written longer than
  // stored, stored text that is no JSON (written as null).
  std::vector<SessionEvent> bounded;
  bounded.push_back(event(EventKind::User, "\xFF\xFE\x80 ok"));
  SessionEvent numbers = event(EventKind::Todo, "");
  numbers.data = JsonText::from_text("[1e15,-2E300,123456789012345678.5,0.1]");
  bounded.push_back(numbers);
  SessionEvent broken = event(EventKind::Task, "");
  broken.data = JsonText::from_text("");
  bounded.push_back(broken);
  for (const auto& e : bounded) {
    const std::string written = testing::whole_dump(event_json(e));
    // For these the count is only an upper bound: bytes that are not UTF-8, numbers stored in a
    // shorter form than they are written, and stored text that does not parse.
    EXPECT_GE(written_event_bytes(e), written.size()) << written;
  }
}

}  // namespace
}  // namespace zelto
