/*
 * Tests the hand-off writer, which puts generated markdown files and copied screenshots into a
 * named folder inside a chosen project folder. It is exercised both by calling handoff_write
 * directly and through the command dispatcher. The HandoffWrite fixture points the home folder
 * into a temporary tree, creates the project, and supplies a fixed millisecond clock so that
 * history file names are predictable. The checks cover name validation, falling back to .zelto for
 * unacceptable folder names, the .gitignore added only when absent, moving replaced files into
 * history, refusing symbolic links, and error texts. HandoffCommand reuses the fixture but sends
 * JSON arguments through the registered portable commands.
 */
#include "context/handoff.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "lib/commands.hpp"
#include "support/test_services.hpp"
#include "store/paths.hpp"
#include "temp_dir.hpp"
#include "util/text.hpp"

namespace zelto {
namespace fs = std::filesystem;
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// Expected error text whenever the project folder is empty, missing or not a directory, both from
// handoff_write and from the command.
const std::string kPickFolder = "Pick a project folder first — the handoff is written into it.";
// Screenshot content the writer should accept: the length argument keeps exactly eight header
// bytes before the appended text, and the copy test shows that a file without this prefix is
// skipped.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "picture bytes";

// Lists the entry names of one folder without recursing; with the error_code overload, a missing
// or unreadable folder yields an empty set instead of throwing.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
  return out;
}

// Each test gets its own temporary tree; SetUp redirects home into it and creates the project, so
// each test starts with the project present and its hand-off folder absent.
class HandoffWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    test::use_home(tmp / "home");
    fs::create_directories(project);
  }
  // Writes with the fixture clock and records a failure as a non-fatal expectation carrying the
  // error text. It returns the written relative paths, or an empty list on failure, so callers can
  // still compare results.
  std::vector<std::string> write(const std::vector<OutFile>& files,
                                 const std::vector<std::string>& shots = {},
                                 const std::string& dir = ".zelto") {
    // The lambda reads clock_ms at each call, so a test can change clock_ms between writes to
    // change the history names.
    auto r = handoff_write(project.string(), dir, files, shots, [this] { return clock_ms; });
    EXPECT_TRUE(r.has_value()) << r.error();
    return r ? *r : std::vector<std::string>{};
  }
  // A hand-off folder as an earlier write left it.
  void make_ours() {
    fs::create_directories(handoff);
    write_file(handoff / ".gitignore", std::string(kHandoffGitignore));
  }
  TempDir tmp;
  fs::path project = tmp / "proj";
  fs::path handoff = project / ".zelto";
  // Fixed clock in milliseconds that history names are built from; for example, HANDOFF.md
  // replaced at this time becomes history/HANDOFF-1700000000123.md.
  std::int64_t clock_ms = 1700000000123;
};

// Accepted names are one path component of ASCII characters with no spaces, separators, drive
// colon or control bytes, and an accepted name is returned unchanged. The NUL case uses an
// explicit length of five so the embedded zero byte is kept.
TEST(ValidFileName, AcceptsOnlyOneAsciiComponent) {
  struct Case {
    std::string name;
    bool ok;
  };
  const Case cases[] = {
      {"HANDOFF.md", true}, {".zelto", true},  {".git", true},    {"a-b_c.1", true},
      {"...", true},        {"", false},       {".", false},      {"..", false},
      {"a/b", false},       {"/abs", false},   {"a\\b", false},   {"a b", false},
      {"C:x", false},       {"é.md", false},   {"tab\t", false},  {std::string("nul\0x", 5), false},
  };
  for (const auto& c : cases) {
    const auto r = valid_file_name(c.name);
    EXPECT_EQ(r.has_value(), c.ok) << c.name;
    if (r) {
      EXPECT_EQ(*r, c.name);
    }
  }
}

