/*
 * Tests the Cline and Roo Code task reader. Each case writes a task's API history, and sometimes
 * its UI messages, into a temporary home, then checks the events and summary that read_cline_task
 * returns, compared as JSON through events_json. The reader takes the history text and the history
 * file's path, and the UI messages file beside that path supplies request failures and the start
 * time. Smaller helpers are checked on their own: when a result counts as failed, how the working
 * folder is found and paths joined to it, how a checkbox line becomes a plan item, and how user
 * text splits into tool output, sub-task reports and the user's own words.
 */
#include <gtest/gtest.h>

#include "sessions/home_fixture.hpp"
#include "sessions/readers/cline.hpp"
#include "sessions/readers/readers.hpp"

namespace zelto {
namespace {

using testing::TempHome;

class ClineTask : public TempHome {
 protected:
  // Returns the history file's path, which the tests pass to read_cline_task so it can find the UI
  // messages beside it.
  fs::path task(const std::string& history, const std::optional<std::string>& ui) {
    const fs::path dir = root / "tasks" / "1700000000000";
    const fs::path file = write(dir / "api_conversation_history.json", history);
    if (ui) write(dir / "ui_messages.json", *ui);
    return file;
  }
};

// Traced in ConversationBecomesEvents: the call inside <thinking> is not a call, and the path's
// blanks are trimmed. "# Plan" and "[y]" are not plan items, and the image block gives nothing.
// The tool events from the text come before the prose "Let me look.", the "(x86)" stays inside the
// folder, and a user message holding only environment details gives no event.
const char* kHistory = R"([
  {"role":"user","content":[{"type":"text","text":"<task>\nFix the bug\n</task>\n<environment_details>\n# Current Working Directory (/home/u/Program Files (x86)/proj) Files\nsrc/a.ts\n</environment_details>"}]},
  {"role":"assistant","content":[
    {"type":"text","text":"<thinking>hmm <read_file><path>no</path></read_file></thinking>Let me look.\n<read_file>\n<path> src/a.ts </path>\n</read_file>\n<read_file><path>src/b.ts</path></read_file>\n<update_todo_list>\n<todos>\n# Plan\n- [x] one\n* [-] two\n[ ] three\n[y] not an item\n</todos>\n</update_todo_list>\n<execute_command><command> npm test </command></execute_command>"},
    {"type":"tool_use","name":"write","input":{"path":"/abs/x.ts"}},
    {"type":"image","source":"x"}]},
  {"role":"user","content":[
    {"type":"text","text":"[read_file for 'src/a.ts'] Result: ERROR not found"},
    {"type":"text","text":"[execute_command] Result: passed"},
    {"type":"tool_result","content":[{"type":"text","text":"fine"}]},
    {"type":"tool_result","is_error":true,"content":"bad"}]},
  {"role":"user","content":"<feedback>plain feedback</feedback>"},
  {"role":"assistant","content":"<attempt_completion><result>  </result></attempt_completion>"},
  {"role":"assistant","content":"<attempt_completion>no result tag</attempt_completion>Bye"},
  {"role":"user","content":"<environment_details>only details</environment_details>"}
])";

TEST_F(ClineTask, ConversationBecomesEvents) {
  const fs::path file = task(kHistory, std::nullopt);
  // No ui_messages.json is written, so there is no start time and no failure event.
  const ParsedSession s = read_cline_task(kHistory, file.string());
  // A result whose text says ERROR is marked failed, like the block with is_error true. An empty
  // <result> still gives an attempt_completion event with no text, while the completion without a
  // result tag gives only "Bye".
  const Json expected = Json::parse(R"([
    {"kind":"user","text":"Fix the bug"},
    {"kind":"tool","text":"","tool":"read_file","file":"src/a.ts"},
    {"kind":"tool","text":"","tool":"execute_command","command":"npm test"},
    {"kind":"todo","text":"","tool":"update_todo_list","data":[
      {"content":"one","status":"completed"},{"content":"two","status":"in_progress"},
      {"content":"three","status":"pending"}]},
    {"kind":"assistant","text":"Let me look."},
    {"kind":"tool","text":"","tool":"write","file":"/abs/x.ts"},
    {"kind":"result","text":"[read_file for 'src/a.ts'] Result: ERROR not found","is_error":true},
    {"kind":"result","text":"[execute_command] Result: passed"},
    {"kind":"result","text":"fine"},
    {"kind":"result","text":"bad","is_error":true},
    {"kind":"user","text":"plain feedback"},
    {"kind":"assistant","text":"","tool":"attempt_completion"},
    {"kind":"assistant","text":"Bye"}])");
  EXPECT_EQ(events_json(s.events), expected);
  // The folder runs to the last ")" of its line.
  EXPECT_EQ(s.summary.cwd, "/home/u/Program Files (x86)/proj");
  EXPECT_FALSE(s.summary.started);
}

