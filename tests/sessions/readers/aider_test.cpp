/*
 * Tests read_aider, which turns the text of an aider chat-history Markdown file into typed events
 * and a summary, and read_aider_file, which reads the same format from disk. Fixed histories cover
 * run headings, prompts marked with ####, replies, and quoted notices that become tools, notes or
 * errors. They also cover length cuts, confirmations, interrupts, slash commands, architect echoes
 * and unclosed thinking blocks. Most cases go through expect_cases, which adds one run heading and
 * compares compact event lines built by lines_of. The file test checks that reading from disk
 * matches reading the whole string.
 */
#include <gtest/gtest.h>

#include "sessions/home_fixture.hpp"
#include "sessions/readers/aider.hpp"
#include "sessions/readers/readers.hpp"

namespace zelto {
namespace {

using testing::TempHome;

// The history holds three runs, and only the last, whose heading ends in CRLF, should be read.
// Consecutive #### lines join into one prompt, and the Tokens notice gives no event. The trailing
// spaces after src/x.py are dropped, and the bare # and > lines at the end count as plain reply
// text.
const char* kAiderHistory =
    "# aider chat started at 2024-01-01 09:00:00\n"
    "#### old prompt\n"
    "old answer\n"
    "# aider chat started at 2024-03-01 09:00:00\n"
    "#### middle\n"
    "# aider chat started at 2024-05-01 10:00:00\r\n"
    "\n"
    "#### first prompt\n"
    "#### second prompt\n"
    "\n"
    "Reply line 1\n"
    "Reply line 2\n"
    "#### next\n"
    "> Applied edit to src/x.py   \n"
    "> Tokens: 1k sent, 200 received. Cost: $0.01 message\n"
    "#### after notice\n"
    "> litellm.RateLimitError: QUOTA used up\n"
    "#\n"
    ">\n";

const char* kAiderEvents = R"([
  {"kind":"user","text":"first prompt\nsecond prompt"},
  {"kind":"assistant","text":"Reply line 1\nReply line 2"},
  {"kind":"user","text":"next"},
  {"kind":"tool","text":"","tool":"Edit","file":"src/x.py"},
  {"kind":"user","text":"after notice"},
  {"kind":"error","text":"litellm.RateLimitError: QUOTA used up","is_error":true},
  {"kind":"assistant","text":"#\n>"}])";

TEST(Aider, LatestRunOnly) {
  const ParsedSession s = read_aider(kAiderHistory, "/p/.aider.chat.history.md");
  EXPECT_EQ(events_json(s.events), Json::parse(kAiderEvents));
  // The heading's date and time become one ISO-style value, and cwd is the history file's folder,
  // /p.
  EXPECT_EQ(s.summary.started, "2024-05-01T10:00:00");
  EXPECT_EQ(s.summary.cwd, "/p");
  EXPECT_TRUE(s.summary.title.empty());
}

TEST(Aider, Runs) {
  struct Case {
    const char* name;
    std::string text;
    const char* events;
    std::optional<std::string> started;
  };
  // Without a heading, the first line is taken as one and dropped. A heading may start partway
  // through a line and tolerate extra spaces, but one missing the space after "at" gives no start
  // time. Start text that is not a date, such as x, is kept as written. Quoted lines become errors
  // only when they carry error or limit words, plain notices like "fine" give nothing, and an
  // Applied edit naming no file still gives an Edit with an empty file.
  const Case cases[] = {
      {"no heading: the first line is dropped", "first line lost\n#### q\nanswer", R"([{"kind":"user","text":"q"},
        {"kind":"assistant","text":"answer"}])", std::nullopt},
      {"heading inside a line", "intro # aider chat started at  2024-06-01 08:00:00 \n#### q",
       R"([{"kind":"user","text":"q"}])", "2024-06-01T08:00:00"},
      {"heading without a blank", "# aider chat started at\n#### q", R"([{"kind":"user","text":"q"}])", std::nullopt},
      {"error words", "# aider chat started at x\n> Error: bad\n> usage limit\n> fine\n> Applied edit to \n",
       R"([{"kind":"error","text":"Error: bad","is_error":true},{"kind":"error","text":"usage limit","is_error":true},
          {"kind":"tool","text":"","tool":"Edit","file":""}])", "x"},
      {"limit notices", "# aider chat started at x\n> Your credit balance is too low\n> Retrying after a ratelimit\n> fine\n",
       R"([{"kind":"error","text":"Your credit balance is too low","is_error":true},
          {"kind":"error","text":"Retrying after a ratelimit","is_error":true}])", "x"},
      {"notice closes prompt and reply", "h\n#### p\n> Tokens: 5\nr\n",
       R"([{"kind":"user","text":"p"},{"kind":"assistant","text":"r"}])", std::nullopt},
      {"empty", "", "[]", std::nullopt},
  };
  for (const auto& c : cases) {
    const ParsedSession s = read_aider(c.text, "h.md");
    EXPECT_EQ(events_json(s.events), Json::parse(c.events)) << c.name;
    EXPECT_EQ(s.summary.started, c.started) << c.name;
    // h.md has no folder part, so no working folder is set.
    EXPECT_FALSE(s.summary.cwd) << c.name;
  }
}

