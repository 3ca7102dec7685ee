#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "context/temp_dir.hpp"
#include "targets/detect.hpp"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

void program(const fs::path& p, mode_t mode = 0755) {
  write_file(p, "#!/bin/sh\n");
  ::chmod(p.c_str(), mode);
}

// A home, a data folder and two PATH folders with fake programs.
struct Machine {
  TempDir root;
  fs::path home = root / "home";
  fs::path data = root / "data";
  fs::path bin1 = root / "bin1";
  fs::path bin2 = root / "bin2";

  Machine() {
    for (const auto& d : {home, data, bin1, bin2}) fs::create_directories(d);
  }
  DetectPlaces places() const {
    return {home, data, "relative/bin:" + bin1.string() + "::" + bin2.string()};
  }
};

TEST(TargetsDetect, AnswersTheInstalledProgramsInTheFixedOrder) {
  Machine m;
  program(m.bin1 / "code");
  program(m.bin1 / "claude");
  program(m.bin2 / "claude");                    // shadowed by the first PATH entry
  program(m.bin1 / "gemini", 0644);              // not executable
  fs::create_directories(m.bin1 / "qwen");       // a folder named like the program
  program(m.bin2 / "zeditor");                   // zed under its other name
  program(m.bin2 / "real-aider");
  fs::create_symlink(m.bin2 / "real-aider", m.bin1 / "aider");  // a link to a program counts
  fs::create_symlink(m.bin1 / "qwen", m.bin2 / "opencode");     // a link to a folder does not
  program(m.data / "JetBrains/Toolbox/scripts/pycharm");
  program(m.data / "JetBrains/Toolbox/scripts/rider");
  program(m.home / "Applications/Cursor-0.1-x86_64.AppImage");
  program(m.home / "Applications/Cursor-0.2-x86_64.AppImage");
  program(m.home / "Applications/cursor-notes.txt");
  fs::create_directories(m.home / ".vscode/extensions/RooVeterinaryInc.roo-cline-3.1.0");
  fs::create_directories(m.home / ".vscode/extensions/saoudrizwan.claude-dev-3.0.0");
  fs::create_directories(m.home / ".vscode/extensions/kilocode.kilo-cod");  // prefix cut short
  program(m.bin2 / "copilot");
  program(m.bin1 / "cursor-agent");

  const std::string code = (m.bin1 / "code").string();
  const std::vector<std::pair<std::string, std::optional<std::string>>> expected = {
      {"antigravity", std::nullopt},
      {"vscode", code},
      {"cursor", (m.home / "Applications/Cursor-0.2-x86_64.AppImage").string()},
      {"windsurf", std::nullopt},
      {"zed", (m.bin2 / "zeditor").string()},
      {"trae", std::nullopt},
      {"kiro", std::nullopt},
      {"jetbrains", (m.data / "JetBrains/Toolbox/scripts/pycharm").string()},
      {"claude-desktop", std::nullopt},
      {"cline", code},
      {"roo-code", code},
      {"kilo-code", std::nullopt},
      {"claude-code", (m.bin1 / "claude").string()},
      {"codex", std::nullopt},
      {"gemini-cli", std::nullopt},
      {"qwen-code", std::nullopt},
      {"opencode", std::nullopt},
      {"aider", (m.bin1 / "aider").string()},
      {"copilot-cli", (m.bin2 / "copilot").string()},
      {"cursor-agent", (m.bin1 / "cursor-agent").string()},
  };
  const auto rows = targets_detect(m.places());
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].id, expected[i].first);
    EXPECT_EQ(rows[i].path, expected[i].second) << rows[i].id;
  }
}

TEST(TargetsDetect, CandidatesAreTriedInTheirOrder) {
  Machine m;
  // A JetBrains product on PATH wins over a later product's script.
  program(m.bin2 / "idea");
  program(m.data / "JetBrains/Toolbox/scripts/pycharm");
  // Zed's own folder comes before PATH.
  program(m.home / ".local/bin/zed");
  program(m.bin1 / "zed");
  // VS Code from its package folder is not looked up when PATH has it, and
  // the extension targets report whichever VS Code was found.
  program(m.bin2 / "code");
  fs::create_directories(m.home / ".vscode/extensions/kilocode.kilo-code-4.2.0");
  const auto places = m.places();
  EXPECT_EQ(detect_target("jetbrains", places), (m.bin2 / "idea").string());
  EXPECT_EQ(detect_target("zed", places), (m.home / ".local/bin/zed").string());
  EXPECT_EQ(detect_target("kilo-code", places), (m.bin2 / "code").string());
}

TEST(TargetsDetect, UnknownIdsAndMissingPlacesFindNothing) {
  Machine m;
  program(m.bin1 / "claude");
  program(m.data / "JetBrains/Toolbox/scripts/idea");
  // The extension alone, without VS Code, is not a target.
  fs::create_directories(m.home / ".vscode/extensions/rooveterinaryinc.roo-cline-3.1.0");
  const auto places = m.places();
  for (const char* id : {"Claude-Code", "claude", "", "vscode ", "roo-code"})
    EXPECT_EQ(detect_target(id, places), std::nullopt) << id;
  EXPECT_EQ(detect_target("claude-code", places), (m.bin1 / "claude").string());

  const DetectPlaces nowhere{std::nullopt, {}, ""};
  const auto rows = targets_detect(nowhere);
  ASSERT_EQ(rows.size(), TARGET_IDS.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].id, TARGET_IDS[i]);
    EXPECT_EQ(rows[i].path, std::nullopt) << rows[i].id;
  }
}

TEST(DirHasPrefix, ComparesLowerCasedNames) {
  TempDir root;
  fs::create_directories(root / "ext/Ünïcode.Thing-1");
  write_file(root / "ext/PLAIN-file", "");
  EXPECT_TRUE(dir_has_prefix(root / "ext", "ünïcode.thing"));
  EXPECT_TRUE(dir_has_prefix(root / "ext", "plain-"));
  EXPECT_FALSE(dir_has_prefix(root / "ext", "PLAIN"));
  EXPECT_FALSE(dir_has_prefix(root / "missing", ""));
  EXPECT_FALSE(dir_has_prefix(root / "ext/PLAIN-file", ""));  // a file cannot be listed
}

}  // namespace
}  // namespace zelto