TEST_F(ClineTask, RequestFailureAndStartFromUiMessages) {
  // The start is the first entry's time. Of the last four entries, the error that also has ask set
  // and the "older" error give nothing here, and the api_req_failed at its time gives the one
  // event, with a fixed text. The "too old" entry lies before the last four.
  const std::string ui = R"([
    {"ts":1700000000000,"say":"text"},
    {"ask":"api_req_failed","ts":1,"text":"too old"},
    {"say":"x"},
    {"say":"error","ts":1700000001000,"text":"older"},
    {"ask":"followup","say":"error"},
    {"say":"api_req_failed","ts":1700000002000},
    {"say":"done"}])";
  // The history is not JSON, so every event comes from the UI messages.
  const fs::path file = task("not json", ui);
  const ParsedSession s = read_cline_task("not json", file.string());
  EXPECT_EQ(events_json(s.events), Json::parse(R"([{"kind":"error","ts":"2023-11-14T22:13:22+00:00",
      "text":"The request failed","is_error":true}])"));
  EXPECT_EQ(s.summary.started, "2023-11-14T22:13:20+00:00");
}

TEST_F(ClineTask, OnlyTheLastFourUiMessagesAreLookedAt) {
  // Five entries, with the error fifth from the end, so it is never looked at.
  const std::string ui = R"([{"say":"error","text":"five back"},{"say":"a"},{"say":"b"},{"say":"c"},{"say":"d"}])";
  const fs::path file = task("[]", ui);
  EXPECT_TRUE(read_cline_task("[]", file.string()).events.empty());
}

TEST_F(ClineTask, BadUiMessagesAreSkipped) {
  // An object instead of an array, a fractional time, and a valid array followed by an invalid
  // byte.
  for (const std::string& ui : {std::string("{\"ts\":1}"), std::string("[{\"ts\":1.5,\"say\":\"error\"}]"),
                               std::string("[{\"ts\":5,\"say\":\"error\"}]\xff")}) {
    const fs::path file = task(R"([{"role":"user","content":"<task>go</task>"}])", ui);
    const ParsedSession s = read_cline_task(R"([{"role":"user","content":"<task>go</task>"}])", file.string());
    // None of the three gives a usable start time.
    EXPECT_FALSE(s.summary.started) << ui;
    // Only the second parses as an array: its error gives an event with no time. The other two
    // leave just the task's user event.
    if (ui[0] == '[' && ui.back() == ']') {
      ASSERT_EQ(s.events.size(), 2u) << ui;
      EXPECT_FALSE(s.events[1].ts) << ui;
      EXPECT_EQ(s.events[1].text, "The request failed");
    } else {
      EXPECT_EQ(s.events.size(), 1u) << ui;
    }
  }
}

TEST_F(ClineTask, FolderFromAbsoluteToolPathsWhenNoneIsNamed) {
  // No working directory is named, so the folder comes from the absolute tool paths: here
  // /srv/app/src/a.c and /srv/app/b.c give /srv/app, and the relative path does not change it.
  const std::string history = R"([{"role":"assistant","content":[
      {"type":"tool_use","name":"read","input":{"path":"/srv/app/src/a.c"}},
      {"type":"tool_use","name":"read","input":{"path":"relative.c"}},
      {"type":"text","text":"<write_to_file><path>/srv/app/b.c</path></write_to_file>"}]}])";
  // No UI messages file is written beside this path.
  EXPECT_EQ(read_cline_task(history, (root / "t" / "x.json").string()).summary.cwd, "/srv/app");
}