// Confirmation prompts (written as notices or as prompts), commit notices and
// the architect's plan passed on to the editing model are aider's, not the
// user's, and none of them is a failure.
TEST(Aider, ConfirmationsCommitsAndTheArchitectHandOff) {
  // After the confirmation, the architect's plan arrives again as #### lines, and these must not
  // become user prompts. The Add file question written as a prompt is dropped too. A Commit line
  // carrying a hash becomes a commit note, whereas "Commit message error handling" is expected as
  // an error.
  const std::string history =
      "# aider chat started at 2026-06-01 09:00:00\n"
      "#### add a dark theme toggle\n"
      "\n"
      "To add the toggle:\n"
      "1. Add a `dark` option.\n"
      "\n"
      "> Edit the files? (Y)es/(N)o [Yes]: y\n"
      "\n"
      "#### To add the toggle:\n"
      "#### 1. Add a `dark` option.\n"
      "\n"
      "app.py\n"
      "> Applied edit to app.py\n"
      "> Commit 4f1c2aa feat: add an error fallback\n"
      "#### Add file to the chat? (Y)es/(N)o/(A)ll/(S)kip all/(D)on't ask again [Yes]: skip\n"
      "> Attempt to fix lint errors? (Y)es/(N)o [Yes]: y\n"
      "> Commit message error handling\n"
      "> litellm.APIConnectionError: connection reset\n"
      "#### now render it\n";
  const Json expected = Json::parse(R"([
    {"kind":"user","text":"add a dark theme toggle"},
    {"kind":"assistant","text":"To add the toggle:\n1. Add a `dark` option."},
    {"kind":"assistant","text":"app.py"},
    {"kind":"tool","text":"","tool":"Edit","file":"app.py"},
    {"kind":"note","text":"Commit 4f1c2aa feat: add an error fallback","tool":"commit"},
    {"kind":"error","text":"Commit message error handling","is_error":true},
    {"kind":"error","text":"litellm.APIConnectionError: connection reset","is_error":true},
    {"kind":"user","text":"now render it"}])");
  EXPECT_EQ(events_json(read_aider(history, "/p/.aider.chat.history.md").events), expected);
}

TEST(Aider, LongTextsAreCut) {
  const std::string prompt(10050, 'p');
  const std::string reply(8050, 'r');
  // The worked numbers: the 10050-character prompt is cut to 10000, the 8050-character reply to
  // 8000, and the 706-byte error text ("error " plus 700 e's) to 600, each with an ellipsis
  // appended.
  const ParsedSession s = read_aider("h\n#### " + prompt + "\n" + reply + "\n> error " + std::string(700, 'e'), "h");
  ASSERT_EQ(s.events.size(), 3u);
  EXPECT_EQ(s.events[0].text, std::string(10000, 'p') + "…");
  EXPECT_EQ(s.events[1].text, std::string(8000, 'r') + "…");
  EXPECT_EQ(s.events[2].text.size(), 600 + std::string("…").size());
}

// Each event as "kind[tool]: text", with " @file" or " $command" when set.
std::vector<std::string> lines_of(const ParsedSession& s) {
  std::vector<std::string> out;
  for (const auto& e : s.events) {
    std::string line = std::string(event_kind_text(e.kind));
    if (e.tool) line += "[" + *e.tool + "]";
    line += ": " + e.text;
    if (e.file) line += " @" + *e.file;
    if (e.command) line += " $" + *e.command;
    out.push_back(std::move(line));
  }
  return out;
}

