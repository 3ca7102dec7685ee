/*
 * Checks the Copilot chat readers. PatchLog replays a log of JSON lines onto one document, and
 * file_uri_to_path and uri_object_path turn file URIs and URI objects into paths.
 * read_copilot_chat then turns a chat document or log into events and a summary. In a log line,
 * kind 0 sets the whole document, kind 1 sets the value at path k, and kind 2 cuts the list at k
 * to index i and then appends v. The PatchLog cases also bound memory: padding past a list's end
 * is limited by the bytes read so far, long paths are refused, and held_bytes stays a small
 * multiple of the log's size.
 */
#include <gtest/gtest.h>

#include "sessions/home_fixture.hpp"
#include "sessions/readers/copilot.hpp"
#include "sessions/readers/json_document.hpp"
#include "sessions/readers/readers.hpp"

namespace zelto {
namespace {

using testing::TempHome;

// Feeds the lines to a fresh log in order and returns the document they build.
nlohmann::json replay(const std::vector<std::string>& lines) {
  PatchLog log;
  for (const auto& l : lines) log.feed_line(l);
  return log.document();
}

// Every case starts from a requests list holding one object, and each line after the first is a
// patch. Setting an index past the end pads the gap with nulls, and a text key on a list replaces
// the list with an object. An index on an object is skipped, but members created on the way to the
// skipped step stay. Path elements other than text or a non-negative whole number change nothing.
// So does any line that is not a JSON object whose kind is 0, 1 or 2 written as an integer.
TEST(PatchLog, KindsZeroOneTwo) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* document;
  };
  // Starting document: the requests list holds one object with a equal to 1.
  const std::string start = R"({"kind":0,"v":{"requests":[{"a":1}]}})";
  const Case cases[] = {
      {"append", {start, R"({"kind":2,"k":["requests"],"v":[{"b":2}]})"}, R"({"requests":[{"a":1},{"b":2}]})"},
      {"empty the list", {start, R"({"kind":2,"k":["requests"],"i":0,"v":[]})"}, R"({"requests":[]})"},
      {"cut then append", {start, R"({"kind":2,"k":["requests"],"v":[2,3]})", R"({"kind":2,"k":["requests"],"i":1,"v":[4]})"},
       R"({"requests":[{"a":1},4]})"},
      {"cut longer than the list", {start, R"({"kind":2,"k":["requests"],"i":9})"}, R"({"requests":[{"a":1}]})"},
      {"not a list becomes one", {start, R"({"kind":2,"k":["requests",0,"a"],"v":[7]})"}, R"({"requests":[{"a":[7]}]})"},
      {"set with padding", {start, R"({"kind":1,"k":["requests",3,"result"],"v":{"x":1}})"},
       R"({"requests":[{"a":1},null,null,{"result":{"x":1}}]})"},
      {"index at the end", {start, R"({"kind":1,"k":["requests",1],"v":"n"})"}, R"({"requests":[{"a":1},"n"]})"},
      {"text on a list replaces it", {start, R"({"kind":1,"k":["requests","x"],"v":1})"}, R"({"requests":{"x":1}})"},
      {"index on an object is skipped", {start, R"({"kind":1,"k":[0],"v":1})"}, R"({"requests":[{"a":1}]})"},
      {"changes on the way stay", {start, R"({"kind":1,"k":["new",0],"v":1})"}, R"({"new":null,"requests":[{"a":1}]})"},
      {"bad elements", {start, R"({"kind":1,"k":["requests",-1],"v":1})", R"({"kind":1,"k":["requests",0.5],"v":1})",
                        R"({"kind":1,"k":["requests",null],"v":1})", R"({"kind":1,"k":[["requests"]],"v":1})"},
       R"({"requests":[{"a":1}]})"},
      {"odd lines change nothing", {start, "not json", R"({"kind":3,"v":1})", R"({"kind":"1","v":1})",
                                    R"({"kind":1.0,"v":1})", R"([1])", "", R"({"kind":-1})"},
       R"({"requests":[{"a":1}]})"},
      {"missing v is null", {start, R"({"kind":1,"k":["requests"]})"}, R"({"requests":null})"},
      {"path not a list is the root", {start, R"({"kind":1,"k":"requests","v":5})"}, "5"},
      {"whole document replaced", {start, R"({"kind":0,"v":[1]})"}, "[1]"},
      {"carriage returns", {start + "\r", R"({"kind":1,"k":["t"],"v":"x"})" "\r"}, R"({"requests":[{"a":1}],"t":"x"})"},
  };
  // The case name is printed with a failure, so one table row can be told from another.
  for (const auto& c : cases) EXPECT_EQ(replay(c.lines), nlohmann::json::parse(c.document)) << c.name;
}