// A Roo Code task in the newer forms: a tool result's header and body in
// separate blocks, XML results, the fixed result sentences, a resumed task
// with the user's new message, reminders the extension adds.
TEST_F(ClineTask, NewerResultFormsAreTheToolsNotTheUsers) {
  // Traced: the header and body of the plan update both name update_todo_list, and the write
  // result does not. The <error> in a file write result marks it failed. A resumption keeps only
  // the user's new message, or else becomes a harness note. The added reminder and the retry
  // prompt are harness notes, not the user's words.
  const std::string history = R"([
    {"role":"user","content":[{"type":"text","text":"<task>Add a form</task>"},
      {"type":"text","text":"<environment_details>\n# Current Working Directory (/home/ana/salon) Files\n</environment_details>"}]},
    {"role":"user","content":[{"type":"text","text":"[update_todo_list] Result:"},
      {"type":"text","text":"Todo list updated successfully."},
      {"type":"text","text":"<environment_details>x</environment_details>"}]},
    {"role":"user","content":[{"type":"text","text":"[write_to_file for 'a.js'] Result:"},
      {"type":"text","text":"<file_write_result>\n<path>a.js</path>\n<notice>showError was saved</notice>\n</file_write_result>"}]},
    {"role":"user","content":[{"type":"text","text":"<file_write_result><path>b.js</path><error>disk full</error></file_write_result>"}]},
    {"role":"user","content":"Todo list updated successfully."},
    {"role":"user","content":[{"type":"text","text":"[TASK RESUMPTION] This task was interrupted 4 minutes ago.\n\nNew instructions for task continuation:\n<user_message>\nAlso show a confirmation.\n</user_message>"}]},
    {"role":"user","content":[{"type":"text","text":"[TASK RESUMPTION] This task was interrupted 9 minutes ago."}]},
    {"role":"user","content":[{"type":"tool_result","content":"saved"},
      {"type":"text","text":"# TODO LIST UPDATE REQUIRED - You MUST include the task_progress parameter"}]},
    {"role":"user","content":"[ERROR] You did not use a tool in your previous response! Please retry with a tool use."}
  ])";
  const fs::path file = task(history, std::nullopt);
  const Json expected = Json::parse(R"([
    {"kind":"user","text":"Add a form"},
    {"kind":"result","text":"[update_todo_list] Result:","tool":"update_todo_list"},
    {"kind":"result","text":"Todo list updated successfully.","tool":"update_todo_list"},
    {"kind":"result","text":"[write_to_file for 'a.js'] Result:"},
    {"kind":"result","text":"<file_write_result>\n<path>a.js</path>\n<notice>showError was saved</notice>\n</file_write_result>"},
    {"kind":"result","text":"<file_write_result><path>b.js</path><error>disk full</error></file_write_result>","is_error":true},
    {"kind":"result","text":"Todo list updated successfully.","tool":"update_todo_list"},
    {"kind":"user","text":"Also show a confirmation."},
    {"kind":"note","text":"[TASK RESUMPTION] This task was interrupted 9 minutes ago.","tool":"harness"},
    {"kind":"result","text":"saved"},
    {"kind":"note","text":"# TODO LIST UPDATE REQUIRED - You MUST include the task_progress parameter","tool":"harness"},
    {"kind":"note","text":"[ERROR] You did not use a tool in your previous response! Please retry with a tool use.","tool":"harness"}])");
  EXPECT_EQ(events_json(read_cline_task(history, file.string()).events), expected);
}

