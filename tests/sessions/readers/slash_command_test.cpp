#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sessions/readers/lines_reader.hpp"
#include "sessions/readers/slash_command.hpp"

namespace zelto {
namespace {

TEST(SlashCommand, TurnsSplitIntoCommandsAndRequest) {
  const struct {
    const char* turn;
    std::vector<std::string> notes;
    std::string request;
  } cases[] = {
      {"/exit", {"Ran /exit"}, ""},
      {"  /bye  ", {"Ran /bye"}, ""},
      {"/add src/a.py", {"Ran /add src/a.py"}, ""},
      {"/add\tsrc/a.py  b.py ", {"Ran /add src/a.py  b.py"}, ""},
      {"/model x", {"Ran /model x"}, ""},
      {"/Clear", {"Ran /Clear"}, ""},
      {"/architect", {"Ran /architect"}, ""},
      // A mode command's text is the request, without the command.
      {"/architect make the parser stream", {}, "make the parser stream"},
      {"/ASK why is it slow?\nsee the log", {}, "why is it slow?\nsee the log"},
      {"/code\nfix the test", {}, "fix the test"},
      // Commands before a request are notes; the request stays.
      {"/add a.py\n\n/read-only docs.md\nfix the bug", {"Ran /add a.py", "Ran /read-only docs.md"}, "fix the bug"},
      {"/drop\n/ask what now", {"Ran /drop"}, "what now"},
      // Paths, unknown words and commands that ask for work are requests.
      {"/usr/bin/foo is broken", {}, "/usr/bin/foo is broken"},
      {"/tmp is full", {}, "/tmp is full"},
      {"/home", {}, "/home"},
      {"/add, then commit", {}, "/add, then commit"},
      {"/fix the null check", {}, "/fix the null check"},
      {"/explain", {}, "/explain"},
      {"please /exit the loop", {}, "please /exit the loop"},
      {"/", {}, "/"},
      {"/ exit", {}, "/ exit"},
      {"//exit", {}, "//exit"},
      {"/exit/now", {}, "/exit/now"},
      {"fix it\n/exit", {}, "fix it\n/exit"},
  };
  for (const auto& c : cases) {
    const SlashTurn turn = read_slash_turn(c.turn);
    std::vector<std::string> notes;
    for (const auto& command : turn.commands) notes.push_back(slash_command_note(command, std::nullopt).text);
    EXPECT_EQ(notes, c.notes) << c.turn;
    EXPECT_EQ(std::string(turn.request), c.request) << c.turn;
  }
}

TEST(SlashCommand, UserTurnEvents) {
  std::vector<SessionEvent> events;
  EXPECT_FALSE(push_user_turn(events, "t1", "/commit", 10000));
  EXPECT_TRUE(push_user_turn(events, "t2", "/ask why " + std::string(20, 'x'), 10));
  EXPECT_TRUE(push_user_turn(events, std::nullopt, "/tmp is full", 10000));
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, EventKind::Note);
  EXPECT_EQ(events[0].tool, "slash-command");
  EXPECT_EQ(events[0].text, "Ran /commit");
  EXPECT_EQ(events[0].ts, "t1");
  EXPECT_EQ(events[1].kind, EventKind::User);
  EXPECT_EQ(events[1].text, "why xxxxxx…");
  EXPECT_EQ(events[1].ts, "t2");
  EXPECT_EQ(events[2].kind, EventKind::User);
  EXPECT_EQ(events[2].text, "/tmp is full");
  EXPECT_FALSE(events[2].tool);
}


// However many commands a turn starts with, it gives at most `room` events:
// the first notes, one note of how many more were left out, and the
// request, which is always kept.
TEST(SlashCommand, ATurnGivesAtMostItsRoomOfEvents) {
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "/ls\n";
  const struct {
    std::string turn;
    std::size_t room;
    std::vector<std::string> texts;
  } cases[] = {
      {"/ls\n/ls\nfix it", 3, {"Ran /ls", "Ran /ls", "fix it"}},
      {"/ls\n/ls\n/ls\nfix it", 3, {"Ran /ls", "2 more commands left out here", "fix it"}},
      {"/ls\n/ls\n/ls", 2, {"Ran /ls", "2 more commands left out here"}},
      {"/ls\n/ls\nfix it", 2, {"2 more commands left out here", "fix it"}},
      {"/ls\n/ls\nfix it", 1, {"fix it"}},
      {"/ls\nfix it", 0, {}},
      {many + "fix it", 4, {"Ran /ls", "Ran /ls", "4998 more commands left out here", "fix it"}},
  };
  for (const auto& c : cases) {
    std::vector<SessionEvent> events;
    push_user_turn(events, std::nullopt, c.turn, 10000, c.room);
    std::vector<std::string> texts;
    for (const auto& e : events) texts.push_back(e.text);
    EXPECT_EQ(texts, c.texts) << c.turn.substr(0, 40) << " in " << c.room;
  }
  // Without a room given, a turn keeps the bound of one line's events.
  std::vector<SessionEvent> events;
  push_user_turn(events, std::nullopt, many + many + "fix it", 10000);
  ASSERT_EQ(events.size(), kMaxLineEvents);
  EXPECT_EQ(events[events.size() - 2].text, std::to_string(10000 - (kMaxLineEvents - 2)) + " more commands left out here");
  EXPECT_EQ(events.back().text, "fix it");
}

// Splitting a turn keeps at most the commands asked for and counts the
// rest, and still finds the request after them.
TEST(SlashCommand, SplittingCountsTheCommandsPastTheBound) {
  const SlashTurn turn = read_slash_turn("/ls\n/add a\n/ls\n/ls\nfix it", 2);
  ASSERT_EQ(turn.commands.size(), 2u);
  EXPECT_EQ(turn.more, 2u);
  EXPECT_EQ(turn.request, "fix it");
}

}  // namespace
}  // namespace zelto
