#include <gtest/gtest.h>

#include <string>

#include "sessions/readers/cline.hpp"
#include "sessions/readers/readers.hpp"

namespace zelto {
namespace {

// A user turn after a sub-task's call is judged as its report by the opening
// of its first line alone: report words or the sub-task's label that come
// only after more than the opening of marks and emoji are not looked at, so
// a first line of many megabytes, even one that opens with a run of
// separators, costs what a short one does. Such lines read as they did.
TEST(ClineLongFirstLine, TheReportCheckLooksAtTheOpeningOnly) {
  const std::string bulk(std::size_t{1} << 20, 'x');
  std::string marks;  // 1200 bytes of check marks and blanks: no word in them
  while (marks.size() < 1200) marks += "\u2705 ";
  const struct {
    const char* name;
    std::string text;
    const char* kind;
  } cases[] = {
      {"sixty separators, then no report words", std::string(60, ':') + bulk, "user"},
      {"sixty dashes between words, then no report words", [] {
         std::string s;
         for (int i = 0; i < 60; ++i) s += "a - ";
         return s;
       }() + bulk, "user"},
      {"report words, then the long rest of the line", "Tarea completada: " + bulk, "result"},
      {"the sub-task's label after a title, then the long rest", "## TASK-9 : " + bulk, "result"},
      {"report words after more than the opening of marks", marks + "Tarea completada " + bulk, "user"},
      {"the sub-task's label after more than the opening of marks", marks + "TASK-9 : " + bulk, "user"},
      {"report words after marks within the opening", marks.substr(0, 600) + "Tarea completada " + bulk, "result"},
  };
  for (const auto& c : cases) {
    const Json history = Json::array(
        {{{"role", "assistant"}, {"content", "<new_task><message>TASK-9 : build the docs</message></new_task>"}},
         {{"role", "user"}, {"content", "<user_message>" + c.text + "\nsecond line</user_message>"}}});
    const ParsedSession s = read_cline_task(history.dump(), "/nonexistent/task/api_conversation_history.json");
    ASSERT_EQ(s.events.size(), 2u) << c.name;
    const Json events = events_json(s.events);
    EXPECT_EQ(events[0]["text"], "new_task: TASK-9 : build the docs") << c.name;
    EXPECT_EQ(events[1]["kind"], c.kind) << c.name;
    EXPECT_TRUE(events[1]["text"].get<std::string>().starts_with(c.text.substr(0, 200))) << c.name;
  }
}

}  // namespace
}  // namespace zelto
