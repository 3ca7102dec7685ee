// The conversation as the assistants' real files write it: reply forms the
// older readings dropped, commands typed to the programs, aider's architect
// echo, and the working folder. Each shape is a small file under
// tests/fixtures/readers, read by the real readers.
#include <gtest/gtest.h>

#include <simdjson.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "sessions/readers/agent_source.hpp"
#include "sessions/readers/aider.hpp"
#include "sessions/readers/chat_export.hpp"
#include "sessions/readers/claude_code.hpp"
#include "sessions/readers/cline.hpp"
#include "sessions/readers/copilot.hpp"
#include "sessions/readers/gemini_chat.hpp"
#include "sessions/read_session.hpp"
#include "sessions/readers/readers.hpp"

namespace zelto {
namespace {

// Folder of the fixture files, given by the build as the macro ZELTO_READER_FIXTURES; each helper
// below joins it to a relative fixture name with one slash.
const std::string kFixtures = ZELTO_READER_FIXTURES;

// Reads the whole fixture as bytes, in binary mode so line endings reach the reader unchanged. A
// file that cannot be opened yields an empty string, not a test failure; only the checks on what
// is read from it will fail.
std::string fixture_text(const std::string& name) {
  std::ifstream in(kFixtures + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Reads a fixture through read_session_file, the same entry point the program uses, under the
// given source name. A failed read is a non-fatal failure that names the fixture and the reader's
// error text. The test then goes on with a default ParsedSession, so its own comparisons fail too.
ParsedSession read_fixture(const std::string& source, const std::string& name) {
  auto read = read_session_file(source, kFixtures + "/" + name);
  // The conditional keeps error() from being asked for on a successful read.
  EXPECT_TRUE(read.has_value()) << name << ": " << (read ? "" : read.error());
  return read ? std::move(*read) : ParsedSession{};
}

// Each event as "kind[tool]: text", with " @file" or " $command" when set.
std::vector<std::string> shape(const std::vector<SessionEvent>& events) {
  // Lines come out in event order, one per event, so index i of the result always belongs to
  // events[i]; outline relies on this.
  std::vector<std::string> out;
  for (const auto& e : events) {
    // The kind's label starts the line; a tool name, if present, follows it in brackets. For
    // example, a tool event with tool "Edit", empty text and file "/a" becomes "tool[Edit]:  @/a",
    // with two spaces because the empty text sits between ": " and " @".
    std::string line = std::string(event_kind_text(e.kind));
    if (e.tool) line += "[" + *e.tool + "]";
    line += ": " + e.text;
    // File and command are added in that order, so an event that has both reads "... @file
    // $command".
    if (e.file) line += " @" + *e.file;
    if (e.command) line += " $" + *e.command;
    out.push_back(std::move(line));
  }
  return out;
}

// The newest user request is followed by a reply of the assistant.
bool last_request_answered(const std::vector<SessionEvent>& events) {
  // The size of the list stands for "no user event seen"; the loop leaves the index of the last
  // user event in it.
  std::size_t last_user = events.size();
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].kind == EventKind::User) last_user = i;
  }
  // A session with no user request counts as unanswered.
  if (last_user == events.size()) return false;
  // Only an assistant event with text after the last request counts. Tool calls, results, notes
  // and empty assistant events do not. For user, tool, result, the answer is false.
  for (std::size_t i = last_user + 1; i < events.size(); ++i) {
    if (events[i].kind == EventKind::Assistant && !events[i].text.empty()) return true;
  }
  return false;
}

// No user event, the text the briefs quote as request and goal, starts with
// a command to the program.
void expect_no_command_requests(const ParsedSession& s, const std::string& name) {
  // Only user events are checked, and only by prefix. So any text that begins with one of these
  // letters fails, e.g. "/editor" or "/address". The failure message carries the fixture's label
  // and the offending text.
  for (const auto& e : s.events) {
    if (e.kind != EventKind::User) continue;
    EXPECT_FALSE(e.text.starts_with("/add") || e.text.starts_with("/exit") || e.text.starts_with("/bye") ||
                 e.text.starts_with("/auth") || e.text.starts_with("/commit") || e.text.starts_with("/clear") ||
                 e.text.starts_with("/model") || e.text.starts_with("/architect") || e.text.starts_with("/ask") ||
                 e.text.starts_with("/stats") || e.text.starts_with("/edit"))
        << name << ": " << e.text;
  }
}

using Lines = std::vector<std::string>;

// The expected reply joins two paragraphs with a blank line. The command between the two requests
// is a note, not a turn.
TEST(ReaderShapes, CopilotMarkdownContentIsTheReply) {
  const ParsedSession s = read_fixture("copilot", "copilot/markdown-content.json");
  EXPECT_EQ(shape(s.events),
            (Lines{"user: add a retry with backoff to fetchUser in src/api/user.ts",
                   "tool[Edit]:  @/home/dev/shop/src/api/user.ts",
                   "assistant: I wrapped the call in `retry.ts` and `fetchUser` now retries three times.\n\n"
                   "The tests in `user.test.ts` pass.",
                   "note[slash-command]: Ran /clear",
                   "user: also log each retry at debug level",
                   "assistant: Each retry now logs `retrying fetchUser (attempt n)` at debug level."}));
  // The second request must have its own reply after it, not only the first.
  EXPECT_TRUE(last_request_answered(s.events));
}

// The first event is a note for a command typed before any request. The second command sits
// between the two turns.
TEST(ReaderShapes, GeminiModelPartsAreTheReply) {
  const ParsedSession s = read_fixture("gemini-cli", "gemini/model-parts.json");
  EXPECT_EQ(shape(s.events),
            (Lines{"note[slash-command]: Ran /auth",
                   "user: add input validation to the signup form in src/signup.ts",
                   "tool[read_file]:  @/home/dev/signup/src/signup.ts",
                   "assistant: I added checks for the e-mail and the password length;\n"
                   "the form now shows the errors inline.",
                   "note[slash-command]: Ran /stats",
                   "user: does the password rule match the backend?",
                   "assistant: Yes: both require at least 12 characters."}));
  // The model name comes from the file itself, not from any event.
  EXPECT_EQ(s.summary.model, "gemini-2.5-pro");
  // The first event here is the command note, so notes carry the file's timestamps too.
  EXPECT_EQ(s.events[0].ts, "2026-06-01T08:00:01.000Z");
  EXPECT_TRUE(last_request_answered(s.events));
  // Both commands appear only as notes, never as requests the briefs would quote.
  expect_no_command_requests(s, "gemini");
}

// This fixture has a history file, unlike the message-list shape in the test above.
TEST(ReaderShapes, GeminiHistoryIsAWholeConversation) {
  const ParsedSession s = read_fixture("gemini-cli", "gemini/history.json");
  // The program's opening context and the model's receipt are no turns.
  EXPECT_EQ(shape(s.events),
            (Lines{"user: rename the notes export to export_markdown and update its callers",
                   "tool[replace]:  @/home/dev/notes/src/export.py",
                   "assistant: Renamed `export` to `export_markdown` and updated the two callers in cli.py."}));
  EXPECT_TRUE(last_request_answered(s.events));
  // The working folder is read from the file's content, not from where the fixture lies.
  EXPECT_EQ(s.summary.cwd, "/home/dev/notes/src");

  // The list may be the whole file; the model's thoughts are no reply, and
  // parts that are not a list give nothing.
  const ParsedSession list = read_gemini_chat(R"([
    {"role":"user","parts":[{"text":"hi there"}]},
    {"role":"model","parts":[{"text":"hello"},{"text":"hidden","thought":true}]},
    {"role":"user","parts":"not a list"}])");
  // The third entry, whose parts are a string, adds no event, and the thought part is dropped. So
  // the list ends on the model's visible reply.
  EXPECT_EQ(shape(list.events), (Lines{"user: hi there", "assistant: hello"}));
}