// A gap far too wide is refused outright: both a millions-wide gap and the largest 64-bit index
// leave the list empty rather than partly padded.
TEST(PatchLog, FarIndexIsRefused) {
  const std::string start = R"({"kind":0,"v":{"r":[]}})";
  // Millions of places past the end: nothing is padded.
  EXPECT_EQ(replay({start, R"({"kind":1,"k":["r",5000000],"v":1})"}), nlohmann::json::parse(R"({"r":[]})"));
  EXPECT_EQ(replay({start, R"({"kind":2,"k":["r",18446744073709551615],"v":[1]})"}),
            nlohmann::json::parse(R"({"r":[]})"));
  // A short log cannot pad more nulls than it has bytes.
  EXPECT_EQ(replay({start, R"({"kind":1,"k":["r",500],"v":1})"}), nlohmann::json::parse(R"({"r":[]})"));
  // With enough bytes before it, a gap of up to kMaxPatchGap places is padded.
  const std::string filler = R"({"kind":1,"k":["pad"],"v":")" + std::string(4000, 'p') + R"("})";
  // The filler line only adds about 4000 bytes to the count. That makes room in the byte budget
  // for index 1000, which needs 1000 nulls before it.
  const auto near = replay({start, filler, R"({"kind":1,"k":["r",1000],"v":1})"});
  ASSERT_EQ(near["r"].size(), 1001u);
  EXPECT_EQ(near["r"][1000], 1);
  EXPECT_TRUE(near["r"][999].is_null());
  // Index 1001 needs one more null than index 1000 and is refused, though the bytes read would
  // allow it. The list stays empty.
  const auto far = replay({start, filler, R"({"kind":1,"k":["r",1001],"v":1})"});
  EXPECT_TRUE(far["r"].empty());
}

TEST(PatchLog, PaddingStaysWithinTheLogsBytes) {
  // Many lines, each a small gap: the nulls padded never outnumber the bytes.
  PatchLog log;
  // The newline after each line is counted as one byte, as the log's own count is compared against
  // this sum.
  std::string all = R"({"kind":0,"v":{"r":[]}})";
  log.feed_line(all);
  std::uint64_t bytes = all.size() + 1;
  // Each line asks for 60 places past the current end, a small gap on its own. Over 200 lines the
  // gaps could add up to far more than the bytes fed.
  for (int i = 0; i < 200; ++i) {
    const std::string line = R"({"kind":1,"k":["r",)" + std::to_string(log.document()["r"].size() + 60) + R"(],"v":1})";
    bytes += line.size() + 1;
    log.feed_line(line);
  }
  EXPECT_LE(log.document()["r"].size(), bytes);
  // Some padding did happen, so the bound above is not met simply by refusing every gap.
  EXPECT_GT(log.document()["r"].size(), 0u);
}

// A path of 300 keys is refused whole. The document stays the empty object it started as, with no
// nested levels added.
TEST(PatchLog, LongPathsAreRefused) {
  std::string k;
  for (int i = 0; i < 300; ++i) k += std::string(i ? "," : "") + "\"a\"";
  EXPECT_EQ(replay({R"({"kind":0,"v":{}})", R"({"kind":1,"k":[)" + k + R"(],"v":1})"}), nlohmann::json::object());
}