// A plan update's answer is named for the plan in both forms of a task, a
// header and its body alike, wherever the message's text stands; the
// answers to other calls, a sub-task's start among them, are left unnamed.
TEST_F(ClineTask, APlanUpdatesAnswerIsNamedForThePlanInEitherForm) {
  const std::optional<std::string> plan = "update_todo_list";
  const struct {
    const char* form;
    const char* history;
    std::vector<std::optional<std::string>> tools;  // of the results, in order
  } cases[] = {
      {"calls in the text", R"([
        {"role":"assistant","content":[{"type":"text","text":"I'll plan it.\n\n<update_todo_list>\n<todos>\n[-] Write the notes\n</todos>\n</update_todo_list>"}]},
        {"role":"user","content":[{"type":"text","text":"[update_todo_list] Result:"},{"type":"text","text":"Todo list updated successfully."},
          {"type":"text","text":"<environment_details>x</environment_details>"}]},
        {"role":"assistant","content":[{"type":"text","text":"<write_to_file>\n<path>NOTES.md</path>\n<content>x</content>\n</write_to_file>"}]},
        {"role":"user","content":[{"type":"text","text":"[write_to_file for 'NOTES.md'] Result:"},{"type":"text","text":"The content was successfully saved to NOTES.md."}]},
        {"role":"assistant","content":[{"type":"text","text":"<new_task>\n<mode>code</mode>\n<message>Tag the release</message>\n</new_task>"}]},
        {"role":"user","content":[{"type":"text","text":"[new_task in 💻 Code mode: 'Tag the release'] Result:"},
          {"type":"text","text":"Successfully created new task in 💻 Code mode with message: Tag the release"}]}
       ])",
       {plan, plan, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {"structured calls", R"([
        {"role":"assistant","content":[{"type":"text","text":"I'll plan it."},
          {"type":"tool_use","id":"t1","name":"update_todo_list","input":{"todos":"[-] Write the notes"}}]},
        {"role":"user","content":[{"type":"tool_result","tool_use_id":"t1","content":"Todo list updated successfully."}]},
        {"role":"assistant","content":[{"type":"tool_use","id":"t2","name":"write_to_file","input":{"path":"NOTES.md","content":"x"}}]},
        {"role":"user","content":[{"type":"tool_result","tool_use_id":"t2","content":"The content was successfully saved to NOTES.md."}]},
        {"role":"assistant","content":[{"type":"tool_use","id":"t3","name":"new_task","input":{"mode":"code","message":"Tag the release"}}]},
        {"role":"user","content":[{"type":"tool_result","tool_use_id":"t3","content":"Successfully created new task in 💻 Code mode with message: Tag the release"}]}
       ])",
       {plan, std::nullopt, std::nullopt}},
  };
  // In the text form each header and each body is its own result, six in all. The structured form
  // gives one result per tool_result, three in all.
  for (const auto& c : cases) {
    const fs::path file = task(c.history, std::nullopt);
    std::vector<std::optional<std::string>> tools;
    for (const SessionEvent& e : read_cline_task(c.history, file.string()).events) {
      // Only results are compared, by the tool each one names.
      if (e.kind == EventKind::Result) tools.push_back(e.tool);
    }
    EXPECT_EQ(tools, c.tools) << c.form;
  }
}

// A Cline task in the structured form: writes that name `absolutePath`, and a
// completion call whose report is the assistant's last word.
TEST_F(ClineTask, StructuredCallsCarryTheAgentsWordsAndAbsolutePaths) {
  const std::string history = R"([
    {"role":"assistant","content":[
      {"type":"tool_use","name":"write_to_file","input":{"absolutePath":"/home/lee/quiz/src/a.js","content":"x"}},
      {"type":"tool_use","name":"update_todo_list","input":{"todos":"- [x] one\n- [ ] two"}},
      {"type":"tool_use","name":"ask_followup_question","input":{"question":"Which port?"}},
      {"type":"text","text":"<replace_in_file><absolutePath>/home/lee/quiz/src/b.js</absolutePath></replace_in_file>"},
      {"type":"tool_use","name":"attempt_completion","input":{"result":"Done: all 41 tests passed."}},
      {"type":"tool_use","name":"attempt_completion","input":{}}]}
  ])";
  const fs::path file = task(history, std::nullopt);
  const ParsedSession s = read_cline_task(history, file.string());
  const Json expected = Json::parse(R"([
    {"kind":"tool","text":"","tool":"write_to_file","file":"/home/lee/quiz/src/a.js"},
    {"kind":"todo","text":"","tool":"update_todo_list","data":[
      {"content":"one","status":"completed"},{"content":"two","status":"pending"}]},
    {"kind":"assistant","text":"Which port?","tool":"ask_followup_question"},
    {"kind":"tool","text":"","tool":"replace_in_file","file":"/home/lee/quiz/src/b.js"},
    {"kind":"assistant","text":"Done: all 41 tests passed.","tool":"attempt_completion"},
    {"kind":"tool","text":"","tool":"attempt_completion"}])");
  EXPECT_EQ(events_json(s.events), expected);
  // No working directory is named, so the folder comes from the two absolute paths, both of them
  // in /home/lee/quiz/src.
  EXPECT_EQ(s.summary.cwd, "/home/lee/quiz/src");
}