// The path names the history file, yet the test name says the events come from the task's UI
// messages. A question from the assistant and the user's answer both become turns.
TEST(ReaderShapes, ClineTaskWithAnEmptyHistoryIsReadFromItsUiMessages) {
  const ParsedSession s = read_fixture("cline", "cline/empty-history/api_conversation_history.json");
  EXPECT_EQ(shape(s.events),
            (Lines{"user: add a dark mode toggle to the header",
                   "assistant: I'll add the toggle to the header component.",
                   "tool[editedExistingFile]:  @src/Header.tsx",
                   "assistant: Should the choice be remembered across visits?",
                   "user: yes, keep it in localStorage",
                   "tool[execute_command]:  $npm test",
                   "assistant: The header now has a dark mode toggle, and the choice is kept in localStorage."}));
  // The timestamp keeps its "+00:00" offset form as written, without conversion to a "Z" suffix.
  EXPECT_EQ(s.events[0].ts, "2026-06-01T08:00:00+00:00");
  EXPECT_EQ(s.summary.cwd, "/home/dev/site");
  // The session's start equals the first event's timestamp.
  EXPECT_EQ(s.summary.started, "2026-06-01T08:00:00+00:00");
  EXPECT_TRUE(last_request_answered(s.events));
}

// Here the path points straight at the UI messages file.
TEST(ReaderShapes, ClineTaskWithoutAHistoryFileIsReadFromItsUiMessages) {
  const ParsedSession s = read_fixture("cline", "cline/no-history/ui_messages.json");
  // The failure early in the task was retried: it is no event.
  EXPECT_EQ(shape(s.events),
            (Lines{"user: speed up the image resize step in scripts/build.js",
                   "assistant: The resize runs one image at a time; I'll run four at once.",
                   "tool[editedExistingFile]:  @/home/dev/gallery/scripts/build.js",
                   "assistant: Resizing now runs four images at a time; the build went from 90 s to 31 s."}));
  EXPECT_TRUE(last_request_answered(s.events));
}