// The document holds about the bytes of its text: values no path enters are
// kept as text, not as a node per value. A log of many small values (a
// whole session of small requests, then thousands of small parts appended
// and a few set deep inside) stays within a small multiple of its bytes.
TEST(PatchLog, TheDocumentHoldsAboutItsTextsBytes) {
  // 20000 small requests go in one kind-0 line. Then 20000 response parts are appended into
  // request 7, and 50 results are set every 300 requests. Most values are never on a patch path.
  std::string requests;
  for (int i = 0; i < 20000; ++i) {
    requests += std::string(i ? "," : "") + R"({"message":{"text":"p)" + std::to_string(i) + R"("},"n":[1,2,3],"o":{}})";
  }
  std::vector<std::string> lines = {R"({"kind":0,"v":{"customTitle":"T","requests":[)" + requests + "]}}"};
  std::string parts;
  for (int i = 0; i < 20000; ++i) parts += std::string(i ? "," : "") + R"({"value":"a"})";
  lines.push_back(R"({"kind":2,"k":["requests",7,"response"],"v":[)" + parts + "]}");
  for (int i = 0; i < 50; ++i) {
    lines.push_back(R"({"kind":1,"k":["requests",)" + std::to_string(i * 300) + R"(,"result"],"v":{"x":[0]}})");
  }
  PatchLog log;
  std::size_t bytes = 0;
  for (const auto& l : lines) {
    bytes += l.size() + 1;
    log.feed_line(l);
  }
  // held_bytes is compared with the bytes fed, counting one per newline. The factor of three
  // leaves room for the nodes of the entered elements.
  EXPECT_LE(log.held_bytes(), 3 * bytes);
  // And the document is the one the lines build.
  const nlohmann::json doc = log.document();
  ASSERT_EQ(doc["requests"].size(), 20000u);
  EXPECT_EQ(doc["requests"][7]["response"].size(), 20000u);
  EXPECT_EQ(doc["requests"][300]["result"], nlohmann::json::parse(R"({"x":[0]})"));
  EXPECT_EQ(doc["requests"][19999]["message"]["text"], "p19999");
  // Read back a request at a time, to the same events as the document.
  const std::string text = [&] {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
  }();
  const ParsedSession from_log = read_copilot_chat(text, "/nowhere/chatSessions/s.jsonl");
  const ParsedSession from_document = read_copilot_chat(log.text(), "/nowhere/chatSessions/s.json");
  EXPECT_EQ(events_json(from_log.events), events_json(from_document.events));
  EXPECT_EQ(from_log.summary.title, "T");
  // Request 7's appended parts add events to the 20000 user messages, so the count must exceed
  // 20000.
  EXPECT_GT(from_log.events.size(), 20000u);
}

// Whatever the shape of the paths, the document holds a small multiple of
// the log: a value entered through every level of a deep nesting is held
// once, not once per level, and elements appended and entered one at a time
// leave no text behind.
TEST(PatchLog, HeldBytesStayWithinTheLogForEveryPathShape) {
  // A 200000-character leaf makes the leaf most of the log's size. Holding it once per level would
  // go far past four times the bytes fed.
  const std::string leaf = "\"" + std::string(200000, 'x') + "\"";
  // Builds two lines. The first is a document whose leaf sits depth levels down, reached through
  // arrays only or through arrays alternating with objects keyed "a". The second is a kind-1 patch
  // whose path reaches exactly that leaf and sets it to "y".
  const auto nest = [&](int depth, bool mixed) {
    std::string open, close, path;
    for (int i = 0; i < depth; ++i) {
      if (mixed && i % 2) {
        open += R"({"a":)";
        close = "}" + close;
        path += R"(,"a")";
      } else {
        open += "[";
        close = "]" + close;
        path += ",0";
      }
    }
    return std::vector<std::string>{R"({"kind":0,"v":{"requests":[{"deep":)" + open + leaf + close + "}]}}",
                                    R"({"kind":1,"k":["requests",0,"deep")" + path + R"(],"v":"y"})"};
  };
  // Each of the 2000 elements is appended, then entered at once by a patch that sets its n to 0.
  std::vector<std::string> one_by_one = {R"({"kind":0,"v":{"requests":[]}})"};
  for (int i = 0; i < 2000; ++i) {
    one_by_one.push_back(R"({"kind":2,"k":["requests"],"v":[{"n":)" + std::to_string(i) + R"(,"t":"some text here"}]})");
    one_by_one.push_back(R"({"kind":1,"k":["requests",)" + std::to_string(i) + R"(,"n"],"v":0})");
  }
  const struct {
    const char* name;
    std::vector<std::string> lines;
  } cases[] = {
      {"arrays 250 deep", nest(250, false)},
      {"arrays and objects 250 deep", nest(250, true)},
      {"elements appended and entered one by one", one_by_one},
  };
  for (const auto& c : cases) {
    PatchLog log;
    std::size_t bytes = 0;
    for (const auto& l : c.lines) {
      bytes += l.size() + 1;
      log.feed_line(l);
    }
    // An entered element costs a node per member, whatever its text.
    EXPECT_LE(log.held_bytes(), 4 * bytes) << c.name;
    const nlohmann::json doc = log.document();
    ASSERT_TRUE(doc["requests"].is_array()) << c.name;
    // The two-line cases are the nested ones; the other case checks the appended list instead.
    if (c.lines.size() == 2) {
      // The patch replaced the leaf at the end of the path.
      EXPECT_EQ(log.text().find('x'), std::string::npos) << c.name;
      EXPECT_NE(log.text().find("\"y\""), std::string::npos) << c.name;
    } else {
      ASSERT_EQ(doc["requests"].size(), 2000u);
      EXPECT_EQ(doc["requests"][1999], nlohmann::json::parse(R"({"n":0,"t":"some text here"})"));
    }
  }
}

