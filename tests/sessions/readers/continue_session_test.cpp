/*
 * Checks that read_continue_session turns a saved chat document into events and a summary. History
 * messages become user, assistant, tool and result events. Tool-call arguments given as JSON text
 * supply the file and command fields, and the workspace folder becomes the summary's cwd. The
 * cases also pin down odd input: blank, system and non-object messages add nothing, and titles are
 * trimmed and cut. Folder URIs are decoded for the chosen path style, and a tool message standing
 * for a call still marked as running gives no result.
 */
#include <gtest/gtest.h>

#include "sessions/readers/continue_session.hpp"
#include "sessions/readers/readers.hpp"

namespace zelto {
namespace {

// Each history entry shows one rule. The whitespace-only user part gives no event, and a call with
// no name is named "tool". Arguments that are not JSON give no fields, and the system message adds
// nothing, as do the entries with no object message. Both tool messages, the empty one included,
// give results, since no call state here marks a call as running.
TEST(ContinueSession, HistoryBecomesEvents) {
  const std::string session = R"({"title":"New Session","workspaceDirectory":"file:///home/u/my%20proj","history":[
    {"message":{"role":"user","content":"hi"}},
    {"message":{"role":"user","content":[{"type":"text","text":"  "}]}},
    {"message":{"role":"assistant","content":[{"type":"text","text":"ok"}],"toolCalls":[
      {"function":{"name":"read_file","arguments":"{\"filepath\":\"/x/y.ts\"}"}},
      {"function":{"arguments":"not json"}},
      {"function":{"name":"run","arguments":"{\"command\":\"make\"}"}}]}},
    {"message":{"role":"tool","content":""}},
    {"message":{"role":"tool","content":"done"}},
    {"message":{"role":"system","content":"sys"}},
    {"notmessage":1},
    {"message":"text"}]})";
  const ParsedSession s = read_continue_session(session);
  const Json expected = Json::parse(R"([
    {"kind":"user","text":"hi"},
    {"kind":"assistant","text":"ok"},
    {"kind":"tool","text":"","tool":"read_file","file":"/x/y.ts"},
    {"kind":"tool","text":"","tool":"tool"},
    {"kind":"tool","text":"","tool":"run","command":"make"},
    {"kind":"result","text":""},
    {"kind":"result","text":"done"}])");
  EXPECT_EQ(events_json(s.events), expected);
  // The title "New Session" comes back empty. The session holds no model metadata, so the context
  // window stays zero and no start time is set. The %20 in the file URI decodes to a space in the
  // cwd.
  EXPECT_EQ(s.summary.title, "");
  EXPECT_EQ(s.summary.cwd, "/home/u/my proj");
  EXPECT_EQ(s.summary.context_window, 0u);
  EXPECT_FALSE(s.summary.started);
}

TEST(ContinueSession, TitleAndFolder) {
  struct Case {
    std::string doc;
    std::string title;
    std::optional<std::string> cwd;
  };
  // 95 characters is over the limit: the expected title keeps the first 90 and ends with an
  // ellipsis.
  const std::string long_title(95, 't');
  // Surrounding spaces are trimmed from a title, and a non-text title or folder is ignored. Text
  // that is not JSON still gives a summary, only an empty one.
  const Case cases[] = {
      {R"({"title":")" + long_title + R"(","workspaceDirectory":"/home/u/p"})",
       std::string(90, 't') + "…", "/home/u/p"},
      {R"({"title":"  Fix it  "})", "Fix it", std::nullopt},
      {R"({"title":7,"workspaceDirectory":7})", "", std::nullopt},
      // Only "file://" folders are turned into paths; others stay as written.
      {R"({"workspaceDirectory":"vscode-remote://x/y"})", "", "vscode-remote://x/y"},
      {"not json", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const ParsedSession s = read_continue_session(c.doc);
    EXPECT_EQ(s.summary.title, c.title) << c.doc;
    EXPECT_EQ(s.summary.cwd, c.cwd) << c.doc;
  }
}

TEST(ContinueSession, FolderUriInWindowsStyle) {
  // %3A decodes to a colon in both styles. Windows style also turns the slashes into backslashes,
  // while the default style keeps them as written.
  EXPECT_EQ(read_continue_session(R"({"workspaceDirectory":"file:///C%3A/x/y"})", PathStyle::Windows)
                .summary.cwd,
            "C:\\x\\y");
  EXPECT_EQ(read_continue_session(R"({"workspaceDirectory":"file:///C%3A/x/y"})").summary.cwd, "C:/x/y");
}

// With no workspaceDirectory, cwd falls back to the folder shared by the files named in the calls'
// filepath arguments: /srv/app for /srv/app/a.c and /srv/app/lib/b.c.
TEST(ContinueSession, FolderFromToolFilesWhenNoneIsNamed) {
  const ParsedSession s = read_continue_session(R"({"history":[{"message":{"role":"assistant","toolCalls":[
      {"function":{"name":"edit","arguments":"{\"filepath\":\"/srv/app/a.c\"}"}},
      {"function":{"name":"edit","arguments":"{\"filepath\":\"/srv/app/lib/b.c\"}"}}]}}]})");
  EXPECT_EQ(s.summary.cwd, "/srv/app");
}