// cline_working_folder pulls the folder out of a block of text. The cases show both heading
// wordings, a folder whose own name holds parentheses, and text with no known heading.
TEST(ReaderShapes, RooWorkspaceDirectoryIsTheWorkingFolder) {
  const ParsedSession s = read_fixture("roo-code", "roo/workspace-folder/api_conversation_history.json");
  EXPECT_EQ(s.summary.cwd, "/home/ana/salon");
  // A case pairs a text with the folder expected from it; nullopt means no folder is found.
  const struct {
    const char* text;
    std::optional<std::string> folder;
  } cases[] = {
      {"# Current Working Directory (/home/lee/quiz) Files\nx", "/home/lee/quiz"},
      {"# Current Workspace Directory (/home/ana/salon) Files\nx", "/home/ana/salon"},
      {"# Current Workspace Directory (/opt/Program Files (x86)/app) Files", "/opt/Program Files (x86)/app"},
      {"Current Workspace Directory (/a)\nCurrent Working Directory (/b)", "/a"},
      {"# Current Directory (/nowhere)", std::nullopt},
  };
  // With both headings present, the expected folder is the Workspace one, which is also the
  // earlier of the two. In the parenthesized case the folder runs past the first ')' up to the one
  // before " Files".
  for (const auto& c : cases) EXPECT_EQ(cline_working_folder(c.text, PathStyle::Posix), c.folder) << c.text;
}

