/*
 * Tests the Antigravity transcript reader. The tests build JSON-lines step logs with the `step`
 * helper and check the events, start time, working folder, artifacts and title that
 * `read_antigravity` returns. Two tests pass the log text directly with a path that names no real
 * folder. The folder test writes a log and some documents under a temporary home, passes empty
 * text, and checks what the reader gathers from beside the log.
 */
#include <gtest/gtest.h>

#include "sessions/readers/readers.hpp"


#include <string>

#include "sessions/home_fixture.hpp"
#include "sessions/readers/antigravity.hpp"

namespace zelto {
namespace {

using testing::TempHome;

// Builds one newline-ended log line: an object whose `created_at` is `ts`, followed by the given
// body fields. Most steps share the default time, so the expected events can reuse it through `t`.
std::string step(const std::string& body, const std::string& ts = "2025-06-01T08:00:00Z") {
  return R"({"created_at":")" + ts + R"(",)" + body + "}\n";
}

TEST(AntigravityReader, StepsBecomeEvents) {
  // The garbage line and the blank line give no event. The first input keeps only the trimmed
  // `USER_REQUEST` body, without its metadata. An input with only metadata gives nothing. An
  // unclosed request keeps its text up to the settings tag. The `USER`-sourced notify line is
  // dropped, while the `MODEL` line joined onto it becomes an assistant event with no time. Blank
  // planner content gives no assistant event, but its calls do. Only `CORTEX_STEP_STATUS_ERROR`
  // sets `is_error`; plain "error" does not. The blank checkpoint is dropped.
  const std::string log =
      "not json\n\n" +
      step(R"("type":"USER_INPUT","content":"<USER_REQUEST>\nBuild it\n</USER_REQUEST><ADDITIONAL_METADATA>time</ADDITIONAL_METADATA>")", "2025-06-01T07:00:00Z") +
      step(R"("type":"USER_INPUT","content":"<ADDITIONAL_METADATA>only</ADDITIONAL_METADATA>")") +
      step(R"("type":"USER_INPUT","content":"<USER_REQUEST>open <USER_SETTINGS_CHANGE>x")") +
      step(R"("type":"NOTIFY_USER","source":"USER","content":"no"})" "\n" R"({"type":"GENERIC","source":"MODEL","content":"yes")") +
      step(R"("type":"PLANNER_RESPONSE","content":"  ","tool_calls":[{"args":{"Query":"q"}},{"name":"manage_task","args":{"Task":"t"}},7])") +
      step(R"("type":"RUN_COMMAND","status":"CORTEX_STEP_STATUS_ERROR","content":"failed")") +
      step(R"("type":"VIEW_FILE","status":"error","content":"fine")") +
      step(R"("type":"ERROR_MESSAGE","content":"c")") +
      step(R"("type":"CHECKPOINT","content":"  ")") + step(R"("type":"CHECKPOINT","content":"saved")");
  const ParsedSession s = read_antigravity("/nowhere/x/.system_generated/logs/transcript.jsonl", log);
  const std::string t = R"("ts":"2025-06-01T08:00:00Z")";
  const Json expected = Json::parse(
      R"([{"kind":"user","ts":"2025-06-01T07:00:00Z","text":"Build it"},)"
      R"({"kind":"user",)" + t + R"(,"text":"<USER_REQUEST>open"},)"
      R"({"kind":"assistant","text":"yes"},)"
      R"({"kind":"tool",)" + t + R"(,"text":"q","tool":"tool"},)"
      R"({"kind":"task",)" + t + R"(,"text":"","tool":"manage_task","data":{"Task":"t"}},)"
      R"({"kind":"tool",)" + t + R"(,"text":"","tool":"tool"},)"
      R"({"kind":"result",)" + t + R"(,"text":"failed","is_error":true},)"
      R"({"kind":"result",)" + t + R"(,"text":"fine"},)"
      R"({"kind":"error",)" + t + R"(,"text":"c","is_error":true},)"
      R"({"kind":"note",)" + t + R"(,"text":"saved","tool":"checkpoint"}])");
  EXPECT_EQ(events_json(s.events), expected);
  // `started` is the 07:00 time of the first user step, not the 08:00 shared by the rest.
  EXPECT_EQ(s.summary.started, "2025-06-01T07:00:00Z");
}

TEST(AntigravityReader, WorkingFolder) {
  // Wraps the given args in one named tool call inside a planner step.
  const auto call = [](const std::string& args) {
    return step(R"("type":"PLANNER_RESPONSE","tool_calls":[{"name":"x","args":)" + args + "}]");
  };
  // The folder named most often wins.
  EXPECT_EQ(read_antigravity("t", call(R"({"Cwd":"/b"})") + call(R"({"Cwd":"/a"})") +
                                      call(R"({"Cwd":"/a"})") + call(R"({"Cwd":"/a"})"))
                .summary.cwd,
            "/a");
  // Without any Cwd: the common folder of the touched files, the agent's own
  // brain files left out.
  EXPECT_EQ(read_antigravity("t", call(R"({"TargetFile":"/p/src/a.ts"})") +
                                      call(R"({"AbsolutePath":"/p/src/b/c.ts"})") +
                                      call(R"({"TargetFile":"/home/u/.gemini/brain/task.md"})"))
                .summary.cwd,
            "/p/src");
}

class AntigravityFolder : public TempHome {};

TEST_F(AntigravityFolder, DocumentsBecomeArtifactsAndTheTaskListGivesTheTitle) {
  const fs::path folder = home / "brain" / "s1";
  const fs::path log = write(folder / ".system_generated" / "logs" / "transcript.jsonl",
                             step(R"("type":"USER_INPUT","content":"hi")"));
  // Only the first line that starts with "#" followed by spaces counts as a heading. "#Not a
  // heading" is skipped and "# Second" comes too late. Outer spaces and the trailing \r are
  // trimmed, but inner spaces are kept.
  write(folder / "task.md", "intro\n#Not a heading\n#   Ship   the thing   \r\n# Second\n");
  write(folder / "plan.md", std::string(30000, 'x'));
  write(folder / "NOTES.MD", "upper-case ending");
  write(folder / "bad.md", std::string("\xff\xfe"));
  fs::create_directories(folder / "sub.md");
  // Artifacts are sorted by name. Only `plan.md` and `task.md` qualify: the upper-case `NOTES.MD`,
  // the invalid-UTF-8 `bad.md` and the directory `sub.md` are all left out.
  const ParsedSession s = read_antigravity(log, "");
  ASSERT_EQ(s.artifacts.size(), 2u);
  EXPECT_EQ(s.artifacts[0].name, "plan.md");
  // `plan.md` holds 30000 characters and is cut to 20000 followed by an ellipsis.
  EXPECT_EQ(s.artifacts[0].content, std::string(20000, 'x') + "…");
  EXPECT_EQ(s.artifacts[1].name, "task.md");
  EXPECT_EQ(s.summary.title, "Ship   the thing");
}

}  // namespace
}  // namespace zelto