// A key given twice counts by its first occurrence, in a log as in a
// document; a log's document read whole or a request at a time agree.
TEST(PatchLog, ALogReadsAsItsDocument) {
  // The document repeats customTitle, one request's message and the requests list. Only the first
  // of each counts, so the events come from "one" and "two", and the bare number 7 among the
  // requests gives no event.
  const std::string doc =
      R"({"customTitle":"first","customTitle":"second","creationDate":1700000000000,)"
      R"("inputState":{"selectedModel":{"metadata":{"maxInputTokens":4096}}},)"
      R"("requests":[{"message":{"text":"one"},"message":{"text":"not this"}},7,{"message":{"text":"two"}}],"requests":[]})";
  // The second and third logs enter the document through a path without changing it. Kind 1
  // rewrites element 1 to the same 7, and kind 2 cuts at 3, the list's length, and appends
  // nothing. The first occurrences must still win.
  const std::vector<std::string> logs = {
      R"({"kind":0,"v":)" + doc + "}",
      // The same document, entered by a path first.
      R"({"kind":0,"v":)" + doc + "}\n" + R"({"kind":1,"k":["requests",1],"v":7})",
      R"({"kind":0,"v":)" + doc + "}\n" + R"({"kind":2,"k":["requests"],"i":3})",
  };
  // A .json name reads the text as a whole document, giving the events the logs must match.
  const ParsedSession expected = read_copilot_chat(doc, "/nowhere/chatSessions/s.json");
  ASSERT_EQ(expected.events.size(), 2u);
  for (const auto& log : logs) {
    const ParsedSession s = read_copilot_chat(log, "/nowhere/chatSessions/s.jsonl");
    EXPECT_EQ(events_json(s.events), events_json(expected.events)) << log;
    EXPECT_EQ(s.summary.title, "first") << log;
    EXPECT_EQ(s.summary.started, expected.summary.started) << log;
    EXPECT_EQ(s.summary.context_window, 4096u) << log;
  }
}