// The same text is read twice: once whole, and once through the streaming reader set to
// summary-only. Then the two results are compared.
TEST(ReaderShapes, ClaudeCodePlainTextReplyInBothReadings) {
  const std::string text = fixture_text("claude-code/string-reply.jsonl");
  const Lines expected{"user: make --verbose print the resolved config path",
                       "tool[Edit]:  @/home/dev/cli/src/main.rs",
                       "result: ok",
                       "assistant: With --verbose the CLI now prints the resolved config path before it runs."};
  // The whole reading gives the reference events and token count for the comparison below.
  const ParsedSession whole = read_claude_code(text);
  EXPECT_EQ(shape(whole.events), expected);
  EXPECT_TRUE(last_request_answered(whole.events));

  // The summary's reading keeps the same events, without the tools' files.
  ClaudeCodeReader reader;
  // The mode is set before anything is fed, so the whole text is read in summary-only mode.
  reader.read_summary_only();
  // simdjson needs padding past the end of its input. padded_string holds a copy of the text with
  // that room. The view passed on covers only the text's own size.
  const simdjson::padded_string padded(text);
  // The whole text goes in one call, flagged with true.
  reader.feed(std::string_view(padded.data(), padded.size()), true);
  const ParsedSession brief = reader.take_result();
  // ASSERT stops the test on a size mismatch, before back() is compared on the two lists.
  ASSERT_EQ(brief.events.size(), whole.events.size());
  EXPECT_EQ(brief.events.back().kind, EventKind::Assistant);
  EXPECT_EQ(brief.events.back().text, whole.events.back().text);
  // The summary-only reading must also reach the same context token count as the whole one.
  EXPECT_EQ(brief.summary.context_tokens, whole.summary.context_tokens);
}

// The fixture's name says it comes from a sub-agent; the expected cwd is the session's own folder.
TEST(ReaderShapes, CodexWorkingFolderIsTheSessionsOwn) {
  const ParsedSession s = read_fixture("codex", "codex/sub-agent.jsonl");
  EXPECT_EQ(s.summary.cwd, "/home/dev/api");
  // The command is a note placed before the request it preceded.
  EXPECT_EQ(shape(s.events), (Lines{"note[slash-command]: Ran /model", "user: add pagination to GET /orders",
                                    "assistant: GET /orders now takes page and per_page."}));
}

// A command after the last reply is still a note and ends the list.
TEST(ReaderShapes, ContinueCommandsAreNotes) {
  const ParsedSession s = read_fixture("continue", "continue/slash.json");
  EXPECT_EQ(shape(s.events), (Lines{"note[slash-command]: Ran /clear",
                                    "user: cache the price lookup in prices.py for 60 seconds",
                                    "assistant: I added a 60-second cache around `lookup_price`.",
                                    "note[slash-command]: Ran /commit"}));
}

// The chat export is read under the source name "custom". A command keeps its argument in the note
// ("/model llama3.1"). A request that starts with an absolute path stays a request, so a leading
// slash alone does not make a command.
TEST(ReaderShapes, ChatExportCommandsAreNotesAndPathsAreRequests) {
  const ParsedSession s = read_fixture("custom", "chat-export/slash-commands.json");
  EXPECT_EQ(shape(s.events),
            (Lines{"note[slash-command]: Ran /model llama3.1", "user: write a haiku about merge conflicts",
                   "assistant: Two branches collide,\nmarkers bloom like spring weeds, then\none line stays, one goes.",
                   "user: /usr/local/bin/ollama is slow to start, why?",
                   "assistant: It loads the model on the first request.", "note[slash-command]: Ran /bye"}));
  // Plain-text conversations too.
  const ParsedSession plain = read_chat_export("User: /exit\n", "/x/chat.md", {});
  EXPECT_EQ(shape(plain.events), (Lines{"note[slash-command]: Ran /exit"}));
}

// The notice about the edit format is an error between two edit replies. The commit gets its own
// note after the command that made it.
TEST(ReaderShapes, AiderArchitectEchoCommandsAndNotices) {
  const ParsedSession s = read_fixture("aider", "aider/.aider.chat.history.md");
  EXPECT_EQ(shape(s.events),
            (Lines{"note[slash-command]: Ran /add src/parser.py",
                   "user: make the parser stream its input instead of reading the whole file",
                   "assistant: Change `parse_file` in src/parser.py to iterate over the file object line by line\n"
                   "and yield each record as soon as it is complete.",
                   "assistant: Errors in a record should still name the line number.",
                   "assistant: src/parser.py\n```python\n<<<<<<< SEARCH\n    data = f.read()\n=======\n"
                   "    for line in f:\n>>>>>>> REPLACE\n```",
                   "error: The LLM did not conform to the edit format.",
                   "assistant: src/parser.py\n```python\n<<<<<<< SEARCH\n    text = f.read()\n=======\n"
                   "    for line in f:\n>>>>>>> REPLACE\n```",
                   "tool[Edit]:  @src/parser.py",
                   "note[slash-command]: Ran /commit",
                   "note[commit]: Commit 4f1c2aa feat: stream records from parse_file",
                   "note[slash-command]: Ran /exit"}));
  // The /add, /commit and /exit lines must not leak into user requests.
  expect_no_command_requests(s, "aider");
}

