/*
 * Checks the session readers for each agent source in two ways: through the source-id table behind
 * read_session_file, and through the whole-file reader functions listed in kFileReaders. Each test
 * writes files under the TempHome fixture's home or root, reads them back, and compares the first
 * event, the error text or the summary. Further cases feed in pipes, folders, looping links,
 * missing paths and oversized or malformed content. For these the tests expect either a plain
 * failure or a bounded, successful read, and never a hang or a crash.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "sessions/home_fixture.hpp"
#include "sessions/read_session.hpp"
#include "sessions/readers/agent_source.hpp"
#include "sessions/readers/aider.hpp"
#include "sessions/readers/copilot.hpp"

namespace zelto {
namespace {

using testing::TempHome;

using FileReader = tl::expected<ParsedSession, std::string> (*)(const std::string& path);

// The whole-file readers, by the source whose files they read.
const std::pair<const char*, FileReader> kFileReaders[] = {
    {"gemini-cli", read_gemini_chat_file}, {"continue", read_continue_session_file},
    {"cline", read_cline_task_file},       {"copilot", read_copilot_chat_file},
    {"aider", read_aider_file},            {"custom", read_chat_export_file}};

// Fixture alias that gives these tests TempHome's temporary home and root folders and its write
// helper.
class AgentSource : public TempHome {};

TEST_F(AgentSource, EachSourceIdReadsItsFormat) {
  // One file per case: the source id passed to read_session_file, the path under home, the file's
  // text, and the expected first event as JSON.
  struct Case {
    std::string source;
    std::string file;
    std::string text;
    std::string first_event;
  };
  // Several ids share a format. qwen-code reads Gemini-style chats, and roo-code and kilo-code
  // read Cline-style task histories. copilot covers both the .json session and the .jsonl patch
  // log, whose kind 0 line holds the whole state. The Cline case also shows the <task> wrapper
  // being stripped from the prompt.
  const Case cases[] = {
      {"gemini-cli", ".gemini/tmp/p/chats/c.json", R"({"messages":[{"type":"user","content":"g"}]})",
       R"({"kind":"user","text":"g"})"},
      {"qwen-code", ".qwen/tmp/p/chats/c.json", R"({"messages":[{"type":"user","content":"q"}]})",
       R"({"kind":"user","text":"q"})"},
      {"continue", ".continue/sessions/s.json", R"({"history":[{"message":{"role":"user","content":"c"}}]})",
       R"({"kind":"user","text":"c"})"},
      {"cline", "c/tasks/1/api_conversation_history.json", R"([{"role":"user","content":"<task>k</task>"}])",
       R"({"kind":"user","text":"k"})"},
      {"roo-code", "r/tasks/1/api_conversation_history.json", R"([{"role":"assistant","content":"r"}])",
       R"({"kind":"assistant","text":"r"})"},
      {"kilo-code", "k/tasks/1/api_conversation_history.json", R"([{"role":"assistant","content":"k"}])",
       R"({"kind":"assistant","text":"k"})"},
      {"copilot", "ws/h/chatSessions/s.json", R"({"requests":[{"message":{"text":"p"}}]})",
       R"({"kind":"user","text":"p"})"},
      {"copilot", "ws/h/chatSessions/s.jsonl", R"({"kind":0,"v":{"requests":[{"message":{"text":"l"}}]}})",
       R"({"kind":"user","text":"l"})"},
      {"aider", "proj/.aider.chat.history.md", "# aider chat started at 2024-01-01 10:00:00\n#### a\n",
       R"({"kind":"user","text":"a"})"},
      {"custom", "mine/talk.md", "User: hi\nAssistant: hello\n", R"({"kind":"user","text":"hi"})"},
  };
  for (const auto& c : cases) {
    const fs::path file = write(home / c.file, c.text);
    // Through the table of sources, as zelto-host read reads it.
    auto read = read_session_file(c.source, file.string());
    // Stops at the first failing source and prints the reader's error, because the checks that
    // follow dereference the result.
    ASSERT_TRUE(read) << c.source << ": " << read.error();
    ASSERT_FALSE(read->events.empty()) << c.source;
    EXPECT_EQ(event_json(read->events.front()), Json::parse(c.first_event)) << c.source;
  }
}

TEST_F(AgentSource, SourceIdsCompareExactly) {
  const fs::path file = write(home / "c.json", R"({"messages":[]})");
  // The sentence shows the id as a one-line field (trimmed).
  const std::pair<std::string, std::string> ids[] = {{"Gemini-CLI", "Gemini-CLI"}, {"gemini", "gemini"},
                                                     {"gemini-cli ", "gemini-cli"}, {"", ""},
                                                     {"Claude-Code", "Claude-Code"}, {"opencode|x", "opencode|x"}};
  // Each id differs from a known one only by case, a missing suffix, a trailing space, being
  // empty, or extra characters, and every one must fail with the same message shape.
  for (const auto& [id, shown] : ids) {
    auto read = read_session_file(id, file.string());
    ASSERT_FALSE(read) << id;
    EXPECT_EQ(read.error(), "Zelto has no reader for the source \"" + shown + "\".");
  }
}

TEST_F(AgentSource, OnlyRegularFilesAreRead) {
  const fs::path fifo = root / "pipe.json";
  // A FIFO opened for reading blocks until a writer appears, so a reader that opened it would hang
  // here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = root / "folder.jsonl";
  fs::create_directories(folder);
  const fs::path loop = root / "loop.json";
  // A link that points at itself cannot be resolved, so following it fails with a loop error.
  fs::create_symlink(loop, loop);
  // Every whole-file reader must refuse all four paths, including a directory named like a .jsonl
  // log and a file that does not exist.
  for (const auto& [source, read] : kFileReaders) {
    for (const fs::path& p : {fifo, folder, loop, root / "missing.json"}) {
      EXPECT_FALSE(read(p.string())) << source << " " << p;
    }
  }
  // The Gemini reader reports the specific reason it refused a FIFO.
  auto pipe = read_gemini_chat_file(fifo.string());
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error(), "Not a regular file");
  // A Copilot patch log named like a folder is not read either.
  EXPECT_FALSE(read_copilot_chat_file(folder.string()));
}

TEST_F(AgentSource, UnreadableSideFilesAreLeftOut) {
  // ui_messages.json and workspace.json that are pipes are skipped, not waited on.
  const fs::path task = root / "tasks" / "1";
  const fs::path history = write(task / "api_conversation_history.json", R"([{"role":"user","content":"hi"}])");
  ASSERT_EQ(::mkfifo((task / "ui_messages.json").c_str(), 0600), 0);
  // The history file itself is regular, so the Cline read succeeds and yields its one user event
  // while the pipe beside it is ignored.
  auto cline = read_cline_task_file(history.string());
  ASSERT_TRUE(cline);
  EXPECT_EQ(cline->events.size(), 1u);

  const fs::path storage = root / "ws" / "h";
  ASSERT_TRUE(fs::create_directories(storage));
  // workspace.json sits two levels above the session file, beside chatSessions. Because it is a
  // pipe it is skipped, and the summary is left with no working folder.
  ASSERT_EQ(::mkfifo((storage / "workspace.json").c_str(), 0600), 0);
  const fs::path session = write(storage / "chatSessions" / "s.json", R"({"requests":[]})");
  auto copilot = read_copilot_chat_file(session.string());
  ASSERT_TRUE(copilot);
  EXPECT_FALSE(copilot->summary.cwd);
}

}  // namespace
}  // namespace zelto

namespace zelto {
namespace {

class AgentSourceHostile : public testing::TempHome {};

TEST_F(AgentSourceHostile, OddFilesGiveFewEventsAndNoCrash) {
  // The odd inputs are a hundred thousand nested brackets, a single line of 4 << 20 bytes (4 MiB),
  // and 70000 bytes from (i * 131) % 256, which cycles through every byte value because the
  // multiplier is odd.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string long_line(4 << 20, 'x');
  std::string junk;
  for (int i = 0; i < 70000; ++i) junk.push_back(static_cast<char>((i * 131) % 256));
  // The first patch line is too deep to parse, while the second sets requests, so a reader that
  // skips the bad line still yields the "after" prompt.
  const std::string deep_patch = R"({"kind":0,"v":)" + deep + "}\n" + R"({"kind":1,"k":["requests"],"v":[{"message":{"text":"after"}}]})";
  const std::pair<std::string, std::string> files[] = {
      {"deep.json", deep}, {"long.json", long_line}, {"junk.json", junk}, {"deep.jsonl", deep_patch},
      {"long.jsonl", long_line}, {"junk.md", junk}};
  for (const auto& [source, read_file] : kFileReaders) {
    for (const auto& [name, text] : files) {
      // Each file goes under <source>/tasks/1 so that path-based lookups, such as Cline's task
      // folder, see their usual layout.
      const fs::path file = write(root / source / "tasks" / "1" / name, text);
      auto read = read_file(file.string());
      // Odd content must still give a successful read, never an error result.
      ASSERT_TRUE(read) << source << " " << name;
      // The bound is 12000 * 4 + 3 = 48003 bytes: room for 12000 characters of up to four UTF-8
      // bytes each plus a three-byte ellipsis.
      for (const auto& e : read->events) EXPECT_LE(e.text.size(), 12000u * 4 + 3) << source << " " << name;
    }
  }
  // The patch log goes on after a line nested too deep to read.
  auto copilot = read_copilot_chat_file((root / "copilot/tasks/1/deep.jsonl").string());
  ASSERT_TRUE(copilot);
  ASSERT_EQ(copilot->events.size(), 1u);
  EXPECT_EQ(copilot->events[0].text, "after");
}

}  // namespace
}  // namespace zelto
