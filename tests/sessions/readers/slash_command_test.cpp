#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace zelto