// Reads an aider history from a string under a fixed file path. Every case below starts with the
// chat-started header line.
ParsedSession aider(const std::string& text) { return read_aider(text, "/p/.aider.chat.history.md"); }

// Each case is a history text and its expected event lines; the thinking tags use different
// suffixes.
TEST(ReaderShapes, AiderThinkingIsNoReply) {
  const struct {
    const char* name;
    std::string history;
    Lines events;
  } cases[] = {
      {"a block before the reply",
       "# aider chat started at 2026-06-01 09:00:00\n#### go\n<thinking-content-abc>\nhmm\n</thinking-content-abc>\n"
       "Done.\n",
       {"user: go", "assistant: Done."}},
      {"a block cut by a notice goes on after it",
       "# aider chat started at x\n#### go\n<thinking-content-abc>\nfirst\n> quoted thought\nsecond\n"
       "</thinking-content-abc>\nDone.\n",
       {"user: go", "assistant: Done."}},
      {"an unclosed block hides the rest",
       "# aider chat started at x\n#### go\nShown.\n<thinking-content-abc>\nnever closed\n",
       {"user: go", "assistant: Shown."}},
      {"the echo of a reply with thinking is no request",
       "# aider chat started at x\n> Main model: r1 with architect edit format\n#### plan it\n<thinking-content-1>\nx\n"
       "</thinking-content-1>\nStep one.\n> Tokens: 1k sent\n#### Step one.\nedited\n",
       {"user: plan it", "assistant: Step one.", "assistant: edited"}},
      {"a request that repeats an older reply is a request",
       "# aider chat started at x\n#### a\nSame.\n#### b\nOther.\n#### Same.\n",
       {"user: a", "assistant: Same.", "user: b", "assistant: Other.", "user: Same."}},
  };
  // The case name is printed with any mismatch.
  for (const auto& c : cases) EXPECT_EQ(shape(aider(c.history).events), c.events) << c.name;
}

// A notice line is "> " text after a request. It is an error only for the messages in the cases
// marked true, not for paths or links that merely contain the word.
TEST(ReaderShapes, AiderNoticesThatNameAFileAreNoErrors) {
  const struct {
    const char* notice;
    bool error;
  } cases[] = {
      {"src/errors.py", false},
      {"errors.py", false},
      {"https://aider.chat/docs/troubleshooting/edit-errors.html", false},
      {"C:\\work\\errors\\x.txt", false},
      {"The LLM did not conform to the edit format.", true},
      {"litellm.APIConnectionError: connection reset by peer", true},
      {"litellm.RateLimitError", true},
      {"Error", true},
      {"error.", true},
  };
  for (const auto& c : cases) {
    // Each case builds a one-request history whose only other line is the notice.
    const ParsedSession s = aider("# aider chat started at x\n#### go\n> " + std::string(c.notice) + "\n");
    // It counts as an error only if exactly one event follows the request and that event's kind is
    // Error. A notice that yields no event, or a different kind, counts as no error.
    const bool error = s.events.size() == 2 && s.events[1].kind == EventKind::Error;
    EXPECT_EQ(error, c.error) << c.notice;
  }
}

// The events with each reply cut to its first line: the shape of a
// conversation whose replies hold code.
Lines outline(const std::vector<SessionEvent>& events) {
  Lines out = shape(events);
  for (std::size_t i = 0; i < events.size(); ++i) {
    // find gives npos when there is no newline, and substr(0, npos) keeps the whole line. Example:
    // "assistant: src/report.py\n```..." becomes "assistant: src/report.py". Only assistant lines
    // are cut; notes and user lines stay whole.
    if (events[i].kind == EventKind::Assistant) out[i] = out[i].substr(0, out[i].find('\n'));
  }
  return out;
}