// A dir that is not a single plain component is replaced by .zelto instead of failing, while names
// such as .git or handoff are used as given. This call leaves out the clock, so its default is
// used.
TEST_F(HandoffWrite, UnacceptableDirFallsBackToDotZelto) {
  struct Case {
    std::string dir;
    std::string used;
  };
  const Case cases[] = {
      {"", ".zelto"},    {".", ".zelto"},      {"..", ".zelto"},     {"a/b", ".zelto"},
      {"../x", ".zelto"}, {"a b", ".zelto"},   {"héllo", ".zelto"},  {"/tmp", ".zelto"},
      {".git", ".git"},  {"handoff", "handoff"},
  };
  for (const auto& c : cases) {
    auto r = handoff_write(project.string(), c.dir, {{"HANDOFF.md", "brief " + c.dir}}, {});
    ASSERT_TRUE(r) << c.dir << ": " << r.error();
    EXPECT_EQ(*r, std::vector<std::string>{c.used + "/HANDOFF.md"}) << c.dir;
    EXPECT_EQ(read_file(project / c.used / "HANDOFF.md"), "brief " + c.dir);
  }
  // Nothing was created outside the project.
  EXPECT_EQ(names_in(tmp.path()), (std::set<std::string>{"proj"}));
  // Only the three folders actually used appear, so fallback cases such as ../x or /tmp created
  // nothing beside or outside the project.
  EXPECT_EQ(names_in(project), (std::set<std::string>{".zelto", ".git", "handoff"}));
}

TEST_F(HandoffWrite, FirstWriteMakesFolderAndGitignoreWithoutHistory) {
  // Mixed CRLF and LF line endings plus a multi-byte UTF-8 dash show that content is written byte
  // for byte, with no newline or encoding conversion.
  const std::string content = "# Brief\r\nline two\n\xE2\x80\x94 end";
  EXPECT_EQ(write({{"HANDOFF.md", content}, {"notes.md", "n"}}),
            (std::vector<std::string>{".zelto/HANDOFF.md", ".zelto/notes.md"}));
  EXPECT_EQ(read_file(handoff / "HANDOFF.md"), content);  // bytes unchanged
  EXPECT_EQ(read_file(handoff / ".gitignore"),
            "# Zelto handoff files - not part of the project\n*\n");
  // Pins the exact text: the 47-character comment line, its newline, the asterisk and a final
  // newline make 50 bytes.
  EXPECT_EQ(read_file(handoff / ".gitignore").size(), 50u);
  EXPECT_EQ(names_in(handoff), (std::set<std::string>{".gitignore", "HANDOFF.md", "notes.md"}));
}

// An empty file list returns no paths but still leaves the folder with its .gitignore, and
// repeating the empty write is harmless.
TEST_F(HandoffWrite, EmptyListsStillMakeTheFolderAndKeepAnExistingGitignore) {
  EXPECT_TRUE(write({}).empty());
  EXPECT_EQ(names_in(handoff), (std::set<std::string>{".gitignore"}));
  EXPECT_TRUE(write({}).empty());
  // A .gitignore of other content is never changed, and the folder is still
  // written into.
  write_file(handoff / ".gitignore", "mine\n");
  EXPECT_EQ(write({{"HANDOFF.md", "b"}}), std::vector<std::string>{".zelto/HANDOFF.md"});
  EXPECT_EQ(read_file(handoff / ".gitignore"), "mine\n");
  EXPECT_EQ(read_file(handoff / "HANDOFF.md"), "b");
}