// One expect_cases entry: a label shown on failure, the history that follows the heading, and the
// expected lines_of output.
struct HistoryCase {
  const char* name;
  std::string history;
  std::vector<std::string> events;
};

void expect_cases(const std::vector<HistoryCase>& cases) {
  for (const auto& c : cases) {
    // The fixed heading puts every case in a single run, and the path /p/h.md supplies a working
    // folder, although only events are compared.
    EXPECT_EQ(lines_of(read_aider("# aider chat started at 2026-06-01 09:00:00\n" + c.history, "/p/h.md")), c.events)
        << c.name;
  }
}

TEST(Aider, RefusedChangesAndCommands) {
  // A declined file is named either in the question or on a quoted line just before it, and the
  // Skipping notice that follows merges into the same note rather than adding a second one. An
  // accepted command gives no event, and adding a file to the chat counts as no change whatever
  // the answer.
  expect_cases({
      {"creating a file, asked about by name",
       "#### go\nok\n> Allow creation of new file a/b.ts? (Y)es/(N)o/(D)on't ask again [Yes]: n\n"
       "> Skipping edits to a/b.ts\n",
       {"user: go", "assistant: ok", "note[declined]: Declined: creating a/b.ts @a/b.ts"}},
      {"creating a file named on the line before",
       "#### go\nok\n>  \n> a/b.ts  \n> Create new file? (Y)es/(N)o [Yes]: no\n> Skipping edits to a/b.ts\n",
       {"user: go", "assistant: ok", "note[declined]: Declined: creating a/b.ts @a/b.ts"}},
      {"editing a file not in the chat",
       "#### go\nok\n> Allow edits to src/x.py which was not previously added to chat? (Y)es/(N)o [Yes]: d\n",
       {"user: go", "assistant: ok", "note[declined]: Declined: editing src/x.py @src/x.py"}},
      {"editing a file named on the line before",
       "#### go\nok\n> src/x.py\n> Allow edits to file that has not been added to the chat? (Y)es/(N)o [Yes]: n\n",
       {"user: go", "assistant: ok", "note[declined]: Declined: editing src/x.py @src/x.py"}},
      {"edits skipped without a question",
       "#### go\nok\n> Skipping edits to src/x.py\n",
       {"user: go", "assistant: ok", "note[declined]: Skipped edits to src/x.py @src/x.py"}},
      {"an accepted command and a refused one, the question written as a prompt",
       "#### go\nok\n> make test\n> Run shell command? (Y)es/(N)o/(D)on't ask again [Yes]: y\n"
       "> rm -rf build\n#### Run shell command? (Y)es/(N)o/(D)on't ask again [Yes]: n\n",
       {"user: go", "assistant: ok", "note[declined]: Declined: running rm -rf build $rm -rf build"}},
      {"adding a file is no change",
       "#### go\nok\n> src/x.py\n> Add file to the chat? (Y)es/(N)o/(D)on't ask again [Yes]: n\n",
       {"user: go", "assistant: ok"}},
      {"an applied edit after a refusal is an edit",
       "#### go\nok\n> Allow creation of new file a.ts? (Y)es/(N)o [Yes]: n\n> Skipping edits to a.ts\n"
       "#### create it after all\n> Applied edit to a.ts\n",
       {"user: go", "assistant: ok", "note[declined]: Declined: creating a.ts @a.ts", "user: create it after all",
        "tool[Edit]:  @a.ts"}},
  });
}

