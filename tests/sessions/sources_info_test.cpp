// Source availability: which sources a home folder's contents make present.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <set>

#include "home_fixture.hpp"
#include "sessions/sources.hpp"
#include "sessions/sources_info.hpp"

namespace zelto {
namespace {

using testing::TempHome;

// Fixture over TempHome whose helpers reduce sources_info output to the set of ids reported found,
// so each case compares one set against an expected set instead of checking rows one by one.
class SourcesInfo : public TempHome {
 protected:
  // Scans with the fixture's home and root/"config" as roots and the current settings. path_var is
  // passed through as the program search path; it is empty by default, so the aider lookup on a
  // path finds nothing unless a test supplies one. Only rows whose found flag is set add their id.
  std::set<std::string> found(const std::string& path_var = "") {
    std::set<std::string> out;
    for (const auto& r : sources_info(ScanRoots{home, root / "config"}, *current_settings(), path_var)) {
      if (r.found) out.insert(r.id);
    }
    return out;
  }
  // Makes the whole chain of folders; presence tests tell folders from regular files, so cases
  // that need a folder use this and not write.
  void folder(const fs::path& p) { fs::create_directories(p); }
};

// Pins the row order and the JSON shape on an empty home: every row is not found, keys come out
// sorted (found, id, name), and rows without counts carry no listed or total keys.
TEST_F(SourcesInfo, FourteenRowsInOrderWithSortedKeys) {
  const auto rows = sources_info(ScanRoots{home, root / "config"}, *current_settings(), "");
  const char* ids[] = {"claude-code", "codex",    "antigravity", "cursor",   "copilot",
                       "gemini-cli",  "qwen-code", "cline",      "roo-code", "kilo-code",
                       "opencode",    "continue", "aider",       "custom"};
  // ASSERT rather than EXPECT so the index loop below can never read past the end of rows or ids.
  ASSERT_EQ(rows.size(), std::size(ids));
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].id, ids[i]);
  const Json json = sources_info_json(rows);
  EXPECT_EQ(json[0].dump(), R"({"found":false,"id":"claude-code","name":"Claude Code"})");
  EXPECT_EQ(json[4]["name"], "GitHub Copilot Chat");
  EXPECT_EQ(json[13].dump(), R"({"found":false,"id":"custom","name":"Your folders"})");
}

// A transcript source with more transcripts than the scan keeps says how
// many it kept of how many ("the newest 80 of 203"); one that kept them all
// says nothing of it.
TEST_F(SourcesInfo, SaysHowManyTranscriptsTheScanKeptOfHowMany) {
  // Writes 203 files s0..s202 into one project folder, each with a modification time one second
  // later than the one before (1'700'000'000 + i), so "newest" has a strict order.
  const fs::path folder = home / ".claude/projects/-home-you-demo";
  std::vector<fs::path> files;
  for (int i = 0; i < 203; ++i) {
    files.push_back(folder / ("s" + std::to_string(i) + ".jsonl"));
    write(files.back(), std::string(400, 'x'), 1'700'000'000 + i);
  }
  std::vector<ScanEntry> out;
  // keep_newest keeps the newest kNewestTranscripts of the files; the sources_info rows read
  // afterwards report that last keep for "claude-code" as listed 80 of total 203, so the call has
  // to come before the scan.
  keep_newest("claude-code", files, kNewestTranscripts, out);
  ASSERT_EQ(out.size(), 80u);
  auto rows = sources_info(ScanRoots{home, root / "config"}, *current_settings(), "");
  // rows[0] is "claude-code", as the order pinned in the first test guarantees.
  EXPECT_EQ(rows[0].listed, std::optional<std::size_t>(80));
  EXPECT_EQ(rows[0].total, std::optional<std::size_t>(203));
  EXPECT_EQ(sources_info_json(rows)[0].dump(),
            R"({"found":true,"id":"claude-code","listed":80,"name":"Claude Code","total":203})");
  // Twelve files are fewer than the 80 kept, so all are kept: total becomes empty and the JSON
  // drops both listed and total, while found stays true because the project folder still exists.
  files.resize(12);
  out.clear();
  keep_newest("claude-code", files, kNewestTranscripts, out);
  rows = sources_info(ScanRoots{home, root / "config"}, *current_settings(), "");
  EXPECT_EQ(rows[0].total, std::nullopt);
  EXPECT_EQ(sources_info_json(rows)[0].dump(), R"({"found":true,"id":"claude-code","name":"Claude Code"})");
}

// The list is the catalogue's table of sources, read row by row: each row
// has its presence test, and a database row names the database whose
// listing note the list carries.
TEST_F(SourcesInfo, TheListIsTheTableOfSources) {
  // The catalogue's table of sources; the info rows must mirror it one for one, in the same order,
  // by id and name.
  const std::vector<SessionSource> table = default_sources();
  const auto rows = sources_info(ScanRoots{home, root / "config"}, *current_settings(), "");
  ASSERT_EQ(rows.size(), table.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].id, table[i].id);
    EXPECT_EQ(rows[i].name, table[i].name);
    // An empty std::function here means a source with no way to tell whether it is present.
    EXPECT_TRUE(table[i].found) << table[i].id << " has no presence test";
    // The database flag and a set database_file must agree in both directions for every entry.
    EXPECT_EQ(static_cast<bool>(table[i].database_file), table[i].database) << table[i].id;
  }
}