// A declined change keeps its file after " @", and a declined command keeps it after " $". The
// accepted edit between them is a tool event.
TEST(ReaderShapes, AiderRefusedChangesAndCommandsAreNotes) {
  const ParsedSession s = read_fixture("aider", "aider/declined/.aider.chat.history.md");
  EXPECT_EQ(outline(s.events),
            (Lines{"user: add a nightly cron job that empties the upload folder",
                   "assistant: I'll add a service for the job and register it in the module.",
                   "note[declined]: Declined: creating src/cron/first-cron.service.ts @src/cron/first-cron.service.ts",
                   "tool[Edit]:  @src/app.module.ts",
                   "note[commit]: Commit 9c1d2e3 feat: register the cron service",
                   "note[declined]: Declined: running mkdir data results $mkdir data results"}));
}

// The interruption is the last event, after the reply it cut short.
TEST(ReaderShapes, AiderInterruptIsANote) {
  const ParsedSession s = read_fixture("aider", "aider/interrupted/.aider.chat.history.md");
  EXPECT_EQ(outline(s.events), (Lines{"user: show the invoice total in the order list",
                                      "assistant: The list shows each order's date and customer.",
                                      "user: rename the Order.total field to amount everywhere",
                                      "assistant: I'll start with the model:",
                                      "note[interrupt]: Interrupted by the user (^C)"}));
}

// The expected list has one user turn per request, with nothing between a request and its reply.
TEST(ReaderShapes, AiderModeCommandAndItsRepeatAreOneTurn) {
  const ParsedSession s = read_fixture("aider", "aider/mode-repeat/.aider.chat.history.md");
  EXPECT_EQ(outline(s.events),
            (Lines{"user: can you tell me the steps to add a CSV export to the report page?",
                   "assistant: 1. Add an \"Export\" button to the report template.", "user: add the route from step 2",
                   "assistant: src/report.py", "tool[Edit]:  @src/report.py"}));
}

// The commands in this history come out as notes under their full names.
TEST(ReaderShapes, AiderShortCommandNamesAreCommands) {
  const ParsedSession s = read_fixture("aider", "aider/short-commands/.aider.chat.history.md");
  EXPECT_EQ(outline(s.events),
            (Lines{"user: fix the off-by-one in paginate()", "assistant: src/pages.py", "tool[Edit]:  @src/pages.py",
                   "note[slash-command]: Ran /commit",
                   "note[commit]: Commit 5e6f7a8 fix: paginate returns the last item of a page",
                   "note[slash-command]: Ran /reset", "note[slash-command]: Ran /tokens"}));
}

// Two assistant events come before the edit: the request for the file, and the reply once it was
// added.
TEST(ReaderShapes, AiderArchitectEchoesItsLatestReply) {
  const ParsedSession s = read_fixture("aider", "aider/architect-added-files/.aider.chat.history.md");
  EXPECT_EQ(outline(s.events),
            (Lines{"user: make the CLI read its config from XDG_CONFIG_HOME",
                   "assistant: To do this I need to see src/config.py.",
                   "assistant: Thanks for adding the files. In `load_config`, look up `XDG_CONFIG_HOME` first",
                   "assistant: src/config.py", "tool[Edit]:  @src/config.py"}));
}

// The first request gets no reply, only the interrupt note. "#### Yes." after the reply "Yes." is
// expected as a user turn here.
TEST(ReaderShapes, AiderUnclosedThinkingEndsWithTheTurn) {
  const ParsedSession s = read_fixture("aider", "aider/unclosed-thinking/.aider.chat.history.md");
  EXPECT_EQ(outline(s.events),
            (Lines{"user: why does the upload fail for files over 2 MB?", "note[interrupt]: Interrupted by the user (^C)",
                   "user: is the limit set in deploy/nginx.conf?", "assistant: Yes.", "user: Yes.",
                   "assistant: Then raise `client_max_body_size` in deploy/nginx.conf to 20m and reload nginx."}));
}