TEST(Aider, InterruptsAreNotes) {
  // Two ^C notices separated only by a blank quote make one note, and an unquoted ^C inside reply
  // text stays as text. Once the token count, edit or commit has closed a reply, a later ^C gives
  // nothing.
  expect_cases({
      {"twice in a row is one", "#### go\npartial\n> ^C again to exit\n>  \n> ^C KeyboardInterrupt\n",
       {"user: go", "assistant: partial", "note[interrupt]: Interrupted by the user (^C)"}},
      {"two interrupts of two requests", "#### a\n> ^C again to exit\n#### b\nx\n> ^C again to exit\n",
       {"user: a", "note[interrupt]: Interrupted by the user (^C)", "user: b", "assistant: x",
        "note[interrupt]: Interrupted by the user (^C)"}},
      {"in a reply's own words it is text", "#### a\nPress ^C again to exit the loop.\n",
       {"user: a", "assistant: Press ^C again to exit the loop."}},
      {"a request with no reply yet", "#### a\n> ^C again to exit\n",
       {"user: a", "note[interrupt]: Interrupted by the user (^C)"}},
      // After the notices that end a reply nothing is under way: the user is leaving.
      {"after the token count, the edit and the commit",
       "#### a\nx\n> Tokens: 1.0k sent, 40 received.\n> Applied edit to a.py\n> Commit 3f2a9c1 feat: a\n\n"
       "> ^C again to exit\n>  \n> ^C KeyboardInterrupt\n",
       {"user: a", "assistant: x", "tool[Edit]:  @a.py", "note[commit]: Commit 3f2a9c1 feat: a"}},
      {"after the token count alone", "#### a\nx\n> Tokens: 1.0k sent, 40 received.\n> ^C KeyboardInterrupt\n",
       {"user: a", "assistant: x"}},
  });
}

TEST(Aider, FilesTheUserLetItCreate) {
  // A file the user allowed to be created gets Add as its Edit text the first time, and later
  // edits to it are plain.
  expect_cases({
      {"after \"Create new file?\"",
       "#### go\nok\n> src/x.py\n> Create new file? (Y)es/(N)o [Yes]: y\n> Applied edit to src/x.py\n",
       {"user: go", "assistant: ok", "tool[Edit]: Add @src/x.py"}},
      {"after \"Allow creation of new file\", then edited again",
       "#### go\nok\n> Allow creation of new file a.ts? (Y)es/(N)o [Yes]: y\n> Applied edit to a.ts\n"
       "#### more\n> Applied edit to a.ts\n",
       {"user: go", "assistant: ok", "tool[Edit]: Add @a.ts", "user: more", "tool[Edit]:  @a.ts"}},
  });
}

TEST(Aider, CommandsByTheStartOfTheirName) {
  // A slash command given by an unambiguous start of its name is expanded to the full name in the
  // note. A mode command such as /arch followed by text becomes a user turn holding that text. A
  // start shared by several names, or a path, stays as the user's words.
  expect_cases({
      {"unique starts", "#### /res\n#### /com\n#### /tok\n",
       {"note[slash-command]: Ran /reset", "note[slash-command]: Ran /commit", "note[slash-command]: Ran /tokens"}},
      {"a start with arguments, then a request", "#### /ad src/a.py\n#### /arch stream the parser\n",
       {"note[slash-command]: Ran /add src/a.py", "user: stream the parser"}},
      // "/a" starts /add, /architect and /ask; "/mod" /model and /models.
      {"a start several names share is no command", "#### /a\n",
       {"user: /a"}},
      {"a start several names share is no command", "#### /mod\n", {"user: /mod"}},
      {"a path is no command", "#### /usr/bin/env is missing\n", {"user: /usr/bin/env is missing"}},
      {"a whole name", "#### /model gpt-4o\n", {"note[slash-command]: Ran /model gpt-4o"}},
  });
}

TEST(Aider, ModeCommandWrittenAgainIsOneTurn) {
  // A #### line that repeats the text of the mode command directly before it, with only a blank
  // line between, is dropped as part of the same turn. This does not apply to a later repeat, to a
  // repeat of a plain request, or when a notice comes between.
  expect_cases({
      {"after a blank line", "#### /ask why is it slow?\n\n#### why is it slow?\n\nIt reads twice.\n",
       {"user: why is it slow?", "assistant: It reads twice."}},
      {"a later request of the same words is a request",
       "#### /ask why?\n\n#### why?\n\nBecause.\n#### why?\n",
       {"user: why?", "assistant: Because.", "user: why?"}},
      {"a request after a plain request is a request", "#### why?\n\n#### why?\n",
       {"user: why?", "user: why?"}},
      {"a notice between", "#### /ask why?\n> Tokens: 1k\n#### why?\n", {"user: why?", "user: why?"}},
  });
}