// Hand-off names must also end in lowercase .md with a non-empty stem and no path parts, so names
// like authorized_keys or a.md.sh fail even though each is a single component.
TEST(ValidHandoffFileName, PlainMarkdownNamesOnly) {
  struct Case {
    std::string name;
    bool ok;
  };
  const Case cases[] = {
      {"HANDOFF.md", true},      {"notes.md", true},    {".x.md", true},  {"a-b_c.1.md", true},
      {".md", false},            {"a.MD", false},       {"notes.txt", false},
      {"authorized_keys", false}, {"zelto.desktop", false}, {"a.md/x", false}, {"../a.md", false},
      {"a.md.sh", false},        {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_handoff_file_name(c.name), c.ok) << c.name;
}

TEST_F(HandoffWrite, WritesIntoAnExistingFolderAndLeavesItsGitignoreAlone) {
  // The setting may name a folder the project already has, with or without a
  // .gitignore of its own: the files go into it, a .gitignore is added only
  // when there is none, and every file already there stays.
  struct Case {
    std::string what;
    std::string dir;
    std::function<void(const fs::path&)> setup;  // given the folder
    std::string gitignore;                        // its .gitignore afterwards
  };
  const Case cases[] = {
      {"plain folder", "docs", [](const fs::path& d) { write_file(d / "guide.md", "guide"); },
       std::string(kHandoffGitignore)},
      {"edited .gitignore", ".zelto",
       [](const fs::path& d) { write_file(d / ".gitignore", "*\n!HANDOFF.md\n"); }, "*\n!HANDOFF.md\n"},
      {"longer .gitignore", "notes",
       [](const fs::path& d) { write_file(d / ".gitignore", std::string(kHandoffGitignore) + "x"); },
       std::string(kHandoffGitignore) + "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = project / c.dir;
    fs::create_directories(dir);
    c.setup(dir);
    const auto before = names_in(dir);
    write_file(dir / "HANDOFF.md", "theirs");
    EXPECT_EQ(write({{"HANDOFF.md", "ours"}}, {}, c.dir),
              std::vector<std::string>{c.dir + "/HANDOFF.md"});
    EXPECT_EQ(read_file(dir / "HANDOFF.md"), "ours");
    // A file that was already in the folder is not lost: it moves into history under the fixture
    // clock, just as a file the writer made would.
    EXPECT_EQ(read_file(dir / "history" / "HANDOFF-1700000000123.md"), "theirs");
    EXPECT_EQ(read_file(dir / ".gitignore"), c.gitignore);
    for (const auto& name : before) EXPECT_TRUE(fs::exists(dir / name)) << name;
  }
  EXPECT_EQ(read_file(project / "docs" / "guide.md"), "guide");
  // A .gitignore that is a link or a folder is left as it is.
  write_file(tmp / "theirs", "theirs\n");
  fs::create_directories(project / "linked");
  // These two folders skip the setup loop; their .gitignore name is taken by a link and by a
  // directory, which the writer must neither replace nor write through.
  fs::create_symlink(tmp / "theirs", project / "linked" / ".gitignore");
  fs::create_directories(project / "folder" / ".gitignore");
  for (const std::string dir : {"linked", "folder"}) {
    // Both writes succeed, so an unusable .gitignore does not block the hand-off itself.
    EXPECT_EQ(write({{"HANDOFF.md", "x"}}, {}, dir), std::vector<std::string>{dir + "/HANDOFF.md"});
  }
  EXPECT_TRUE(fs::is_symlink(project / "linked" / ".gitignore"));
  EXPECT_EQ(read_file(tmp / "theirs"), "theirs\n");
  EXPECT_TRUE(fs::is_directory(project / "folder" / ".gitignore"));
}

// History names are the stem, a dash and the clock value, with -2, -3 and so on added when that
// name exists. Here first goes to HANDOFF-1700000000123.md, second to the -2 name and third to the
// -3 name, while fourth stays current.
TEST_F(HandoffWrite, ReplacedBriefsGoToHistoryAndNeverCollide) {
  write({{"HANDOFF.md", "first"}});
  EXPECT_EQ(write({{"HANDOFF.md", "second"}}), std::vector<std::string>{".zelto/HANDOFF.md"});
  // Same millisecond again: the earlier history entry is kept.
  write({{"HANDOFF.md", "third"}});
  write({{"HANDOFF.md", "fourth"}});
  EXPECT_EQ(read_file(handoff / "HANDOFF.md"), "fourth");
  const fs::path history = handoff / "history";
  EXPECT_EQ(names_in(history),
            (std::set<std::string>{"HANDOFF-1700000000123.md", "HANDOFF-1700000000123-2.md",
                                   "HANDOFF-1700000000123-3.md"}));
  EXPECT_EQ(read_file(history / "HANDOFF-1700000000123.md"), "first");
  EXPECT_EQ(read_file(history / "HANDOFF-1700000000123-2.md"), "second");
  EXPECT_EQ(read_file(history / "HANDOFF-1700000000123-3.md"), "third");
  // Every replaced file is kept the same way.
  write({{"notes.md", "a"}});
  // The new clock value is read on the next write, so the replaced notes.md "a" lands at
  // notes-1700000000999.md.
  clock_ms = 1700000000999;
  write({{"notes.md", "b"}});
  EXPECT_EQ(read_file(handoff / "notes.md"), "b");
  EXPECT_EQ(read_file(history / "notes-1700000000999.md"), "a");
  // Four entries: three HANDOFF versions and one notes version, because the first notes.md write
  // replaced nothing.
  EXPECT_EQ(names_in(history).size(), 4u);
}

// Names are all checked before any step: the bad middle name stops the HANDOFF.md before it, the
// c.md after it, the screenshot copy, and the creation of history.
TEST_F(HandoffWrite, BadNameFailsBeforeAnythingIsMovedOrWritten) {
  const fs::path shot = shots_dir() / "s.png";
  write_file(shot, kPng);
  write({{"HANDOFF.md", "old brief"}});
  // Three rejected shapes: a name with a parent path part, one without the .md ending, and a
  // 300-character name that also lacks .md.
  for (const std::string& bad : {std::string("../evil.md"), std::string("authorized_keys"), std::string(300, 'x')}) {
    auto r = handoff_write(project.string(), ".zelto",
                           {{"HANDOFF.md", "new"}, {bad, "E"}, {"c.md", "C"}}, {shot.string()});
    ASSERT_FALSE(r) << bad;
    // The error quotes the rejected name as echo_cut returns it.
    EXPECT_EQ(r.error(), "Bad file name \"" + echo_cut(bad) + "\".");
    EXPECT_EQ(read_file(handoff / "HANDOFF.md"), "old brief");
    // The earlier write replaced nothing, so history's absence shows nothing was moved aside by
    // the failed call.
    EXPECT_FALSE(fs::exists(handoff / "history"));
    EXPECT_EQ(names_in(handoff), (std::set<std::string>{".gitignore", "HANDOFF.md"}));
    EXPECT_FALSE(fs::exists(project / "evil.md"));
  }
}

// Every non-folder path, including an empty string and a named pipe, gives the same pick-a-folder
// message rather than a system error.
TEST_F(HandoffWrite, RefusesAFolderThatIsNotThere) {
  write_file(tmp / "file.txt", "x");
  ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);  // refused without waiting for a writer
  for (const std::string& folder : {std::string(""), (tmp / "missing").string(),
                                   (tmp / "file.txt").string(), (tmp / "pipe").string()}) {
    auto r = handoff_write(folder, ".zelto", {{"HANDOFF.md", "x"}}, {});
    ASSERT_FALSE(r) << folder;
    EXPECT_EQ(r.error(), kPickFolder);
  }
  // A link to a folder is a folder.
  fs::create_directory_symlink(project, tmp / "link");
  EXPECT_TRUE(handoff_write((tmp / "link").string(), ".zelto", {{"HANDOFF.md", "x"}}, {}));
  EXPECT_EQ(read_file(handoff / "HANDOFF.md"), "x");
}

TEST_F(HandoffWrite, NeverWritesThroughSymbolicLinks) {
  const fs::path victim = tmp / "victim.txt";
  write_file(victim, "precious");
  // A dangling .gitignore link is left alone: nothing is made at its target.
  fs::create_directories(handoff);
  fs::create_symlink(tmp / "nowhere", handoff / ".gitignore");

  // A planted HANDOFF.md link is moved aside as the link; its target stays.
  fs::create_symlink(victim, handoff / "HANDOFF.md");
  // Another file name planted as a link is moved aside the same way.
  fs::create_symlink(victim, handoff / "notes.md");

  // Both files are written despite the planted links; the checks below show that the links were
  // renamed into history, not followed.
  EXPECT_EQ(write({{"HANDOFF.md", "brief"}, {"notes.md", "notes"}}).size(), 2u);
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_FALSE(fs::exists(tmp / "nowhere"));
  EXPECT_FALSE(fs::is_symlink(handoff / "HANDOFF.md"));
  EXPECT_EQ(read_file(handoff / "HANDOFF.md"), "brief");
  EXPECT_FALSE(fs::is_symlink(handoff / "notes.md"));
  EXPECT_EQ(read_file(handoff / "notes.md"), "notes");
  EXPECT_TRUE(fs::is_symlink(handoff / "history" / "HANDOFF-1700000000123.md"));
  EXPECT_TRUE(fs::is_symlink(handoff / "history" / "notes-1700000000123.md"));
  EXPECT_TRUE(fs::is_symlink(handoff / ".gitignore"));
}

// Each case turns one folder the writer uses (the hand-off folder, its history or its shots
// folder) into a directory link to elsewhere. The write must fail with the not-a-directory text
// and leave elsewhere empty.
TEST_F(HandoffWrite, RefusesLinkedFolders) {
  const fs::path elsewhere = tmp / "elsewhere";
  fs::create_directories(elsewhere);
  const fs::path shot = shots_dir() / "s.png";
  write_file(shot, kPng);

  struct Case {
    std::string what;
    fs::path link;  // made a link to `elsewhere`
    std::vector<OutFile> files;
    std::vector<std::string> shots;
  };
  const Case cases[] = {
      {"hand-off folder", handoff, {{"HANDOFF.md", "x"}}, {}},
      {"history folder", handoff / "history", {{"HANDOFF.md", "x"}}, {}},
      {"shots folder", handoff / "shots", {}, {shot.string()}},
  };
  for (const auto& c : cases) {
    fs::remove_all(project);
    make_ours();
    write_file(handoff / "HANDOFF.md", "old brief");
    // In the hand-off case the real folder is removed first, because create_directory_symlink
    // fails when the path already exists.
    if (c.link == handoff) fs::remove_all(handoff);
    fs::create_directory_symlink(elsewhere, c.link);
    auto r = handoff_write(project.string(), ".zelto", c.files, c.shots, [] { return 5; });
    ASSERT_FALSE(r) << c.what;
    EXPECT_TRUE(r.error().ends_with("Not a directory (os error 20)")) << c.what << ": " << r.error();
    EXPECT_TRUE(names_in(elsewhere).empty()) << c.what;
    // In the history and shots cases the real hand-off folder remains, so the old brief must still
    // be in place rather than moved through the link.
    if (c.link != handoff) {
      EXPECT_EQ(read_file(handoff / "HANDOFF.md"), "old brief") << c.what;
    }
  }
}

// A plain file where history should be makes the move fail. Files earlier in the list are already
// written, but the file whose old copy could not be saved is left untouched.
TEST_F(HandoffWrite, FailedMoveIntoHistoryKeepsTheOldBrief) {
  write({{"HANDOFF.md", "old"}});
  write_file(handoff / "history", "a file where the folder should be");
  // Order matters here: a.md comes first and is written, then HANDOFF.md reaches the failed move.
  auto r = handoff_write(project.string(), ".zelto", {{"a.md", "A"}, {"HANDOFF.md", "new"}}, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "The previous HANDOFF.md could not be moved into history, so it was not replaced: "
            "Not a directory (os error 20)");
  EXPECT_EQ(read_file(handoff / "HANDOFF.md"), "old");
  EXPECT_EQ(read_file(handoff / "a.md"), "A");
}

// A folder sitting at a target name makes the write fail, with the system's message as the whole
// error; the earlier a.md stays written.
TEST_F(HandoffWrite, WriteFailureAnswersTheSystemText) {
  make_ours();
  fs::create_directories(handoff / "taken.md");  // a folder where the file goes
  auto r = handoff_write(project.string(), ".zelto", {{"a.md", "A"}, {"taken.md", "T"}}, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Is a directory (os error 21)");
  EXPECT_EQ(read_file(handoff / "a.md"), "A");
  // No temporary file is left behind.
  EXPECT_EQ(names_in(handoff), (std::set<std::string>{".gitignore", "a.md", "taken.md"}));
}

// Of the paths given below, only regular PNG-headed files inside shots_dir() are copied into the
// hand-off shots folder, and an existing copy of the same name is overwritten.
TEST_F(HandoffWrite, CopiesOnlyPngScreenshotsFromTheScreenshotFolder) {
  const fs::path shots = shots_dir();
  write_file(shots / "one.png", kPng + "1");
  write_file(shots / "two.png", kPng + "2");
  write_file(shots / "fake.png", "not a picture");
  write_file(shots / "notes.txt", kPng);
  fs::create_directories(shots / "folder.png");
  write_file(data_dir() / "activity.png", kPng);  // data folder, but not a screenshot
  write_file(tmp / "outside.png", kPng);
  fs::create_symlink(tmp / "outside.png", shots / "sneaky.png");
  make_ours();
  write_file(handoff / "shots" / "two.png", "older copy");

  // The list mixes two good files with rejects: a non-PNG file, a wrong extension, a folder, a
  // missing file, files outside the screenshot folder, and a link inside it pointing out. It also
  // has a path through .. that still resolves inside the folder, and a relative path.
  const std::vector<std::string> given = {
      (shots / "one.png").string(),  (shots / "fake.png").string(),
      (shots / "notes.txt").string(), (shots / "folder.png").string(),
      (shots / "missing.png").string(), (data_dir() / "activity.png").string(),
      (tmp / "outside.png").string(), (shots / "sneaky.png").string(),
      (shots / ".." / "shots" / "two.png").string(), "relative.png",
  };
  // Written markdown paths come first, then the copied screenshots, in the order the good
  // screenshots were given.
  EXPECT_EQ(write({{"HANDOFF.md", "b"}}, given),
            (std::vector<std::string>{".zelto/HANDOFF.md", ".zelto/shots/one.png",
                                      ".zelto/shots/two.png"}));
  EXPECT_EQ(names_in(handoff / "shots"), (std::set<std::string>{"one.png", "two.png"}));
  EXPECT_EQ(read_file(handoff / "shots" / "one.png"), kPng + "1");
  EXPECT_EQ(read_file(handoff / "shots" / "two.png"), kPng + "2");  // replaced
}

// Through the command table, as the page calls it.
class HandoffCommand : public HandoffWrite {
 protected:
  // Builds a fresh dispatcher with the portable commands on every call and returns the parsed
  // reply. If the callback has not run when d.call returns, the result is the "not answered"
  // failure.
  Reply call(const Json& args) {
    InlineExecutor ex;
    Dispatcher d(ex);
    testing::TestServices services;
    add_portable_commands(d, services.services);
    Reply out = fail("not answered");
    d.call("handoff_write", args, [&](Answer r) { out = parsed_reply(r); });
    return out;
  }
};

// Decoding stops at the first bad element of files with a message naming the argument and the
// command, before the hand-off folder is created.
TEST_F(HandoffCommand, BadFileElementFailsBeforeAnythingIsWritten) {
  struct Case {
    Json files;
    std::string error;
  };
  const std::string prefix = "invalid args `files` for command `handoff_write`: ";
  const Case cases[] = {
      {Json::parse(R"([{"name":"a.md","content":"A"},{"name":"b.md"}])"),
       prefix + "missing field `content`"},
      {Json::parse(R"([{"name":"a.md","content":"A"},{"content":"B"}])"),
       prefix + "missing field `name`"},
      {Json::parse(R"([{"name":"a.md","content":5}])"),
       prefix + "invalid type: integer `5`, expected a string"},
      {Json::parse(R"(["a.md"])"),
       prefix + "invalid type: string \"a.md\", expected struct OutFile"},
  };
  for (const auto& c : cases) {
    Json args = {{"folder", project.string()}, {"dir", ".zelto"}, {"files", c.files},
                 {"shots", Json::array()}};
    Reply r = call(args);
    ASSERT_FALSE(r) << c.files.dump();
    EXPECT_EQ(r.error(), c.error);
    EXPECT_FALSE(fs::exists(handoff));
  }
  // Leaving out shots entirely is also an error; it is not treated as an empty list.
  Reply r = call({{"folder", project.string()}, {"dir", ".zelto"}, {"files", Json::array()}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "invalid args `shots` for command `handoff_write`: command handoff_write missing "
            "required key shots");
}

// Through the command, an unusable dir falls back to .zelto the same way, and the answer is the
// JSON array of written paths.
TEST_F(HandoffCommand, AnswersTheWrittenPaths) {
  Json args = {{"folder", project.string()},
               {"dir", "bad/dir"},
               {"files", Json::parse(R"([{"name":"HANDOFF.md","content":"hi"}])")},
               {"shots", Json::array()}};
  Reply r = call(args);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, Json::parse(R"([".zelto/HANDOFF.md"])"));
  // The same arguments with a missing folder return the pick-a-folder text unchanged through the
  // command layer.
  args["folder"] = (tmp / "missing").string();
  r = call(args);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kPickFolder);
}

}  // namespace
}  // namespace zelto