// The tool call has empty text. Its result is split into several result events. A sub-task's
// report is "result[new_task]", and the closing reply is an assistant event that carries the
// attempt_completion tool name.
TEST(ReaderShapes, RooToolOutputAndSubTaskReports) {
  const ParsedSession s = read_fixture("roo-code", "roo/mcp-result/api_conversation_history.json");
  EXPECT_EQ(s.summary.cwd, "/home/ana/cours");
  EXPECT_EQ(shape(s.events),
            (Lines{"user: finish the answer key for exercise 3 and check it against the mission notes",
                   "tool[use_mcp_tool]: ", "assistant: I'll read the mission notes first.",
                   "result: [use_mcp_tool for 'roo-state-manager'] Result:",
                   "result: | ## Mission : Finalisation du corrigé de l'exercice 3\n| <task>\n| Rédiger le corrigé et "
                   "vérifier chaque réponse\n| </task>\n| Statut : en cours",
                   "result: | Sous-tâche : relecture par l'agent ask\n| <feedback>\n| Ajouter le barème\n| </feedback>",
                   "tool[new_task]: new_task (code): Write the answer key for exercise 3 in exercices/ex3-corrige.md",
                   "assistant: The notes ask for a marking scheme too. I'll hand the writing to the code mode.",
                   "result[new_task]: exercices/ex3-corrige.md holds the answer key and a marking scheme out of 20.",
                   "result: [new_task in 💻 Code mode: 'Write the answer key for exercise 3 in "
                   "exercices/ex3-corrige.md'] Result:",
                   "result: Successfully created new task in 💻 Code mode with message: Write the answer key "
                   "for exercise 3 in exercices/ex3-corrige.md",
                   "assistant[attempt_completion]: The answer key for exercise 3 is in exercices/ex3-corrige.md, with a "
                   "marking scheme out of 20."}));
}

// The sub-task has no report yet, so the session's last event is the new_task call itself.
TEST(ReaderShapes, RooSubTaskStillRunningEndsInsideAToolStep) {
  const ParsedSession s = read_fixture("roo-code", "roo/sub-task-running/api_conversation_history.json");
  ASSERT_FALSE(s.events.empty());
  // Only the last event is shaped, through a one-element list built in place.
  EXPECT_EQ(shape({s.events.back()}),
            (Lines{"tool[new_task]: new_task (code): Port src/reader.ts to the v2 client"}));
}

// Each picture is its own image event, placed after the text of the user message it came with.
TEST(ReaderShapes, ClineUiMessagesKeepTheUsersPictures) {
  const ParsedSession s = read_fixture("cline", "cline/ui-images/ui_messages.json");
  EXPECT_EQ(outline(s.events),
            (Lines{"user: the header overlaps the menu on small screens, see the screenshots", "image: [image attached]",
                   "image: [image attached]", "assistant: The header is fixed with a height of 80px; I'll let it wrap instead.",
                   "tool[editedExistingFile]:  @css/header.css",
                   "assistant: The header now wraps below 600px.",
                   "user: still overlapping on the phone, two more screenshots", "image: [image attached]",
                   "image: [image attached]"}));
  // The working folder is found from the UI messages as well.
  EXPECT_EQ(s.summary.cwd, "/home/lee/site");
}

// The second call has no result yet, so the list ends on the tool event.
TEST(ReaderShapes, ContinueCallStillRunningHasNoResult) {
  const ParsedSession s = read_fixture("continue", "continue/calling.json");
  EXPECT_EQ(shape(s.events), (Lines{"user: which migrations are pending?",
                                    "tool[run_terminal_command]:  $npm run migrate:status",
                                    "result: 2 pending: 0007_orders_amount, 0008_orders_index",
                                    "assistant: Two are pending: 0007_orders_amount and 0008_orders_index.",
                                    "user: run them", "tool[run_terminal_command]:  $npm run migrate"}));
}