TEST(FileUri, ToPath) {
  struct Case {
    const char* uri;
    PathStyle style;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"file:///c%3A/Users/me/x.ts", PathStyle::Windows, "c:\\Users\\me\\x.ts"},
      {"file:///c%3A/Users/me/x.ts", PathStyle::Posix, "c:/Users/me/x.ts"},
      {"file:///C:/a%20b/c", PathStyle::Windows, "C:\\a b\\c"},
      {"file:///home/u/a%20b", PathStyle::Windows, "/home/u/a b"},
      {"file:///home/u/a%20b", PathStyle::Posix, "/home/u/a b"},
      {"file:///a%zz%4", PathStyle::Posix, "/a%zz%4"},
      {"file:///bad%FFbyte", PathStyle::Posix, "/bad\xEF\xBF\xBD" "byte"},
      {"file://", PathStyle::Posix, ""},
      {"file:/", PathStyle::Posix, std::nullopt},
      {"FILE:///x", PathStyle::Posix, std::nullopt},
      {"vscode-remote://ssh/x", PathStyle::Posix, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(file_uri_to_path(c.uri, c.style), c.path) << c.uri;
}

// fsPath is preferred over path. path loses its slash before a drive in Windows style, and a file
// URI in external is also accepted. A non-file external, a non-text fsPath with nothing else, or a
// root that is not an object gives no path.
TEST(FileUri, ObjectPath) {
  struct Case {
    const char* json;
    PathStyle style;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {R"({"fsPath":"C:\\a\\b","path":"/x"})", PathStyle::Windows, "C:\\a\\b"},
      {R"({"path":"/c:/x/y"})", PathStyle::Windows, "c:\\x\\y"},
      {R"({"path":"/home/u/y"})", PathStyle::Posix, "/home/u/y"},
      {R"({"external":"file:///d%3A/z"})", PathStyle::Windows, "d:\\z"},
      {R"({"external":"https://x"})", PathStyle::Posix, std::nullopt},
      {R"({"fsPath":5})", PathStyle::Posix, std::nullopt},
      {"5", PathStyle::Posix, std::nullopt},
  };
  for (const auto& c : cases) {
    // with_json_document parses the text and hands the root to the callback. Every case's text is
    // valid JSON, so the root must be present.
    with_json_document(c.json, [&](const std::optional<simdjson::dom::element>& root) {
      ASSERT_TRUE(root);
      EXPECT_EQ(uri_object_path(*root, c.style), c.path) << c.json;
    });
  }
}

// Each response part shows a rule. Plain and markdownContent values join into assistant text, and
// an inlineReference becomes the file's name in backticks. toolInvocationSerialized gives a tool
// event whose message loses its link brackets; its file is a.ts, though b.ts is listed first.
// codeblockUri is an Edit, and progressMessage is dropped. errorDetails becomes an error event.
// The bare 7 is skipped, the blank message gives no user event, and an untitled textEditGroup adds
// nothing.
const char* kDocument = R"J({"customTitle":"Fix login","creationDate":1700000000000,
  "inputState":{"selectedModel":{"metadata":{"maxInputTokens":128000}}},
  "requests":[
    {"timestamp":1700000001000,"message":{"text":"Why?"},"modelId":"gpt-4o","promptTokens":900,
     "response":[{"value":"Part one "},{"kind":"inlineReference","inlineReference":{"fsPath":"/w/src/app.ts"}},
       {"kind":"markdownContent","value":{"value":" and more"}},
       {"kind":"toolInvocationSerialized","toolId":"copilot_readFile",
        "pastTenseMessage":{"value":"Read [](file:///w/src/app.ts)","uris":{"file:///w/src/b.ts":{},"file:///w/src/a.ts":{}}}},
       {"kind":"markdownContent","value":"After"},
       {"kind":"codeblockUri","uri":{"path":"/w/src/c.ts"}},
       {"kind":"progressMessage","value":"ignored"},
       {"kind":"toolInvocationSerialized","invocationMessage":{"value":"Running","uris":{"file:///w/z.ts":1}}}],
     "result":{"errorDetails":{"message":"Rate limited"}}},
    7,
    {"message":{"text":"  "},"modelId":"claude","response":[{"kind":"inlineReference","name":"x.md"},
       {"kind":"textEditGroup","uri":{"scheme":"untitled"}}]}]})J";

// The first request's events all carry its timestamp as UTC text, and the last request has no
// timestamp, so its event has none. The Edit from the codeblockUri comes before the "After" text
// that precedes it in the response.
const char* kEvents = R"J([
  {"kind":"user","ts":"2023-11-14T22:13:21+00:00","text":"Why?"},
  {"kind":"assistant","ts":"2023-11-14T22:13:21+00:00","text":"Part one `app.ts` and more"},
  {"kind":"tool","ts":"2023-11-14T22:13:21+00:00","text":"Read (file:///w/src/app.ts)","tool":"copilot_readFile","file":"/w/src/a.ts"},
  {"kind":"tool","ts":"2023-11-14T22:13:21+00:00","text":"","tool":"Edit","file":"/w/src/c.ts"},
  {"kind":"assistant","ts":"2023-11-14T22:13:21+00:00","text":"After"},
  {"kind":"tool","ts":"2023-11-14T22:13:21+00:00","text":"Running","tool":"tool","file":"/w/z.ts"},
  {"kind":"error","ts":"2023-11-14T22:13:21+00:00","text":"Rate limited","is_error":true},
  {"kind":"assistant","text":"`x.md`"}])J";

// Runs each test in a temporary home, so workspace.json files can be written beside a chatSessions
// folder.
class CopilotChat : public TempHome {};

