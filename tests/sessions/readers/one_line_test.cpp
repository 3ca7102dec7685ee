// The one-line fields every reader fills (title, model, branch, working
// folder) are bounded where they are read, whatever the store holds.
#include <gtest/gtest.h>

#include <string>

#include "sessions/readers/codex.hpp"
#include "sessions/readers/cursor.hpp"
#include "sessions/readers/gemini_chat.hpp"
#include "sessions/readers/opencode.hpp"

namespace zelto {
namespace {

const std::string kHuge(1 << 20, 'x');
// Title, model and branch are expected cut to 90 characters plus an ellipsis, however long the
// stored value.
const std::string kCut = std::string(90, 'x') + "\xE2\x80\xA6";
// A folder this long is expected to be dropped, not cut.
const std::string kLongFolder = "/" + std::string(5000, 'd');

TEST(OneLineFields, CodexFolderBranchAndModel) {
  const std::string text =
      R"({"type":"session_meta","payload":{"cwd":")" + kLongFolder + R"(","git":{"branch":")" + kHuge +
      R"("}}})" "\n" R"({"type":"turn_context","payload":{"model":")" + kHuge + R"(","cwd":"/work/app"}})" "\n";
  const auto p = read_codex(text);
  // The over-long folder from session_meta is not kept; the later folder from turn_context is.
  EXPECT_EQ(p.summary.cwd, "/work/app");
  EXPECT_EQ(p.summary.branch, kCut);
  EXPECT_EQ(p.summary.model, kCut);
}

TEST(OneLineFields, GeminiModel) {
  const auto p = read_gemini_chat(R"({"messages":[{"type":"gemini","content":"hi","model":")" + kHuge + R"("}]})",
                                   PathStyle::Posix);
  EXPECT_EQ(p.summary.model, kCut);
}

TEST(OneLineFields, DatabaseSessions) {
  OpencodeRows rows;
  rows.title = kHuge;
  rows.directory = kLongFolder;
  rows.messages.push_back({"m", R"({"role":"assistant","modelID":")" + kHuge + R"("})", 1});
  const auto oc = interpret_opencode_rows(rows);
  EXPECT_EQ(oc.summary.title, kCut);
  EXPECT_EQ(oc.summary.model, kCut);
  // The long directory leaves cwd unset, while the equally long title is cut.
  EXPECT_FALSE(oc.summary.cwd);

  CursorRows cr;
  cr.composer = R"({"name":")" + kHuge + R"(","context":{"folderSelections":[{"uri":{"fsPath":")" +
                kLongFolder + R"("}}]}})";
  const auto cu = interpret_cursor_rows(cr);
  ASSERT_TRUE(cu);
  EXPECT_EQ(cu->summary.title, kCut);
  // The long folder selection is dropped in the same way, and the composer name is cut like a
  // title.
  EXPECT_FALSE(cu->summary.cwd);
}

}  // namespace
}  // namespace zelto