// A tool's input nested deeper than the JSON parser goes (2,000 levels) in
// each of the files read whole: the session stays, the call is there, and
// only its input is left out, with a note in its place. A chat export reads
// as JSON, not as plain text.
TEST(ReaderShapes, AToolInputNestedTooDeepIsLeftOutWithANote) {
  // An array nested 2000 deep, written out as 2000 '[' followed by 2000 ']'.
  const std::string deep = std::string(2000, '[') + std::string(2000, ']');
  // The note expected right after the tool call whose input was dropped.
  const std::string note = "note: The input of this call is left out here: it nests deeper than 1024 levels";
  // One document serves two cases: as plain JSON, and wrapped as the first line of a patch log.
  const std::string copilot_doc =
      R"({"requests":[{"message":{"text":"fix it"},"response":[{"kind":"markdownContent","content":{"value":"Reading."}},)"
      R"({"kind":"toolInvocationSerialized","toolId":"read_file","invocationMessage":{"value":"Reading a.txt"},)"
      R"("toolSpecificData":{"input":)" + deep + "}}]}]}";
  // Each read sits in a std::function so it runs inside the loop. The lambdas capture deep and
  // copilot_doc by reference, and both outlive the loop.
  struct Case {
    const char* name;
    std::function<ParsedSession()> read;
    std::vector<std::string> shape;
  };
  const Case cases[] = {
      {"cline",
       [&] {
         // The note follows the tool event and comes before its result, so the result still pairs
         // with the call.
         return read_cline_task(
             R"([{"role":"user","content":[{"type":"text","text":"<task>\nfix it\n</task>"}]},)"
             R"({"role":"assistant","content":[{"type":"text","text":"Reading."},)"
             R"({"type":"tool_use","id":"t1","name":"read_file","input":{"path":"a.txt","x":)" + deep + "}}]},"
             R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"t1","content":"done"}]},)"
             R"({"role":"assistant","content":[{"type":"text","text":"Read."}]}])",
             "/nowhere/tasks/1/api_conversation_history.json", PathStyle::Posix);
       },
       {"user: fix it", "assistant: Reading.", "tool[read_file]: ", note, "result: done", "assistant: Read."}},
      {"gemini",
       [&] {
         // This document gives the call no result, so no result event follows the note.
         return read_gemini_chat(R"({"messages":[{"type":"user","content":"fix it"},)"
                                 R"({"type":"gemini","content":"Reading.","toolCalls":[{"name":"read_file","args":{"path":"a.txt","x":)" +
                                 deep + R"(}}]},{"type":"gemini","content":"Read."}]})");
       },
       {"user: fix it", "assistant: Reading.", "tool[read_file]: ", note, "assistant: Read."}},
      {"copilot",
       [&] { return read_copilot_chat(copilot_doc, "/nowhere/chatSessions/s.json", PathStyle::Posix); },
       {"user: fix it", "assistant: Reading.", "tool[read_file]: Reading a.txt", note}},
      {"copilot patch log",
       [&] {
         // Line kind 0 holds the whole document under "v". The path ends in .jsonl, and the line
         // ends with a newline.
         return read_copilot_chat(R"({"kind":0,"v":)" + copilot_doc + "}\n", "/nowhere/chatSessions/s.jsonl",
                                  PathStyle::Posix);
       },
       {"user: fix it", "assistant: Reading.", "tool[read_file]: Reading a.txt", note}},
      {"chat export",
       [&] {
         // The deep value sits inside a content part here. The expected output has no tool event,
         // and the note uses a different wording that names a value rather than an input.
         return read_chat_export(R"({"messages":[{"role":"user","content":"fix it"},)"
                                 R"({"role":"assistant","content":[{"type":"text","text":"Reading."},{"type":"tool_use","input":)" +
                                     deep + R"(}]},{"role":"assistant","content":"Read."}]})",
                                 "/nowhere/chat.json");
       },
       {"user: fix it", "assistant: Reading.", "note: A value nested deeper than 1024 levels is left out here",
        "assistant: Read."}},
  };
  // Every reader must keep its session and print the case name on a mismatch.
  for (const Case& c : cases) EXPECT_EQ(shape(c.read().events), c.shape) << c.name;
}

}  // namespace
}  // namespace zelto