// A call the chat still showed as running when the file was written has no
// result, even when an empty tool message stands for it.
TEST(ContinueSession, CallsThatNeverFinished) {
  // The cases vary the call's status, given either as a toolCallStates list or as the older single
  // toolCallState. They also vary the tool message's content and whose toolCallId it carries. The
  // message is dropped only when it is empty or blank and matches a call that is still calling or
  // generated.
  const struct {
    const char* name;
    const char* history;
    const char* events;
  } cases[] = {
      {"calling, with an empty tool message",
       R"([{"message":{"role":"assistant","content":"","toolCalls":[{"id":"c1","function":{"name":"run","arguments":"{\"command\":\"make\"}"}}]},
           "toolCallStates":[{"toolCallId":"c1","status":"calling"}]},
           {"message":{"role":"tool","content":"","toolCallId":"c1"}}])",
       R"([{"kind":"tool","text":"","tool":"run","command":"make"}])"},
      {"the older single state",
       R"([{"message":{"role":"assistant","content":"","toolCalls":[{"id":"c1","function":{"name":"run"}}]},
           "toolCallState":{"toolCallId":"c1","status":"generated"}},
           {"message":{"role":"tool","content":" ","toolCallId":"c1"}}])",
       R"([{"kind":"tool","text":"","tool":"run"}])"},
      {"done with nothing to say is a result",
       R"([{"message":{"role":"assistant","content":"","toolCalls":[{"id":"c1","function":{"name":"run"}}]},
           "toolCallStates":[{"toolCallId":"c1","status":"done"}]},
           {"message":{"role":"tool","content":"","toolCallId":"c1"}}])",
       R"([{"kind":"tool","text":"","tool":"run"},{"kind":"result","text":""}])"},
      {"output that came before the state was written is a result",
       R"([{"message":{"role":"assistant","content":"","toolCalls":[{"id":"c1","function":{"name":"run"}}]},
           "toolCallStates":[{"toolCallId":"c1","status":"calling"}]},
           {"message":{"role":"tool","content":"built","toolCallId":"c1"}}])",
       R"([{"kind":"tool","text":"","tool":"run"},{"kind":"result","text":"built"}])"},
      {"another call's empty message is a result",
       R"([{"message":{"role":"assistant","content":"","toolCalls":[{"id":"c1","function":{"name":"run"}}]},
           "toolCallStates":[{"toolCallId":"c1","status":"calling"}]},
           {"message":{"role":"tool","content":"","toolCallId":"c2"}}])",
       R"([{"kind":"tool","text":"","tool":"run"},{"kind":"result","text":""}])"},
  };
  for (const auto& c : cases) {
    // Each case's history array is wrapped in a document before it is read.
    const ParsedSession s = read_continue_session(std::string(R"({"history":)") + c.history + "}");
    EXPECT_EQ(events_json(s.events), Json::parse(c.events)) << c.name;
  }
}

}  // namespace
}  // namespace zelto
