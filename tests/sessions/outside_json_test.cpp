// Outside JSON as other programs write it: a text cut inside an emoji leaves
// an unpaired surrogate escape, which reads as U+FFFD and never loses the
// line or the session; an object of many keys reads in time linear in its
// keys (ctest bounds each test, so a quadratic reading fails here).
#include <gtest/gtest.h>

#include <string>

#include "command_call.hpp"
#include "home_fixture.hpp"

namespace zelto {
namespace {

using testing::TempHome;

const std::string kFffd = "\xef\xbf\xbd";

std::string claude_line(const std::string& type, const std::string& text, const std::string& ts) {
  const std::string content =
      type == "user" ? "\"" + text + "\"" : R"([{"type":"text","text":")" + text + "\"}]";
  return R"({"type":")" + type + R"(","cwd":"/w","timestamp":")" + ts + R"(","message":{"role":")" + type +
         R"(","content":)" + content + "}}\n";
}

// An object of n distinct keys, written as JSON text.
std::string many_keys(std::size_t n) {
  std::string out = "{";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    out += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
  }
  return out + "}";
}

class OutsideJson : public TempHome {
 protected:
  Reply call(const std::string& name, const Json& args = Json::object()) {
    return testing::call_session_command(catalogue, name, args);
  }
  // The only listed session, or null.
  Json only_listed() {
    const Reply list = call("sessions_list");
    if (!list || list->size() != 1) {
      ADD_FAILURE() << (list ? list->dump() : list.error());
      return Json();
    }
    return (*list)[0];
  }
};

TEST_F(OutsideJson, AClaudeCodeLineWithALoneSurrogateKeepsItsPrompt) {
  // A high half at the end, a high half before a plain letter, a low half
  // alone, and an escaped backslash that only looks like an escape.
  const struct {
    std::string written;
    std::string read;
  } cases[] = {
      {R"(newest \ud83d)", "newest " + kFffd},
      {R"(newest \uD83Dx and \ud83d\ude00)", "newest " + kFffd + "x and \xf0\x9f\x98\x80"},
      {R"(newest \udc00 end)", "newest " + kFffd + " end"},
      {R"(newest \\ud83d \ud83d)", "newest \\ud83d " + kFffd},
  };
  for (const auto& c : cases) {
    const fs::path dir = home / ".claude/projects/p";
    fs::remove_all(dir);
    write(dir / "s.jsonl",
                                claude_line("user", "first prompt", "2025-03-01T10:00:00Z") +
                                    claude_line("assistant", "reply", "2025-03-01T10:00:05Z") +
                                    claude_line("user", c.written, "2025-03-01T10:01:00Z") +
                                    claude_line("assistant", "cut reply \\ud83d", "2025-03-01T10:01:05Z") +
                                    std::string(300, '\n'),
                                1700000000);
    const Json listed = only_listed();
    EXPECT_EQ(listed["last_prompt"], c.read) << c.written;
    EXPECT_EQ(listed["user_turns"], 2) << c.written;
    const Reply loaded = call("session_load", {{"id", listed["id"]}, {"withImages", false}});
    ASSERT_TRUE(loaded) << loaded.error();
    const Json& events = (*loaded)["events"];
    ASSERT_EQ(events.size(), 4u) << events.dump();
    EXPECT_EQ(events[2]["text"], c.read);
    EXPECT_EQ(events[3]["text"], "cut reply " + kFffd);
  }
}

TEST_F(OutsideJson, AContinueDocumentWithALoneSurrogateIsListed) {
  write(home / ".continue/sessions/s1.json",
        R"({"title":"Cut \ud83d","workspaceDirectory":"file:///w","history":[)"
        R"({"message":{"role":"user","content":"prompt \ud83d"}},)"
        R"({"message":{"role":"assistant","content":"fine"}}]})" + std::string(300, ' '),
        1700000000);
  const Json listed = only_listed();
  EXPECT_EQ(listed["last_prompt"], "prompt " + kFffd);
  const Reply loaded = call("session_load", {{"id", listed["id"]}, {"withImages", false}});
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ((*loaded)["events"].size(), 2u);
}

TEST_F(OutsideJson, ToolInputsOfManyKeysReadInLinearTime) {
  constexpr std::size_t kKeys = 200000;
  const std::string keys = many_keys(kKeys);
  std::string escaped;
  for (char ch : keys) {
    if (ch == '"') escaped += '\\';
    escaped += ch;
  }
  // A to-do list written as an object, and a Continue tool call whose
  // arguments (JSON held as text) hold the keys.
  write(home / ".claude/projects/p/s.jsonl",
        claude_line("user", "make the list", "2025-03-01T10:00:00Z") +
            R"({"type":"assistant","timestamp":"2025-03-01T10:00:01Z","message":{"role":"assistant","content":[)"
            R"({"type":"tool_use","id":"t1","name":"TodoWrite","input":{"todos":)" + keys + "}}]}}\n",
        1700000000);
  write(home / ".continue/sessions/s1.json",
        R"({"title":"keys","workspaceDirectory":"file:///w","history":[)"
        R"({"message":{"role":"user","content":"call it"}},)"
        R"({"message":{"role":"assistant","content":"ok","toolCalls":[{"function":{"name":"run","arguments":")" +
            escaped + R"("}}]}}]})",
        1700000100);
  const Reply list = call("sessions_list");
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 2u);
  for (const Json& s : *list) {
    const Reply loaded = call("session_load", {{"id", s["id"]}, {"withImages", false}});
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_GE((*loaded)["events"].size(), 2u) << s["id"];
  }
}

}  // namespace
}  // namespace zelto