TEST(ClineResults, FailureIsWhatTheResultSays) {
  const struct {
    const char* text;
    bool failed;
  } cases[] = {
      {"[read_file for 'a'] Result: ERROR not found", true},
      {"[write_to_file for 'a'] Result: The content was successfully saved to a.js. It handles error codes.", false},
      {"The tool execution failed with the following error:\n<error>\nENOENT\n</error>", true},
      {"Command executed.\nOutput:\nFAIL\nExit code: 1", true},
      {"Command executed.\nOutput:\nPASS\nExit code: 0", false},
      {"Command executed in terminal. Command failed with exit code 2.", true},
      {"[execute_command] Result: Error: spawn npm ENOENT", true},
      {"Todo list updated successfully.", false},
  };
  for (const auto& c : cases) EXPECT_EQ(cline_result_failed(c.text), c.failed) << c.text;
}

TEST(ClinePaths, WorkingFolderAndTouchedPaths) {
  struct FolderCase {
    const char* text;
    PathStyle style;
    std::optional<std::string> cwd;
  };
  // In Windows style, forward slashes become backslashes. Inner parentheses stay in the folder, a
  // folder may run across a line feed, and a missing or unclosed parenthesis gives no folder.
  const FolderCase folders[] = {
      {"# Current Working Directory (c:/Users/me/proj) Files\n", PathStyle::Windows, "c:\\Users\\me\\proj"},
      {"# Current Working Directory (c:/Program Files (x86)/p) Files", PathStyle::Windows,
       "c:\\Program Files (x86)\\p"},
      {"# Current Working Directory (/home/me/p) Files", PathStyle::Posix, "/home/me/p"},
      {"Current Working Directory (/a\nb) c", PathStyle::Posix, "/a\nb"},
      {"Current Working Directory /a", PathStyle::Posix, std::nullopt},
      {"Current Working Directory (/a", PathStyle::Posix, std::nullopt},
  };
  for (const auto& c : folders) EXPECT_EQ(cline_working_folder(c.text, c.style), c.cwd) << c.text;

  struct PathCase {
    const char* cwd;
    const char* path;
    PathStyle style;
    const char* out;
  };
  // A relative path is joined to the folder with the style's separator, its slashes turned to
  // backslashes in Windows style. A drive path or a path from the root is kept as given.
  const PathCase paths[] = {
      {"c:\\Users\\me\\proj", "src/app/main.ts", PathStyle::Windows, "c:\\Users\\me\\proj\\src\\app\\main.ts"},
      {"c:\\p", "D:\\x\\y.ts", PathStyle::Windows, "D:\\x\\y.ts"},
      {"c:\\p", "/abs/y.ts", PathStyle::Windows, "/abs/y.ts"},
      {"/home/me/p", "src/a.ts", PathStyle::Posix, "/home/me/p/src/a.ts"},
      {"/home/me/p", "/etc/x", PathStyle::Posix, "/etc/x"},
  };
  for (const auto& c : paths) EXPECT_EQ(cline_touched_path(c.cwd, c.path, c.style), c.out) << c.path;
}

