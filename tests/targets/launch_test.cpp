/*
 * Checks the launch commands at two levels. The pure helpers cmd_safe_text, prompt_argument,
 * command_template_script and terminal_argv are compared with tables of expected output. The
 * LaunchCli and LaunchCustom tests call launch_cli, launch_custom and launch_app through
 * LaunchFixture's dispatcher, then compare what the recording terminal and the fake programs
 * wrote. Hostile prompts and folder names carry touch commands whose marker files must never
 * appear.
 */
#include <gtest/gtest.h>

#include "launch_fixture.hpp"
#include "targets/launch.hpp"

namespace zelto {
namespace {

using test::LaunchFixture;
using test::read_file;
using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

// Expected terminal script: it runs its positional arguments as the command, then execs an
// interactive shell to keep the window open; the fixture sets SHELL to /bin/true, so that shell
// ends at once.
const std::string kStay = "\"$@\"; exec \"${SHELL:-/bin/sh}\" -i";

TEST(CmdSafeText, BlanksTheTwelveCharactersAndCollapsesWhiteSpace) {
  // CR, LF, tab, Unicode spaces, NUL, the double quote and the separators of the second row become
  // blanks, runs of blanks collapse and the ends are trimmed, so three quotes alone give the empty
  // string; the NUL row passes the length 10 so its NUL survives.
  const std::pair<std::string, std::string> cases[] = {
      {"fix the\r\nbug\tnow", "fix the bug now"},
      {"a\"b&c|d^e%f<g>h;i`j", "a b c d e f g h i j"},
      {"  keep !()' and $(x) {folder}  ", "keep !()' and $(x) {folder}"},
      {" \t\r\n ", ""},
      {"", ""},
      {"wide\u3000space\u00A0too", "wide space too"},  // Unicode white space
      {"naïve ☃ 日本", "naïve ☃ 日本"},
      {std::string("nul\0inside", 10), "nul inside"},
      {"\"\"\"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(cmd_safe_text(in), out) << in;
}

// A cleaned prompt that would begin with a dash gets one space in front so it cannot be read as an
// option; leading blanks are trimmed first, so "  -x" also gets exactly one space, while "a -x" is
// left alone.
TEST(PromptArgument, NeverBecomesAnOption) {
  EXPECT_EQ(prompt_argument("--dangerously-skip-permissions"), " --dangerously-skip-permissions");
  EXPECT_EQ(prompt_argument("  -x"), " -x");
  EXPECT_EQ(prompt_argument("a -x"), "a -x");
  EXPECT_EQ(prompt_argument("\"-x"), " -x");  // the quote goes, then the dash leads
}

// {prompt}, {handoff} and {folder} map to ${1}, ${2} and ${3}. A bare one is double-quoted, one
// inside double quotes stays bare, and one inside single quotes closes them, adds "${1}" and
// reopens them; escaped quotes change nothing, and inexact spellings are copied unchanged.
TEST(CommandTemplateScript, RefersToTheValuesQuotedForWhereTheyStand) {
  const std::pair<std::string, std::string> cases[] = {
      {"claude {prompt}", "claude \"${1}\""},
      {"cd \"{folder}\" && aider --read {handoff}", "cd \"${3}\" && aider --read \"${2}\""},
      {"echo '{prompt}' \"x {prompt} y\"", "echo ''\"${1}\"'' \"x ${1} y\""},
      {"echo \\\"{prompt}", "echo \\\"\"${1}\""},         // an escaped quote opens nothing
      {"echo \"a\\\"{prompt}\"", "echo \"a\\\"${1}\""},   // nor does one inside quotes
      {"echo \"it's {folder}\"", "echo \"it's ${3}\""},   // an apostrophe inside double quotes
      {"{prompt}{prompt}", "\"${1}\"\"${1}\""},
      {"{promptx} {Prompt} {prompt", "{promptx} {Prompt} {prompt"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(command_template_script(in), out) << in;
}

// Expected result: the full path of the first terminal found, in the order of the cases, then that
// terminal's own options, then the inner argv unchanged.
TEST(TerminalArgv, FirstInstalledTerminalWithItsOwnOptions) {
  const std::vector<std::string> inner = {"/bin/sh", "-c", "x", "zelto", "/p", "-y"};
  const std::string dir = "/work/my proj";
  struct Case {
    std::string terminal;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"x-terminal-emulator", {"-T", "Zelto", "-e"}},
      {"gnome-terminal", {"--working-directory=" + dir, "--"}},
      {"konsole", {"--workdir", dir, "-e"}},
      {"xfce4-terminal", {"--working-directory=" + dir, "-T", "Zelto", "-x"}},
      {"kitty", {"--directory", dir, "--title", "Zelto"}},
      {"alacritty", {"--working-directory", dir, "--title", "Zelto", "-e"}},
      {"foot", {"-D", dir, "-T", "Zelto"}},
      {"xterm", {"-T", "Zelto", "-e"}},
  };
  TempDir root;
  // Each case's folder holds its terminal and every one after it, so the
  // order decides; a folder named like the first terminal never counts.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const fs::path bin = root / std::to_string(i);
    // For i above zero this directory stays, so the lookup must pass over a non-file with the
    // first terminal's name; folder 3, for example, holds it plus xfce4-terminal through xterm and
    // must yield xfce4-terminal.
    fs::create_directories(bin / "x-terminal-emulator");
    for (std::size_t j = i; j < std::size(cases); ++j) {
      if (j == 0) fs::remove(bin / "x-terminal-emulator");
      // Empty executables: the terminals are only looked up here, never run.
      write_file(bin / cases[j].terminal, "");
      ::chmod((bin / cases[j].terminal).c_str(), 0755);
    }
    auto argv = terminal_argv(dir, inner, bin.string(), nullptr);
    ASSERT_TRUE(argv) << cases[i].terminal;
    std::vector<std::string> expected{(bin / cases[i].terminal).string()};
    expected.insert(expected.end(), cases[i].options.begin(), cases[i].options.end());
    expected.insert(expected.end(), inner.begin(), inner.end());
    EXPECT_EQ(*argv, expected);
  }
  // The override wins, and a bare name is looked up on PATH.
  EXPECT_EQ(terminal_argv(dir, inner, (root / "0").string(), "/opt/rec")->front(), "/opt/rec");
  // Folder 5 holds alacritty, foot and xterm; the override picks foot although alacritty comes
  // first in the order.
  EXPECT_EQ(terminal_argv(dir, inner, (root / "5").string(), "foot")->front(),
            (root / "5" / "foot").string());
  // An override that is not found gives nullopt instead of falling back to folder 0's terminals.
  EXPECT_EQ(terminal_argv(dir, inner, (root / "0").string(), "no-such-terminal"), std::nullopt);
  EXPECT_EQ(terminal_argv(dir, inner, "", nullptr), std::nullopt);
  // An empty override counts as none; folder 7 holds only xterm besides the directory.
  EXPECT_EQ(terminal_argv(dir, inner, (root / "7").string(), "")->front(),
            (root / "7" / "xterm").string());
}

class LaunchCli : public LaunchFixture {};

// Hostile text: quotes, command separators, substitutions and a placeholder.
const std::string kHostile = "fix it\"; touch X; $(touch Y) `touch Z` {folder} 'q' && rm -rf ~";
// Expected cleaning of kHostile: the double quote, semicolons, backticks and && become blanks that
// collapse, while $(...), braces and single quotes stay as text; the marker checks show that none
// of it runs.
const std::string kHostileSafe = "fix it touch X $(touch Y) touch Z {folder} 'q' rm -rf ~";

TEST_F(LaunchCli, EachAgentGetsItsArgumentsInTheProjectFolder) {
  // A project folder whose own name is hostile too.
  const fs::path project = root / "proj \"a\" $(touch W) 'b'";
  fs::create_directories(project);
  struct Case {
    std::string target, program;
    std::vector<std::string> args;
  };
  // Aider alone gets no prompt text, only the brief's path relative to the project folder.
  const Case cases[] = {
      {"claude-code", "claude", {kHostileSafe}},
      {"codex", "codex", {kHostileSafe}},
      {"gemini-cli", "gemini", {"-i", kHostileSafe}},
      {"qwen-code", "qwen", {"-i", kHostileSafe}},
      {"opencode", "opencode", {"--prompt", kHostileSafe}},
      {"aider", "aider", {"--read", ".zelto/HANDOFF.md"}},
      {"copilot-cli", "copilot", {"-i", kHostileSafe}},
      {"cursor-agent", "cursor-agent", {kHostileSafe}},
  };
  for (const auto& c : cases) {
    // The fake agent goes into bin(), first on PATH, and records under the target's name, so no
    // two cases share a record.
    recorder(bin() / c.program, c.target);
    // All cases share the terminal record; removing it keeps await from returning the previous
    // case's fields.
    fs::remove(records() / "terminal");
    const Reply r = call("launch_cli", {{"target", c.target}, {"folder", project.string()},
                                        {"prompt", kHostile}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, Json(nullptr));

    const std::string agent = (bin() / c.program).string();
    // "zelto" is the inner shell's $0, so "$@" starts with the agent's absolute path found on
    // PATH, then its arguments.
    std::vector<std::string> terminal{project.string(), "/bin/sh", "-c", kStay, "zelto", agent};
    terminal.insert(terminal.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(await("terminal"), terminal) << c.target;
    // The agent must run in the project folder, started by its absolute path.
    std::vector<std::string> ran{project.string(), agent};
    ran.insert(ran.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(await(c.target), ran) << c.target;
  }
  // No marker may appear in the project folder or in root.
  for (const char* name : {"X", "Y", "Z", "W"}) {
    EXPECT_FALSE(fs::exists(project / name)) << name;
    EXPECT_FALSE(fs::exists(root / name)) << name;
  }
}

TEST_F(LaunchCli, APromptStartingWithADashStaysAPrompt) {
  const fs::path project = root / "proj";
  fs::create_directories(project);
  recorder(bin() / "claude", "claude");
  ASSERT_TRUE(call("launch_cli", {{"target", "claude-code"}, {"folder", project.string()},
                                  {"prompt", "--dangerously-skip-permissions"}}));
  const auto ran = await("claude");
  // Working folder, $0 and one prompt argument, which keeps the space that prompt_argument added.
  ASSERT_EQ(ran.size(), 3u);
  EXPECT_EQ(ran[2], " --dangerously-skip-permissions");
}

class LaunchCustom : public LaunchFixture {};

TEST_F(LaunchCustom, TemplateValuesArriveIntactAndAreNeverRun) {
  const fs::path project = root / "proj \"a\" $(touch W) `touch V` 'b'";
  fs::create_directories(project);
  // {prompt} twice (bare and in single quotes), {folder} inside double
  // quotes, and the brief; the output is moved into place when complete.
  const std::string tmpl =
      "printf '%s|' {prompt} \"{folder}/x\" '{prompt}' {handoff} > out.tmp && mv out.tmp out.txt";
  const Reply r = call("launch_custom", {{"kind", "cli"}, {"value", tmpl},
                                         {"folder", project.string()}, {"prompt", kHostile}});
  ASSERT_TRUE(r) << r.error();

  const auto terminal = await("terminal");
  // The template becomes a second sh -c script with "zelto" as $0, followed by the cleaned prompt,
  // the absolute brief path and the folder, in the numbering that command_template_script refers
  // to them by.
  const std::vector<std::string> expected{
      project.string(), "/bin/sh", "-c", kStay, "zelto", "/bin/sh", "-c",
      "printf '%s|' \"${1}\" \"${3}/x\" ''\"${1}\"'' \"${2}\" > out.tmp && mv out.tmp out.txt",
      "zelto", kHostileSafe, (project / ".zelto/HANDOFF.md").string(), project.string()};
  EXPECT_EQ(terminal, expected);

  const fs::path out = project / "out.txt";
  // out.txt appears only after the template's mv, so its presence means the output is complete.
  for (int i = 0; i < 2000 && !fs::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The bare and the single-quoted {prompt} give the same text, and the folder arrives whole.
  EXPECT_EQ(read_file(out), kHostileSafe + "|" + project.string() + "/x|" + kHostileSafe + "|" +
                                project.string() + "/.zelto/HANDOFF.md|");
  for (const char* name : {"X", "Y", "Z", "W", "V"}) {
    EXPECT_FALSE(fs::exists(project / name)) << name;
    EXPECT_FALSE(fs::exists(root / name)) << name;
  }
}

TEST_F(LaunchCustom, AppStartsTheProgramWithTheFolder) {
  const fs::path project = root / "-proj";
  fs::create_directories(project);
  recorder(root / "My Tool" / "tool", "tool");
  // The path holds a space, and the value's blank padding and double quotes are expected to be
  // stripped before use.
  const std::string value = "  \"" + (root / "My Tool" / "tool").string() + "\"  ";
  ASSERT_TRUE(call("launch_custom", {{"kind", "app"}, {"value", value},
                                     {"folder", project.string()}, {"prompt", "unused"}}));
  auto ran = await("tool");
  ASSERT_EQ(ran.size(), 3u);
  EXPECT_EQ(ran[2], project.string());
  // Without a folder, or with one that does not exist, no argument.
  for (const Json& folder : {Json(nullptr), Json((root / "gone").string())}) {
    // Removes the last record so that await waits for this run.
    fs::remove(records() / "tool");
    ASSERT_TRUE(call("launch_custom", {{"kind", "app"}, {"value", value}, {"folder", folder},
                                       {"prompt", ""}}));
    EXPECT_EQ(await("tool").size(), 2u);
  }
}

TEST_F(LaunchCustom, LaunchAppPassesTheFolderExceptToTheClaudeApp) {
  const fs::path project = root / "proj";
  fs::create_directories(project);
  recorder(bin() / "code", "code");
  recorder(bin() / "claude-desktop", "claude-desktop");
  // An extension folder in the fake home; the cline case expects code to be started with the
  // folder, as for vscode.
  fs::create_directories(home() / ".vscode/extensions/saoudrizwan.claude-dev-3.0.0");
  struct Case {
    std::string target, record;
    Json folder;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"vscode", "code", project.string(), {project.string()}},
      {"cline", "code", project.string(), {project.string()}},
      {"vscode", "code", (root / "missing").string(), {}},
      {"vscode", "code", nullptr, {}},
      {"claude-desktop", "claude-desktop", project.string(), {}},
  };
  for (const auto& c : cases) {
    fs::remove(records() / c.record);
    Json args = {{"target", c.target}};
    if (!c.folder.is_null()) args["folder"] = c.folder;
    const Reply r = call("launch_app", args);
    ASSERT_TRUE(r) << r.error();
    auto ran = await(c.record);
    ASSERT_GE(ran.size(), 2u);
    // Past the working folder and $0 come the arguments: the folder only when it exists, and none
    // for claude-desktop.
    EXPECT_EQ(std::vector<std::string>(ran.begin() + 2, ran.end()), c.args) << c.target;
  }
}

TEST_F(LaunchCustom, EveryFailureSentence) {
  const fs::path project = root / "proj";
  fs::create_directories(project);
  write_file(root / "plain.txt", "not a program");
  // Executable but not runnable: launch_app vscode is expected to report the system's ENOEXEC
  // text, Exec format error.
  write_file(bin() / "code", "\x01\x02 not a program format");  // executable, cannot run
  ::chmod((bin() / "code").c_str(), 0755);
  const std::string dir = project.string();
  const std::string missing = (root / "missing").string();
  struct Case {
    std::string command;
    Json args;
    std::string sentence;
  };
  // The rows also fix the order of checks: launch_cli reports a missing folder before an unknown
  // target, while launch_custom reports an unknown kind before a missing folder; target and kind
  // names must match letter case exactly.
  const Case cases[] = {
      {"launch_app", {{"target", "Vscode"}, {"folder", dir}}, "That app was not found on this PC."},
      {"launch_app", {{"target", "trae"}}, "That app was not found on this PC."},
      {"launch_app", {{"target", "vscode"}}, "Exec format error"},
      {"launch_cli", {{"target", "nope"}, {"folder", missing}, {"prompt", "p"}},
       "Pick a project folder first."},
      {"launch_cli", {{"target", "codex"}, {"folder", (root / "plain.txt").string()}, {"prompt", "p"}},
       "Pick a project folder first."},
      {"launch_cli", {{"target", "nope"}, {"folder", dir}, {"prompt", "p"}},
       "Unknown command-line agent."},
      {"launch_cli", {{"target", "Codex"}, {"folder", dir}, {"prompt", "p"}},
       "Unknown command-line agent."},
      {"launch_cli", {{"target", "codex"}, {"folder", dir}, {"prompt", "p"}},
       "`codex` is not installed (or not on PATH)."},
      {"launch_cli", {{"target", "cursor-agent"}, {"folder", dir}, {"prompt", "p"}},
       "`cursor-agent` is not installed (or not on PATH)."},
      {"launch_custom", {{"kind", "App"}, {"value", "x"}, {"prompt", ""}}, "Unknown kind of app."},
      {"launch_custom", {{"kind", "shell"}, {"value", "x"}, {"folder", missing}, {"prompt", ""}},
       "Unknown kind of app."},
      {"launch_custom", {{"kind", "cli"}, {"value", "x {prompt}"}, {"folder", missing}, {"prompt", ""}},
       "Pick a project folder first."},
      {"launch_custom", {{"kind", "cli"}, {"value", " \t\n "}, {"folder", dir}, {"prompt", "p"}},
       "The command is empty. Set it in Settings."},
      {"launch_custom", {{"kind", "app"}, {"value", missing}, {"prompt", ""}},
       "That program wasn't found. Check the path in Settings."},
      {"launch_custom", {{"kind", "app"}, {"value", (root / "plain.txt").string()}, {"prompt", ""}},
       "That program wasn't found. Check the path in Settings."},
      {"launch_custom", {{"kind", "app"}, {"value", dir}, {"prompt", ""}},
       "That program wasn't found. Check the path in Settings."},
      {"launch_custom", {{"kind", "app"}, {"value", "\"\""}, {"prompt", ""}},
       "That program wasn't found. Check the path in Settings."},
  };
  for (const auto& c : cases) {
    const Reply r = call(c.command, c.args);
    ASSERT_FALSE(r) << c.command << " " << c.args.dump();
    EXPECT_EQ(r.error(), c.sentence) << c.command << " " << c.args.dump();
  }

  // Without any terminal, the agent cannot be started.
  recorder(bin() / "codex", "codex");
  ::unsetenv("ZELTO_TERMINAL");
  ::setenv("PATH", bin().c_str(), 1);
  // PATH now holds only bin(), with the codex recorder but no terminal, and ZELTO_TERMINAL is
  // unset, so the launch must fail on the terminal.
  const Reply r = call("launch_cli", {{"target", "codex"}, {"folder", dir}, {"prompt", "p"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No terminal program was found on this PC.");
}

}  // namespace
}  // namespace zelto