// The architect's reply passed on to the editor is no request; outside
// architect mode, a prompt that repeats the reply is the user's.
TEST(Aider, ArchitectEcho) {
  // This notice line switches on architect mode, in which a prompt that repeats the last reply is
  // the hand-off to the editor rather than a user turn.
  const std::string architect = "> Main model: r1 with architect edit format\n";
  // Without the notice, the repeat is the user's. The echo is still found when the reply was given
  // again after files were added. A one-off /architect drops only its own echo, and /code ends the
  // mode, so later repeats count as prompts again.
  expect_cases({
      {"the user says what the reply said", "#### is it nginx?\nYes.\n> Tokens: 1k\n#### Yes.\nThen raise it.\n",
       {"user: is it nginx?", "assistant: Yes.", "user: Yes.", "assistant: Then raise it."}},
      {"in architect mode it is the echo",
       architect + "#### is it nginx?\nYes.\n> Tokens: 1k\n#### Yes.\nedited\n",
       {"user: is it nginx?", "assistant: Yes.", "assistant: edited"}},
      {"the architect answers again after files were added",
       architect + "#### do it\nI need a.py.\n> a.py\n> Add file to the chat? (Y)es/(N)o [Yes]: y\nChange f.\n"
                   "> Tokens: 1k\n#### Change f.\nedited\n",
       {"user: do it", "assistant: I need a.py.", "assistant: Change f.", "assistant: edited"}},
      {"one architect turn of another mode",
       "#### /architect do it\nChange f.\n#### Change f.\nedited\n#### /ask why?\nBecause.\n#### Because.\n",
       {"user: do it", "assistant: Change f.", "assistant: edited", "user: why?", "assistant: Because.",
        "user: Because."}},
      {"a mode switch ends architect mode",
       architect + "#### /code\n\n#### is it nginx?\nYes.\n\n#### Yes.\n",
       {"note[slash-command]: Ran /code", "user: is it nginx?", "assistant: Yes.", "user: Yes."}},
  });
}

// A thinking block that never closes (the model was stopped) ends with the
// reply: at the next user turn or at a notice aider writes when a reply ends.
TEST(Aider, UnclosedThinkingEndsWithTheReply) {
  // Lines inside the thinking block give no events. The block ends at the next prompt, at an
  // interrupt or at the token count, after which text is reply text again. Another quoted line
  // does not end it, and a closing tag ends it normally.
  expect_cases({
      {"at the next user turn", "#### a\n<thinking-content-1>\nhmm\n#### b\nShown.\n",
       {"user: a", "user: b", "assistant: Shown."}},
      {"at an interrupt", "#### a\n<thinking-content-1>\nhmm\n> ^C again to exit\nlater\n",
       {"user: a", "note[interrupt]: Interrupted by the user (^C)", "assistant: later"}},
      {"at the token count", "#### a\n<thinking-content-1>\nhmm\n> Tokens: 1k sent\nlater\n",
       {"user: a", "assistant: later"}},
      {"not at a quoted line of its own", "#### a\n<thinking-content-1>\nhmm\n> a quote\nstill thinking\n",
       {"user: a"}},
      {"closed, then a quoted line", "#### a\n<thinking-content-1>\nhmm\n</thinking-content-1>\nDone.\n",
       {"user: a", "assistant: Done."}},
  });
}

// Fixture providing a temporary root, needed only for the read from disk.
class AiderFile : public TempHome {};

TEST_F(AiderFile, ReadInPiecesGivesTheSame) {
  // The appended line carries an invalid UTF-8 byte, which both reads turn into U+FFFD (bytes EF
  // BF BD); the line joins the final # and > reply text.
  const fs::path file = write(root / "proj" / ".aider.chat.history.md", std::string(kAiderHistory) + "bad \xff byte\n");
  auto streamed = read_aider_file(file.string());
  ASSERT_TRUE(streamed);
  const ParsedSession whole = read_aider(std::string(kAiderHistory) + "bad \xff byte\n", file.string());
  EXPECT_EQ(events_json(streamed->events), events_json(whole.events));
  EXPECT_EQ(streamed->events.back().text, "#\n>\nbad \xEF\xBF\xBD byte");
  // The file's parent folder becomes the working folder, and the start time of the latest run is
  // the one kept.
  EXPECT_EQ(streamed->summary.cwd, (root / "proj").string());
  EXPECT_EQ(streamed->summary.started, "2024-05-01T10:00:00");
}

}  // namespace
}  // namespace zelto
