#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "home_fixture.hpp"
#include "sessions/scan.hpp"

namespace zelto {
namespace {

using testing::TempHome;

class Scan : public TempHome {
 protected:
  std::vector<std::string> listed(const std::string& source) {
    std::vector<std::string> out;
    for (const auto& e : catalogue.scan()) {
      if (e.source == source) out.push_back(fs::relative(e.path, home).string());
    }
    return out;
  }
  static std::string bytes(std::size_t n) { return std::string(n, 'x'); }
};

struct Placement {
  const char* source;
  const char* path;  // below the home folder
  std::size_t size;
  bool listed;
};

TEST_F(Scan, WhereEachSourceIsLookedFor) {
  const Placement cases[] = {
      {"claude-code", ".claude/projects/p/300.jsonl", 300, false},
      {"claude-code", ".claude/projects/p/301.jsonl", 301, true},
      {"claude-code", ".claude/projects/direct.jsonl", 400, false},
      {"claude-code", ".claude/projects/p/sub/deep.jsonl", 400, false},
      {"claude-code", ".claude/projects/p/notes.json", 400, false},
      {"codex", ".codex/sessions/a/b/c/d/x.jsonl", 400, true},
      {"codex", ".codex/sessions/a/b/c/d/e/y.jsonl", 400, false},
      {"codex", ".codex/sessions/top.jsonl", 400, true},
      {"codex", ".codex/sessions/small.jsonl", 300, false},
      // A name that is not UTF-8 is still taken by its extension.
      {"codex", ".codex/sessions/bad-\xff-name.jsonl", 400, true},
      {"antigravity", ".gemini/antigravity/brain/s1/.system_generated/logs/transcript.jsonl", 301, true},
      {"antigravity", ".gemini/antigravity/brain/s2/.system_generated/logs/other.jsonl", 400, false},
      {"antigravity", ".gemini/antigravity/brain/s3/.system_generated/logs/transcript.jsonl", 300, false},
  };
  for (const auto& c : cases) write(home / c.path, bytes(c.size), 1700000000);
  // A folder named like a transcript is not one, whatever its size.
  fs::create_directories(home / ".claude/projects/p/folder.jsonl");
  fs::create_directories(home / ".gemini/antigravity/brain/s4/.system_generated/logs/transcript.jsonl");
  for (const auto& c : cases) {
    const auto got = listed(c.source);
    const bool found = std::find(got.begin(), got.end(), c.path) != got.end();
    EXPECT_EQ(found, c.listed) << c.path;
  }
  EXPECT_EQ(listed("claude-code").size(), 1u);
  EXPECT_EQ(listed("antigravity").size(), 1u);
}

TEST_F(Scan, NewestEightyFirstAndTiesKeepListingOrder) {
  // 81 transcripts: the oldest is left out; entries come newest first.
  for (int i = 0; i < 81; ++i) {
    write(home / ".codex/sessions" / ("s" + std::to_string(i) + ".jsonl"), bytes(400), 1700000000 + i);
  }
  const auto got = listed("codex");
  ASSERT_EQ(got.size(), 80u);
  EXPECT_EQ(got.front(), ".codex/sessions/s80.jsonl");
  EXPECT_EQ(got.back(), ".codex/sessions/s1.jsonl");
  EXPECT_EQ(std::count(got.begin(), got.end(), ".codex/sessions/s0.jsonl"), 0);
}

TEST_F(Scan, EqualTimesLeaveOutTheOneListedLast) {
  for (int i = 0; i < 81; ++i) {
    write(home / ".claude/projects/p" / ("t" + std::to_string(i) + ".jsonl"), bytes(400), 1700000000);
  }
  std::vector<fs::path> order;
  walk_transcripts(home / ".claude/projects/p", 0, order);
  const auto got = listed("claude-code");
  ASSERT_EQ(got.size(), 80u);
  const std::string last = fs::relative(order.back(), home).string();
  EXPECT_EQ(std::count(got.begin(), got.end(), last), 0);
  EXPECT_EQ(got.front(), fs::relative(order.front(), home).string());
}

TEST_F(Scan, SourcesSwitchedOffInTheSettings) {
  write(home / ".codex/sessions/a.jsonl", bytes(400));
  write(home / ".claude/projects/p/b.jsonl", bytes(400));
  const struct {
    const char* settings;
    bool codex_listed;
  } cases[] = {
      {R"({"watch":{"sources":{"codex":false}}})", false},
      {R"({"watch":{"sources":{"codex":0}}})", true},
      {R"({"watch":{"sources":{"codex":"false"}}})", true},
      {R"({"watch":{"sources":{"codex":null}}})", true},
      {R"({"watch":{"sources":[false]}})", true},
      {"not json", true},
  };
  for (const auto& c : cases) {
    settings(c.settings);
    EXPECT_EQ(listed("codex").size(), c.codex_listed ? 1u : 0u) << c.settings;
    EXPECT_EQ(listed("claude-code").size(), 1u) << c.settings;
  }
}

// A path's text in session ids: valid UTF-8 as it is, invalid bytes
// escaped, and a backslash that would read as an escape doubled, so that
// distinct paths keep distinct texts and each text leads back to its path.
TEST(SessionPathText, EscapesInvalidBytesAndKeepsPathsApart) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"/h/caf\xC3\xA9/s.jsonl", "/h/caf\xC3\xA9/s.jsonl"},  // valid: unchanged
      {"/h/caf\xE8/s", "/h/caf\\xE8/s"},
      {"/h/caf\xE9/s", "/h/caf\\xE9/s"},
      {"/h/caf\\xE8/s", "/h/caf\\\\xE8/s"},  // the text of the escape, as a name
      {"/h/a\\b", "/h/a\\b"},                 // a backslash before a plain letter
      {"/h/a\\\\b", "/h/a\\\\\\b"},
      {"/h/a\\", "/h/a\\"},
      {"/h/a\\\xFF", "/h/a\\\\\\xFF"},
      {"/h/\xF0\x9F\x98" "b", "/h/\\xF0\\x9F\\x98b"},  // one invalid sequence, each byte escaped
      {"/h/\xEF\xBF\xBD", "/h/\xEF\xBF\xBD"},         // a real U+FFFD stays
  };
  std::set<std::string> texts;
  for (const auto& c : cases) {
    EXPECT_EQ(session_path_text(fs::path(c.bytes)), c.text) << c.bytes;
    EXPECT_EQ(session_path_of(c.text).native(), c.bytes) << c.text;
    texts.insert(c.text);
  }
  EXPECT_EQ(texts.size(), std::size(cases));
}

TEST_F(Scan, StampsOfFiles) {
  const fs::path f = write(home / "f", bytes(5), 1700000000);
  EXPECT_EQ(file_stamp(f).modified, 1700000000000);
  EXPECT_EQ(file_stamp(f).size, 5u);
  const struct timespec frac[2] = {{1700000000, 987654321}, {1700000000, 987654321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), frac, 0), 0);
  EXPECT_EQ(file_stamp(f).modified, 1700000000987);  // milliseconds kept, the rest dropped
  EXPECT_EQ(file_stamp(home / "missing"), (FileStamp{}));
  set_mtime(f, -5);  // before 1970
  EXPECT_EQ(file_stamp(f).modified, 0);
}

}  // namespace
}  // namespace zelto