// The workspace.json beside chatSessions gives the cwd, with %20 decoded. started comes from
// creationDate, and model is the last request's modelId. context_tokens is the only promptTokens
// given, and context_window is the selected model's maxInputTokens.
TEST_F(CopilotChat, DocumentBecomesEvents) {
  const fs::path storage = root / "Code" / "User" / "workspaceStorage" / "abc";
  write(storage / "workspace.json", R"({"folder":"file:///home/u/my%20proj"})");
  const fs::path file = write(storage / "chatSessions" / "s.json", kDocument);
  const ParsedSession s = read_copilot_chat(kDocument, file.string());
  EXPECT_EQ(events_json(s.events), Json::parse(kEvents));
  EXPECT_EQ(s.summary.title, "Fix login");
  EXPECT_EQ(s.summary.started, "2023-11-14T22:13:20+00:00");
  EXPECT_EQ(s.summary.model, "claude");
  EXPECT_EQ(s.summary.context_tokens, 900u);
  EXPECT_EQ(s.summary.context_window, 128000u);
  EXPECT_EQ(s.summary.cwd, "/home/u/my proj");
  // The file reader gives the same.
  auto again = read_copilot_chat_file(file.string());
  ASSERT_TRUE(again);
  EXPECT_EQ(events_json(again->events), Json::parse(kEvents));
}

// A reply the user stopped is an interruption, not a failure.
TEST_F(CopilotChat, ACanceledReplyIsAnInterruption) {
  // Both spellings, with or without a closing dot, become interrupt notes. A longer message that
  // only begins with Canceled stays an error.
  const std::string doc = R"({"requests":[
    {"message":{"text":"a"},"result":{"errorDetails":{"message":"Canceled","responseIsIncomplete":true}}},
    {"message":{"text":"b"},"result":{"errorDetails":{"message":"cancelled."}}},
    {"message":{"text":"c"},"result":{"errorDetails":{"message":"Canceled by the server: quota"}}}]})";
  const fs::path file = write(root / "emptyWindowChatSessions" / "s.json", doc);
  const Json expected = Json::parse(R"([
    {"kind":"user","text":"a"},{"kind":"note","text":"Canceled","tool":"interrupt"},
    {"kind":"user","text":"b"},{"kind":"note","text":"cancelled.","tool":"interrupt"},
    {"kind":"user","text":"c"},{"kind":"error","text":"Canceled by the server: quota","is_error":true}])");
  EXPECT_EQ(events_json(read_copilot_chat(doc, file.string()).events), expected);
}

TEST_F(CopilotChat, WorkspaceFolder) {
  struct Case {
    std::optional<std::string> workspace;
    std::optional<std::string> cwd;
  };
  // A workspace.json that is missing, names a non-file URI, holds a non-text folder or carries a
  // byte that is not UTF-8 falls back to /w. That is the common folder of the files kDocument's
  // parts touch. Only a file URI folder replaces it.
  const Case cases[] = {
      // No workspace: the common folder of the touched files.
      {std::nullopt, "/w"},
      {R"({"folder":"vscode-remote://ssh-remote/x"})", "/w"},
      {R"({"folder":5})", "/w"},
      {"{\"folder\":\"file:///bad\xff\"}", "/w"},
      {R"({"folder":"file:///srv/p"})", "/srv/p"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own storage folder, so one case's workspace.json cannot be read by the
    // next.
    const fs::path storage = root / ("ws" + std::to_string(n++));
    if (c.workspace) write(storage / "workspace.json", *c.workspace);
    const fs::path file = write(storage / "chatSessions" / "s.json", kDocument);
    EXPECT_EQ(read_copilot_chat(kDocument, file.string()).summary.cwd, c.cwd)
        << c.workspace.value_or("none");
  }
}

// The log mixes a CRLF line and a garbage line. The garbage is skipped, and the later append still
// lands as a second request.
TEST_F(CopilotChat, PatchLogIsReplayed) {
  const fs::path dir = root / "globalStorage" / "emptyWindowChatSessions";
  const std::string log = std::string(R"({"kind":0,"v":{"customTitle":"T","requests":[]}})") + "\n" +
                          R"({"kind":2,"k":["requests"],"v":[{"message":{"text":"one"}}]})" + "\n" +
                          R"({"kind":1,"k":["requests",0,"response"],"v":[{"value":"answer"}]})" + "\r\n" +
                          "garbage\n" +
                          R"({"kind":2,"k":["requests"],"v":[{"message":{"text":"two"}}]})";
  const fs::path file = write(dir / "s.jsonl", log);
  const Json expected = Json::parse(R"([{"kind":"user","text":"one"},{"kind":"assistant","text":"answer"},
      {"kind":"user","text":"two"}])");
  const ParsedSession s = read_copilot_chat(log, file.string());
  EXPECT_EQ(events_json(s.events), expected);
  EXPECT_EQ(s.summary.title, "T");
  // Nothing above this folder names a workspace, and the replies touch no files, so no cwd is
  // found.
  EXPECT_FALSE(s.summary.cwd);
  // read_copilot_chat_file reads the same file from disk and must give the same events.
  auto streamed = read_copilot_chat_file(file.string());
  ASSERT_TRUE(streamed);
  EXPECT_EQ(events_json(streamed->events), expected);
  // The same lines in a ".json" file are not a log: not JSON, no events.
  EXPECT_TRUE(read_copilot_chat(log, (dir / "s.json").string()).events.empty());
}

}  // namespace
}  // namespace zelto