TEST(ClineTodo, CheckBoxLines) {
  struct Case {
    const char* line;
    std::optional<std::string> json;
  };
  // Bullet marks and blanks may come before the box. x or X means completed, - means in progress
  // and a blank means pending. The content is trimmed and may be empty, but "[ x]" and "[]" are
  // not boxes.
  const Case cases[] = {
      {"- [x] done ", R"({"content":"done","status":"completed"})"},
      {"  *-[X]Done", R"({"content":"Done","status":"completed"})"},
      {"*[-] half", R"({"content":"half","status":"in_progress"})"},
      {"[ ]", R"({"content":"","status":"pending"})"},
      {"- [ x] no", std::nullopt},
      {"[]", std::nullopt},
      {"# heading", std::nullopt},
  };
  for (const auto& c : cases) {
    // Each line is read alone. No item comes back as the empty optional, and an item is compared
    // as parsed JSON.
    const auto item = parse_todo_markdown(c.line);
    if (!c.json) {
      EXPECT_FALSE(item) << c.line;
    } else {
      ASSERT_TRUE(item) << c.line;
      EXPECT_EQ(*item, Json::parse(*c.json)) << c.line;
    }
  }
}

// What follows a "[tool] Result:" block in a user message is that tool's
// output, up to the environment details or the user's own words; a
// sub-task's call and its report keep what the brief needs.
TEST(ClineUserText, ToolOutputSubTasksAndTheUsersWords) {
  // An <answer> after a header and <feedback> in a completion result are the user's words. A
  // new_task result is named for new_task when it reports, not when it only confirms that the
  // sub-task started.
  const struct {
    const char* name;
    const char* history;
    const char* events;
  } cases[] = {
      {"output quoting a task is output",
       R"([{"role":"user","content":[{"type":"text","text":"[read_file for 'notes.md'] Result:"},
           {"type":"text","text":"# Notes\n<task>\nold task\n</task>"}]}])",
       R"([{"kind":"result","text":"[read_file for 'notes.md'] Result:"},
           {"kind":"result","text":"# Notes\n<task>\nold task\n</task>"}])"},
      {"feedback on the completion in the header block",
       R"([{"role":"user","content":[{"type":"text","text":"[attempt_completion] Result: The user has provided feedback on the results.\n<feedback>\nmake it blue\n</feedback>"}]}])",
       R"([{"kind":"user","text":"make it blue"}])"},
      {"an answer after the header",
       R"([{"role":"user","content":[{"type":"text","text":"[ask_followup_question for 'which port?'] Result:"},
           {"type":"text","text":"<answer>\n8080\n</answer>"}]}])",
       R"([{"kind":"result","text":"[ask_followup_question for 'which port?'] Result:"},{"kind":"user","text":"8080"}])"},
      {"the user's words after the environment details",
       R"([{"role":"user","content":[{"type":"text","text":"[execute_command for 'ls'] Result:"},{"type":"text","text":"a\nb"},
           {"type":"text","text":"<environment_details>x</environment_details>"},{"type":"text","text":"now deploy it"}]}])",
       R"([{"kind":"result","text":"[execute_command for 'ls'] Result:"},{"kind":"result","text":"a\nb"},
           {"kind":"user","text":"now deploy it"}])"},
      {"a sub-task in the structured form",
       R"([{"role":"assistant","content":[{"type":"tool_use","id":"t1","name":"new_task","input":{"mode":"debug","message":"\n Find the leak\nin the worker"}}]},
           {"role":"user","content":[{"type":"tool_result","tool_use_id":"t1","content":"The leak was in the cache."},
           {"type":"tool_result","tool_use_id":"t2","content":"other"}]}])",
       R"([{"kind":"tool","text":"new_task (debug): Find the leak","tool":"new_task"},
           {"kind":"result","text":"The leak was in the cache.","tool":"new_task"},{"kind":"result","text":"other"}])"},
      {"the answer that a sub-task started is not its report",
       R"([{"role":"assistant","content":[{"type":"tool_use","id":"t1","name":"new_task","input":{"mode":"code","message":"Port it"}}]},
           {"role":"user","content":[{"type":"tool_result","tool_use_id":"t1","content":"Successfully created new task in Code mode with message: Port it"}]},
           {"role":"user","content":[{"type":"text","text":"[new_task in Code mode: 'Port it'] Result:"},
           {"type":"text","text":"Successfully created new task in Code mode with message: Port it"}]}])",
       R"([{"kind":"tool","text":"new_task (code): Port it","tool":"new_task"},
           {"kind":"result","text":"Successfully created new task in Code mode with message: Port it"},
           {"kind":"result","text":"[new_task in Code mode: 'Port it'] Result:"},
           {"kind":"result","text":"Successfully created new task in Code mode with message: Port it"}])"},
      {"a sub-task without a mode, a report without text",
       R"([{"role":"assistant","content":"<new_task><message>Write the docs</message></new_task>"},
           {"role":"user","content":"[new_task completed] Result:"}])",
       R"([{"kind":"tool","text":"new_task: Write the docs","tool":"new_task"},
           {"kind":"result","text":"[new_task completed] Result:","tool":"new_task"}])"},
      // The parent runs again only when its sub-task has ended: the first
      // user turn after the call closes it, as its report when it opens by
      // naming it or with report words, else as the user's request.
      {"the continuation that names the sub-task is its report",
       R"([{"role":"assistant","content":[{"type":"tool_use","id":"t1","name":"new_task","input":{"mode":"code","message":"TASK-7 : port the parser"}}]},
           {"role":"user","content":[{"type":"text","text":"New instructions for task continuation:\n<user_message>\nTASK-7 : le parseur est porté.\n</user_message>"}]}])",
       R"([{"kind":"tool","text":"new_task (code): TASK-7 : port the parser","tool":"new_task"},
           {"kind":"result","text":"TASK-7 : le parseur est porté.","tool":"new_task"}])"},
      {"report words in the languages of the table",
       R"([{"role":"assistant","content":"<new_task><message>Write the docs</message></new_task>"},
           {"role":"user","content":"<user_message>Tarea completada: la documentación está en docs/.</user_message>"},
           {"role":"assistant","content":"<new_task><message>Check the links</message></new_task>"},
           {"role":"user","content":"<user_message>## 任务完成\n所有链接都有效。</user_message>"}])",
       R"([{"kind":"tool","text":"new_task: Write the docs","tool":"new_task"},
           {"kind":"result","text":"Tarea completada: la documentación está en docs/.","tool":"new_task"},
           {"kind":"tool","text":"new_task: Check the links","tool":"new_task"},
           {"kind":"result","text":"## 任务完成\n所有链接都有效。","tool":"new_task"}])"},
      {"a report in two blocks ends one sub-task",
       R"([{"role":"assistant","content":"<new_task><message>Write the docs</message></new_task>"},
           {"role":"assistant","content":"<new_task><message>Check the links</message></new_task>"},
           {"role":"user","content":[{"type":"text","text":"[new_task completed] Result:"},{"type":"text","text":"The docs are in docs/."}]},
           {"role":"user","content":"<user_message>Rapport : tous les liens sont valides.</user_message>"}])",
       R"([{"kind":"tool","text":"new_task: Write the docs","tool":"new_task"},
           {"kind":"tool","text":"new_task: Check the links","tool":"new_task"},
           {"kind":"result","text":"[new_task completed] Result:","tool":"new_task"},
           {"kind":"result","text":"The docs are in docs/.","tool":"new_task"},
           {"kind":"result","text":"Rapport : tous les liens sont valides.","tool":"new_task"}])"},
      {"a request after the call closes it and stays the user's",
       R"([{"role":"assistant","content":"<new_task><message>TASK-8 : build the docs</message></new_task>"},
           {"role":"user","content":"<user_message>Also mention task-8 in the README, please.</user_message>"},
           {"role":"user","content":"<user_message>Done: the README is updated.</user_message>"}])",
       R"([{"kind":"tool","text":"new_task: TASK-8 : build the docs","tool":"new_task"},
           {"kind":"user","text":"Also mention task-8 in the README, please."},
           {"kind":"user","text":"Done: the README is updated."}])"},
  };
  for (const auto& c : cases) {
    // The path points nowhere, so no UI messages are read and only the history counts.
    const ParsedSession s = read_cline_task(c.history, "/nonexistent/task/api_conversation_history.json");
    EXPECT_EQ(events_json(s.events), Json::parse(c.events)) << c.name;
  }
}

}  // namespace
}  // namespace zelto
