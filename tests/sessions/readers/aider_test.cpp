#include <gtest/gtest.h>

#include "sessions/home_fixture.hpp"
#include "sessions/readers/aider.hpp"
#include "sessions/readers/readers.hpp"

namespace zelto {
namespace {

using testing::TempHome;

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
  const Case cases[] = {
      {"no heading: the first line is dropped", "first line lost\n#### q\nanswer", R"([{"kind":"user","text":"q"},
        {"kind":"assistant","text":"answer"}])", std::nullopt},
      {"heading inside a line", "intro # aider chat started at  2024-06-01 08:00:00 \n#### q",
       R"([{"kind":"user","text":"q"}])", "2024-06-01T08:00:00"},
      {"heading without a blank", "# aider chat started at\n#### q", R"([{"kind":"user","text":"q"}])", std::nullopt},
      {"error words", "# aider chat started at x\n> Error: bad\n> usage limit\n> fine\n> Applied edit to \n",
       R"([{"kind":"error","text":"Error: bad","is_error":true},{"kind":"error","text":"usage limit","is_error":true},
          {"kind":"tool","text":"","tool":"Edit","file":""}])", "x"},
      {"notice closes prompt and reply", "h\n#### p\n> Tokens: 5\nr\n",
       R"([{"kind":"user","text":"p"},{"kind":"assistant","text":"r"}])", std::nullopt},
      {"empty", "", "[]", std::nullopt},
  };
  for (const auto& c : cases) {
    const ParsedSession s = read_aider(c.text, "h.md");
    EXPECT_EQ(events_json(s.events), Json::parse(c.events)) << c.name;
    EXPECT_EQ(s.summary.started, c.started) << c.name;
    EXPECT_FALSE(s.summary.cwd) << c.name;
  }
}

// Confirmation prompts (written as notices or as prompts), commit notices and
// the architect's plan passed on to the editing model are aider's, not the
// user's, and none of them is a failure.
TEST(Aider, ConfirmationsCommitsAndTheArchitectHandOff) {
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
  const ParsedSession s = read_aider("h\n#### " + prompt + "\n" + reply + "\n> error " + std::string(700, 'e'), "h");
  ASSERT_EQ(s.events.size(), 3u);
  EXPECT_EQ(s.events[0].text, std::string(10000, 'p') + "…");
  EXPECT_EQ(s.events[1].text, std::string(8000, 'r') + "…");
  EXPECT_EQ(s.events[2].text.size(), 600 + std::string("…").size());
}

class AiderFile : public TempHome {};

TEST_F(AiderFile, ReadInPiecesGivesTheSame) {
  const fs::path file = write(root / "proj" / ".aider.chat.history.md", std::string(kAiderHistory) + "bad \xff byte\n");
  auto streamed = read_aider_file(file.string());
  ASSERT_TRUE(streamed);
  const ParsedSession whole = read_aider(std::string(kAiderHistory) + "bad \xff byte\n", file.string());
  EXPECT_EQ(events_json(streamed->events), events_json(whole.events));
  EXPECT_EQ(streamed->events.back().text, "#\n>\nbad \xEF\xBF\xBD byte");
  EXPECT_EQ(streamed->summary.cwd, (root / "proj").string());
  EXPECT_EQ(streamed->summary.started, "2024-05-01T10:00:00");
}

}  // namespace
}  // namespace zelto