// Table-driven: each case builds a layout from scratch and names the exact set of ids found, so a
// source reported where it should not be fails as surely as one that is missed.
TEST_F(SourcesInfo, EachPresenceTest) {
  const fs::path cfg = root / "config";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::set<std::string> found;
  };
  const Case cases[] = {
      {"nothing", [] {}, {}},
      {"dot-folders", [&] {
         // Bare dot-folders in home suffice for these five sources; nothing has to be inside them.
         for (const char* p : {".claude/projects", ".codex/sessions", ".gemini/tmp", ".qwen/tmp",
                               ".continue/sessions"}) folder(home / p);
       }, {"claude-code", "codex", "gemini-cli", "qwen-code", "continue"}},
      {"the antigravity folder without its brain folder", [&] { folder(home / ".gemini/antigravity"); },
       {"antigravity"}},
      {"a file where a folder belongs", [&] { write(home / ".claude/projects", "x"); }, {}},
      {"databases as files", [&] {
         // Database sources need a regular file at the path, even an empty one.
         write(cfg / "Cursor/User/globalStorage/state.vscdb", "");
         write(home / ".local/share/opencode/opencode.db", "");
       }, {"cursor", "opencode"}},
      {"databases as folders", [&] {
         // The same two paths as folders count as nothing, so the check is for a file, not just
         // any entry.
         folder(cfg / "Cursor/User/globalStorage/state.vscdb");
         folder(home / ".local/share/opencode/opencode.db");
       }, {}},
      {"copilot in the insiders build only", [&] { folder(cfg / "Code - Insiders/User/workspaceStorage"); },
       {"copilot"}},
      {"copilot is not looked for in other editors", [&] { folder(cfg / "Cursor/User/workspaceStorage"); }, {}},
      {"extension folders in any editor", [&] {
         // Extension folders are matched under the globalStorage of editors other than the plain
         // one, here two different ones.
         folder(cfg / "Kiro/User/globalStorage/rooveterinaryinc.roo-cline");
         folder(cfg / "Antigravity/User/globalStorage/saoudrizwan.claude-dev");
       }, {"roo-code", "cline"}},
      {"kilo code", [&] { folder(cfg / "Code/User/globalStorage/kilocode.kilo-code"); }, {"kilo-code"}},
      {"custom folders that do not exist", [&] {
         // A missing path, an entry with no path and a bare number (5) all give no custom row; the
         // settings text must still parse for this to be reached.
         settings(R"({"customSources":[{"path":")" + (root / "gone").string() + R"("},{"name":"n"}, 5]})");
       }, {}},
      {"a custom path that is a file", [&] {
         // A custom path that is a regular file is not taken as a folder.
         write(root / "file", "x");
         settings(R"({"customSources":[{"path":")" + (root / "file").string() + R"("}]})");
       }, {}},
      {"an existing empty custom folder", [&] {
         // One existing folder among missing ones is enough for "custom"; the folder being empty
         // does not matter.
         folder(root / "chats");
         settings(R"({"customSources":[{"path":")" + (root / "gone").string() + R"("},{"path":")" +
                  (root / "chats").string() + R"("}]})");
       }, {"custom"}},
      {"aider histories in a project folder", [&] {
         // "aider" is found from a chat history file in a configured project folder; the next case
         // shows the folder alone is not enough.
         write(root / "proj/.aider.chat.history.md", "# aider chat started at 2026-06-01 10:00:00\n");
         settings(R"({"projects":[")" + (root / "proj").string() + R"("]})");
       }, {"aider"}},
      {"a project folder without an aider history", [&] {
         folder(root / "proj");
         settings(R"({"projects":[")" + (root / "proj").string() + R"("]})");
       }, {}},
      {"a disabled source is still found", [&] {
         // Presence ignores the watch setting that turns "codex" off.
         folder(home / ".codex/sessions");
         settings(R"({"watch":{"sources":{"codex":false}}})");
       }, {"codex"}},
  };
  // Every case starts from the same blank state: home, config, data and proj are removed, with
  // errors swallowed through ec because a previous case may not have made them, and then home is
  // recreated empty.
  for (const auto& c : cases) {
    std::error_code ec;
    fs::remove_all(home, ec);
    fs::remove_all(cfg, ec);
    fs::remove_all(root / "data", ec);
    fs::remove_all(root / "proj", ec);
    folder(home);
    c.make();
    // c.name labels which case failed.
    EXPECT_EQ(found(), c.found) << c.name;
  }
}

// "aider" is also looked up as a program on the path string: only an executable file in an
// absolute entry counts, and a folder with the same name does not.
TEST_F(SourcesInfo, AiderIsLookedForOnThePath) {
  const fs::path bin = root / "bin";
  const fs::path other = root / "other";
  // Sits in the earlier path entry so a lookup that stopped at the first match by name would
  // wrongly find a folder.
  fs::create_directories(other / "aider");  // a folder named like the program
  write(bin / "aider", "#!/bin/sh\n");
  // The file exists but is not yet executable, so it is not found.
  EXPECT_EQ(found(other.string() + ":" + bin.string()).count("aider"), 0u);  // not executable
  ::chmod((bin / "aider").c_str(), 0755);
  // After chmod 0755 the file in the second entry is found, and nothing else is.
  EXPECT_EQ(found(other.string() + ":" + bin.string()), std::set<std::string>{"aider"});
  // An empty path finds nothing, since home holds no aider history either.
  EXPECT_EQ(found("").count("aider"), 0u);
  // Relative entries are never searched.
  const fs::path cwd = fs::current_path();
  // With the working folder at root, the relative entry "bin" would resolve to the executable
  // file, yet it is not searched; the original working folder is put back after, and EXPECT does
  // not abort the test, so that restore still runs.
  fs::current_path(root);
  EXPECT_EQ(found("bin").count("aider"), 0u);
  fs::current_path(cwd);
}

}  // namespace
}  // namespace zelto
