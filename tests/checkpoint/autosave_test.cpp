#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "checkpoint/autosave.hpp"
#include "context/handoff.hpp"
#include "lib/command.hpp"
#include "lib/commands.hpp"
#include "support/test_services.hpp"
#include "util/fd.hpp"
#include "util/os_error.hpp"

namespace zelto {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kT0 = 1'750'000'000'000;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class Autosave : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zelto-autosave-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    home = root / "home";
    fs::create_directories(home / "Documents");
    fs::create_directories(root / "config");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    env = default_autosave_env();
    env.now = [this] { return now; };
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  static void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  }
  static void set_mtime_ms(const fs::path& p, std::int64_t ms) {
    struct timespec t[2] = {{ms / 1000, (ms % 1000) * 1'000'000}, {ms / 1000, (ms % 1000) * 1'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
  }
  void settings(const std::string& json) { write(root / "data/com.zelto.app/settings.json", json); }

  // A project folder with a marker, and a live session in it.
  fs::path project(const std::string& rel, const char* marker = ".git") {
    const fs::path p = home / rel;
    fs::create_directories(p);
    if (marker) fs::create_directories(p / marker);
    return p;
  }
  ParsedSession session(const std::string& cwd, std::int64_t updated = kT0, const std::string& id = "claude-code|/s") {
    ParsedSession s;
    s.summary.id = id;
    s.summary.source = "claude-code";
    s.summary.title = "Ship it";
    s.summary.cwd = cwd;
    s.summary.updated = updated;
    s.summary.user_turns = 1;
    SessionEvent e;
    e.kind = EventKind::User;
    e.text = "Ship the release notes";
    s.events.push_back(e);
    return s;
  }

  fs::path root, home;
  AutosaveEnv env;
  std::int64_t now = kT0 + 1000;
  // What the writer remembers; a fresh log forgets every write.
  std::unique_ptr<AutosaveLog> log = std::make_unique<AutosaveLog>();
};

TEST_F(Autosave, GatesRefuseWhatMayNotReceiveABrief) {
  write(root / "config/user-dirs.dirs",
        "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desk top\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
        "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
  fs::create_directories(home / "Desk top/.git");
  fs::create_directories(home / "Documents/.git");
  fs::create_directories(home / "Downloads/.git");  // no entry in user-dirs.dirs: accepted
  fs::create_directories(home / ".git");
  fs::create_directories(root / "plain");
  write(root / "file", "x");

  ParsedSession no_turns = session(project("a").string());
  no_turns.summary.user_turns = 0;
  ParsedSession no_cwd = session("");
  no_cwd.summary.cwd = std::nullopt;
  const struct {
    std::string name;
    ParsedSession s;
    bool written;
  } cases[] = {
      {"no user turn", no_turns, false},
      {"no folder", no_cwd, false},
      {"a folder that does not exist", session((home / "missing").string()), false},
      {"a file, not a folder", session((root / "file").string()), false},
      {"a relative folder", session("proj"), false},
      {"the root", session("/"), false},
      {"the home folder", session(home.string()), false},
      {"the home folder spelt with separators", session(home.string() + "//./"), false},
      {"the desktop folder", session((home / "Desk top").string()), false},
      {"the documents folder", session((home / "Documents").string() + "/"), false},
      {"no marker", session((root / "plain").string()), false},
      {"the downloads folder without its entry", session((home / "Downloads").string()), true},
      {"a project inside documents", session(project("Documents/site", "package.json").string()), true},
      {"only a hand-off folder", session(project("handoff-only", ".zelto").string()), true},
  };
  for (const auto& c : cases) {
    log = std::make_unique<AutosaveLog>();
    const auto path = handoff_autosave(*log, c.s, env);
    EXPECT_EQ(path.has_value(), c.written) << c.name;
    if (path) {
      EXPECT_EQ(*path, (fs::path(*c.s.summary.cwd) / ".zelto/HANDOFF.md").string());
      EXPECT_EQ(slurp(*path).substr(0, 20), "<!-- zelto:auto -->\n") << c.name;
      EXPECT_EQ(slurp(fs::path(*c.s.summary.cwd) / ".zelto/.gitignore"), std::string(kHandoffGitignore));
      // The brief holds the user's prompts: private to the user.
      EXPECT_EQ(fs::status(*path).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write)
          << c.name;
    }
  }
}

// A refused folder is known by the folder that the path opens, however the
// path is spelt: through a link, through /proc, or as the program's own
// working folder.
TEST_F(Autosave, RefusedFoldersAreKnownByTheFolderOpened) {
  write(root / "config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
  fs::create_directories(home / ".git");
  fs::create_directories(home / "Desktop/.git");
  fs::create_directory_symlink(home, home / "homelink");
  fs::create_directory_symlink(home / "Desktop", home / "desk");
  fs::create_directory_symlink(home / "Desktop", root / "desk-outside");
  const fs::path proc_root = fs::path("/proc/self/root").concat(home.native());

  char before[4096];
  ASSERT_NE(::getcwd(before, sizeof before), nullptr);
  struct Case {
    std::string name;
    std::string cwd;
    fs::path working;  // the program's working folder meanwhile
  };
  const Case cases[] = {
      {"a link to the home folder", (home / "homelink").string(), before},
      {"the home folder through /proc", proc_root.string(), before},
      {"a link to the desktop folder", (home / "desk").string(), before},
      {"a link to the desktop folder from elsewhere", (root / "desk-outside").string(), before},
      {"the desktop folder through /proc", (proc_root / "Desktop").string(), before},
      {"the working folder, being the home folder", "/proc/self/cwd", home},
      {"the working folder, being the desktop folder", "/proc/self/cwd", home / "Desktop"},
  };
  for (const auto& c : cases) {
    log = std::make_unique<AutosaveLog>();
    ASSERT_EQ(::chdir(c.working.c_str()), 0);
    const auto path = handoff_autosave(*log, session(c.cwd), env);
    ASSERT_EQ(::chdir(before), 0);
    EXPECT_FALSE(path) << c.name << " got " << *path;
    EXPECT_FALSE(fs::exists(home / ".zelto")) << c.name;
    EXPECT_FALSE(fs::exists(home / "Desktop/.zelto")) << c.name;
  }
  // A link to a project is still a project.
  const fs::path p = project("proj");
  fs::create_directory_symlink(p, home / "plink");
  log = std::make_unique<AutosaveLog>();
  EXPECT_TRUE(handoff_autosave(*log, session((home / "plink").string()), env));
  EXPECT_TRUE(fs::exists(p / ".zelto/HANDOFF.md"));
}

// The brief goes only into a folder of the user's own, in a folder that
// others cannot write into, and never into a hand-off folder someone else
// made (they could swap the file the next assistant is told to read).
TEST_F(Autosave, OnlyIntoTheUsersOwnFolders) {
  if (::geteuid() != 0) GTEST_SKIP() << "making another user's folders needs root";
  constexpr uid_t kOther = 4242;
  const auto chown_tree = [](const fs::path& p) {
    ASSERT_EQ(::lchown(p.c_str(), kOther, kOther), 0) << p;
    for (const auto& e : fs::recursive_directory_iterator(p))
      ASSERT_EQ(::lchown(e.path().c_str(), kOther, kOther), 0) << e.path();
  };
  // A /tmp-like folder: everyone may write, sticky.
  const fs::path shared = root / "shared";
  fs::create_directories(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const fs::path theirs = shared / "theirs";
  fs::create_directories(theirs / "src");
  fs::create_directories(theirs / ".zelto");
  ASSERT_EQ(::chmod(theirs.c_str(), 0777), 0);
  ASSERT_EQ(::chmod((theirs / ".zelto").c_str(), 0777), 0);
  chown_tree(theirs);
  const fs::path mine_in_shared = shared / "mine";
  fs::create_directories(mine_in_shared / ".git");
  const fs::path their_project = project("their-project");
  chown_tree(their_project);
  const fs::path their_handoff = project("my-project");
  fs::create_directories(their_handoff / ".zelto");
  ASSERT_EQ(::chmod((their_handoff / ".zelto").c_str(), 0777), 0);
  chown_tree(their_handoff / ".zelto");

  const struct {
    std::string name;
    fs::path cwd;
  } cases[] = {
      {"another user's folder in a shared folder", theirs},
      {"the user's folder in a shared folder", mine_in_shared},
      {"another user's folder", their_project},
      {"another user's hand-off folder", their_handoff},
  };
  for (const auto& c : cases) {
    log = std::make_unique<AutosaveLog>();
    EXPECT_FALSE(handoff_autosave(*log, session(c.cwd.string()), env)) << c.name;
    EXPECT_FALSE(fs::exists(c.cwd / ".zelto/HANDOFF.md")) << c.name;
  }
  // The same folder, once it is the user's own, receives the brief.
  ASSERT_EQ(::lchown((their_handoff / ".zelto").c_str(), ::geteuid(), ::getegid()), 0);
  log = std::make_unique<AutosaveLog>();
  EXPECT_TRUE(handoff_autosave(*log, session(their_handoff.string()), env));
}

TEST_F(Autosave, UserDirsEntries) {
  const fs::path h = "/home/u";
  EXPECT_EQ(user_dirs_entries("XDG_DOWNLOAD_DIR=\"$HOME/Dl\"\nXDG_DOCUMENTS_DIR=\"/data/docs\"\n"
                              "XDG_DESKTOP_DIR=relative\nXDG_DESKTOP_DIR=\"$HOME\"\n",
                              h),
            (std::vector<fs::path>{"/home/u", "/data/docs", "/home/u/Dl"}));
  EXPECT_TRUE(user_dirs_entries("XDG_DESKTOP_DIR=\"Desktop\"\nnonsense\n", h).empty());
}

TEST_F(Autosave, SettingTurnsItOffOnlyWhenFalse) {
  const fs::path p = project("proj");
  const struct {
    std::string doc;
    bool written;
  } cases[] = {
      {R"({"handoff":{"autoSave":false}})", false},
      {R"({"handoff":{"autoSave":0}})", true},
      {R"({"handoff":{"autoSave":null}})", true},
      {R"({"handoff":{"autoSave":"false"}})", true},
      {"not json", true},
  };
  for (const auto& c : cases) {
    log = std::make_unique<AutosaveLog>();
    settings(c.doc);
    EXPECT_EQ(handoff_autosave(*log, session(p.string()), env).has_value(), c.written) << c.doc;
  }
}

TEST_F(Autosave, RewritesAChangedSessionAfter90Seconds) {
  const fs::path p = project("proj");
  ASSERT_TRUE(handoff_autosave(*log, session(p.string(), kT0), env));
  // Unchanged: never again, however late.
  now += 10LL * 3600 * 1000;
  EXPECT_FALSE(handoff_autosave(*log, session(p.string(), kT0), env));
  log = std::make_unique<AutosaveLog>();
  now = kT0 + 1000;
  ASSERT_TRUE(handoff_autosave(*log, session(p.string(), kT0), env));
  now += 89'999;
  EXPECT_FALSE(handoff_autosave(*log, session(p.string(), kT0 + 5), env));
  now += 1;
  EXPECT_TRUE(handoff_autosave(*log, session(p.string(), kT0 + 5), env));
  // A clock set back an hour does not hold the writer off.
  now -= 3'600'000;
  EXPECT_TRUE(handoff_autosave(*log, session(p.string(), kT0 + 6), env));
}

TEST_F(Autosave, KeepsABriefItDidNotWrite) {
  const fs::path p = project("proj");
  const fs::path brief = p / ".zelto/HANDOFF.md";
  write(brief, "# My own notes\nhand-written\n");
  // Written 899.999 s ago: left alone.
  set_mtime_ms(brief, now - 899'999);
  EXPECT_FALSE(handoff_autosave(*log, session(p.string()), env));
  EXPECT_EQ(slurp(brief), "# My own notes\nhand-written\n");
  // Dated in the future: left alone.
  set_mtime_ms(brief, now + 60'000);
  EXPECT_FALSE(handoff_autosave(*log, session(p.string()), env));
  // 900 s old: moved into history, then replaced.
  set_mtime_ms(brief, now - 900'000);
  ASSERT_TRUE(handoff_autosave(*log, session(p.string()), env));
  EXPECT_EQ(slurp(brief).substr(0, 19), "<!-- zelto:auto -->");
  const fs::path kept = p / ".zelto/history" / ("HANDOFF-" + std::to_string(now) + ".md");
  EXPECT_EQ(slurp(kept), "# My own notes\nhand-written\n");
  // Its own brief is replaced at once, without a history entry.
  now += 90'000;
  ASSERT_TRUE(handoff_autosave(*log, session(p.string(), kT0 + 1), env));
  EXPECT_EQ(std::distance(fs::directory_iterator(p / ".zelto/history"), fs::directory_iterator()), 1);
}

TEST_F(Autosave, NeverWritesThroughALink) {
  const fs::path p = project("proj");
  const fs::path outside = root / "outside.txt";
  write(outside, "precious\n");
  fs::create_directories(p / ".zelto");
  fs::create_symlink(outside, p / ".zelto/HANDOFF.md");
  set_mtime_ms(p / ".zelto/HANDOFF.md", now - 1'000'000);
  ASSERT_TRUE(handoff_autosave(*log, session(p.string()), env));
  EXPECT_EQ(slurp(outside), "precious\n");
  EXPECT_TRUE(fs::is_symlink(p / ".zelto/history" / ("HANDOFF-" + std::to_string(now) + ".md")));

  // A hand-off folder that is a link is refused.
  const fs::path q = project("other");
  fs::create_directories(root / "elsewhere");
  fs::create_directory_symlink(root / "elsewhere", q / ".zelto");
  EXPECT_FALSE(handoff_autosave(*log, session(q.string(), kT0, "claude-code|/q"), env));
  EXPECT_FALSE(fs::exists(root / "elsewhere/HANDOFF.md"));
}

TEST_F(Autosave, FailedWriteIsRetriedAtOnce) {
  // A file where the hand-off folder should be: the brief cannot be written.
  const fs::path p = project("proj");
  write(p / ".zelto", "in the way\n");
  EXPECT_FALSE(handoff_autosave(*log, session(p.string()), env));
  EXPECT_EQ(slurp(p / ".zelto"), "in the way\n");
  fs::remove(p / ".zelto");
  now += 1;  // nothing was recorded: no 90 s wait
  EXPECT_TRUE(handoff_autosave(*log, session(p.string()), env));
}

// The throttle and the status belong to the log the writer is given: a
// write noted in one log neither holds another back nor shows in its status.
TEST_F(Autosave, EachLogKeepsItsOwnWrites) {
  const fs::path p = project("proj");
  AutosaveLog first, second;
  ASSERT_TRUE(handoff_autosave(first, session(p.string()), env));
  EXPECT_FALSE(handoff_autosave(first, session(p.string()), env));
  EXPECT_EQ(second.status().dump(), "{}");
  now += 1;
  EXPECT_TRUE(handoff_autosave(second, session(p.string()), env));
  EXPECT_EQ(first.status().begin()->at("ts"), kT0 + 1000);
  EXPECT_EQ(second.status().begin()->at("ts"), kT0 + 1001);
}

TEST_F(Autosave, StatusListsEveryWriteSorted) {
  InlineExecutor inline_executor;
  Dispatcher d(inline_executor);
  testing::TestServices services;
  add_portable_commands(d, services.services);
  const auto status = [&] {
    Reply r = fail("not answered");
    d.call("autosave_status", Json::object(), [&](Answer x) { r = parsed_reply(x); });
    return r;
  };
  EXPECT_EQ(status()->dump(), "{}");
  const fs::path a = project("a"), b = project("b");
  ASSERT_TRUE(handoff_autosave(services.services.autosave, session(b.string(), kT0, "codex|/z"), env));
  now += 5;
  ASSERT_TRUE(handoff_autosave(services.services.autosave, session(a.string(), kT0, "claude-code|/y"), env));
  const Json expected = {
      {"claude-code|/y", {{"path", (a / ".zelto/HANDOFF.md").string()}, {"ts", kT0 + 1005}}},
      {"codex|/z", {{"path", (b / ".zelto/HANDOFF.md").string()}, {"ts", kT0 + 1000}}},
  };
  EXPECT_EQ(status()->dump(), expected.dump());
}

// Where the writer refuses a folder, or cannot write into it, the status of
// the session says why in one sentence; a later write clears it, and the
// refusal holds no write back.
TEST_F(Autosave, RefusalsSayWhyInTheStatus) {
  namespace why = autosave_refusal;
  if (::geteuid() != 0) GTEST_SKIP() << "making another user's folders needs root";
  constexpr uid_t kOther = 4242;
  fs::create_directories(home / ".git");
  // The user's own project right inside a folder everyone may write to: the
  // test's own folder under /tmp stands for it (a sticky, world-writable
  // parent).
  fs::create_directories(root / ".git");
  struct stat tmp_st {};
  ASSERT_EQ(::stat(root.parent_path().c_str(), &tmp_st), 0);
  ASSERT_TRUE(tmp_st.st_mode & S_IWOTH) << root.parent_path() << " is not open to everyone's writes";
  const fs::path open_shared = root / "open";
  fs::create_directories(open_shared / "proj/.git");
  ASSERT_EQ(::chmod(open_shared.c_str(), 0777), 0);
  const fs::path theirs = project("theirs");
  ASSERT_EQ(::chown(theirs.c_str(), kOther, kOther), 0);
  const fs::path their_handoff = project("their-handoff");
  fs::create_directories(their_handoff / ".zelto");
  ASSERT_EQ(::chown((their_handoff / ".zelto").c_str(), kOther, kOther), 0);
  const fs::path file_handoff = project("file-handoff");
  write(file_handoff / ".zelto", "in the way\n");
  fs::create_directories(root / "plain");

  const struct {
    std::string name;
    fs::path cwd;
    std::string why;
  } cases[] = {
      {"the root", "/", std::string(why::kRoot)},
      {"the home folder", home, std::string(why::kKnownFolder)},
      {"a project right under /tmp", root, std::string(why::kOpenParent)},
      {"a project in a world-writable folder", open_shared / "proj", std::string(why::kOpenParent)},
      {"another user's folder", theirs, std::string(why::kOtherUser)},
      {"another user's hand-off folder", their_handoff, std::string(why::kHandoffOtherUser)},
      {"a file where the hand-off folder goes", file_handoff, std::string(why::kHandoffNotFolder)},
      {"no project files", root / "plain", std::string(why::kNoMarker)},
  };
  for (const auto& c : cases) {
    log = std::make_unique<AutosaveLog>();
    EXPECT_FALSE(handoff_autosave(*log, session(c.cwd.string()), env)) << c.name;
    const Json expected = {{"claude-code|/s",
                            {{"path", (c.cwd / ".zelto/HANDOFF.md").string()}, {"refused", c.why}, {"ts", now}}}};
    EXPECT_EQ(log->status().dump(), expected.dump()) << c.name;
  }

  // Nothing to tell: the setting off, a folder that is gone, an unchanged
  // session, a hand-written brief left alone for a while.
  const fs::path p = project("proj");
  log = std::make_unique<AutosaveLog>();
  settings(R"({"handoff":{"autoSave":false}})");
  EXPECT_FALSE(handoff_autosave(*log, session(p.string()), env));
  settings("{}");
  EXPECT_FALSE(handoff_autosave(*log, session((home / "gone").string()), env));
  EXPECT_EQ(log->status().dump(), "{}");

  // A write, then a refusal: the status says why, and the throttle still
  // counts from the write.
  ASSERT_TRUE(handoff_autosave(*log, session(p.string(), kT0), env));
  ASSERT_EQ(::chown(p.c_str(), kOther, kOther), 0);
  now += 1000;
  EXPECT_FALSE(handoff_autosave(*log, session(p.string(), kT0 + 1), env));
  EXPECT_EQ(log->status()["claude-code|/s"]["refused"], why::kOtherUser);
  EXPECT_EQ(log->status()["claude-code|/s"]["ts"], now);
  // Accepted again: the refusal no longer holds, though the brief waits for
  // the 90 s since the write.
  ASSERT_EQ(::chown(p.c_str(), ::geteuid(), ::getegid()), 0);
  EXPECT_FALSE(handoff_autosave(*log, session(p.string(), kT0 + 1), env)) << "within 90 s of the write";
  const std::string path = (p / ".zelto/HANDOFF.md").string();
  EXPECT_EQ(log->status().dump(), Json({{"claude-code|/s", {{"path", path}, {"ts", kT0 + 1000}}}}).dump());
  now += 90'000;
  ASSERT_TRUE(handoff_autosave(*log, session(p.string(), kT0 + 1), env));
  EXPECT_EQ(log->status().dump(), Json({{"claude-code|/s", {{"path", path}, {"ts", now}}}}).dump());
}

// A session whose folder is spelt through /proc (the program's own working
// folder, a process's root) names no project, even when the folder it leads
// to is one: no brief, and the status says why.
TEST_F(Autosave, ProcPathsNameNoProject) {
  const fs::path p = project("proj");
  fs::create_directory_symlink("/proc/self/cwd", home / "here");
  char before[4096];
  ASSERT_NE(::getcwd(before, sizeof before), nullptr);
  const std::string cases[] = {
      "/proc/self/cwd",
      "/proc/" + std::to_string(::getpid()) + "/cwd",
      "/proc/thread-self/cwd/",
      "/proc/self/root" + p.string(),
      "/proc/1/root" + p.string(),
      (home / "here").string(),  // a link into /proc
  };
  ASSERT_EQ(::chdir(p.c_str()), 0);
  for (const auto& cwd : cases) {
    log = std::make_unique<AutosaveLog>();
    EXPECT_FALSE(handoff_autosave(*log, session(cwd), env)) << cwd;
    EXPECT_FALSE(fs::exists(p / ".zelto")) << cwd;
    EXPECT_EQ(log->status()["claude-code|/s"]["refused"], autosave_refusal::kProc) << cwd;
  }
  ASSERT_EQ(::chdir(before), 0);
  // The folder itself, by its own name, is a project.
  log = std::make_unique<AutosaveLog>();
  EXPECT_TRUE(handoff_autosave(*log, session(p.string()), env));
}

}  // namespace
}  // namespace zelto

namespace zelto {
namespace {

// A session ending on an edit whose path holds "sk-" and a very long name:
// the saved brief keeps its marker, so the next save still knows the file
// for its own and replaces it 90 seconds later instead of waiting 15 minutes.
TEST_F(Autosave, ABriefWithAnUncheckablePathStaysItsOwn) {
  const fs::path p = project("proj");
  const fs::path brief = p / ".zelto/HANDOFF.md";
  ParsedSession s = session(p.string(), kT0);
  SessionEvent edit;
  edit.kind = EventKind::Tool;
  edit.tool = "Edit";
  edit.file = p.string() + "/sk-" + std::string(1'500'000, 'a');
  s.events.push_back(edit);
  ASSERT_TRUE(handoff_autosave(*log, s, env));
  const std::string first = slurp(brief);
  EXPECT_EQ(first.substr(0, 20), "<!-- zelto:auto -->\n");
  EXPECT_NE(first.find("## Goal\n> Ship the release notes\n"), std::string::npos) << first.substr(0, 400);
  EXPECT_NE(first.find("\nIt was in the middle of changing `"), std::string::npos) << first.substr(0, 2000);
  now += 90'000;
  s.summary.updated = kT0 + 1;
  ASSERT_TRUE(handoff_autosave(*log, s, env));
  EXPECT_FALSE(fs::exists(p / ".zelto/history"));
}

// The watcher over the real writer, clocks driven by the test. A chat gets
// three changes 30 s apart, the last its usage-limit notice, then nothing
// moves: the changes that waited on the writer's 90 s gap are written when
// the gap ends, in one brief, and the chat is not read again after that.
class AutosaveOverTime : public Autosave {
 protected:
  void SetUp() override {
    Autosave::SetUp();
    proj = project("shop");
    transcript = proj / "chat.jsonl";
    attach_autosave(hooks, *log, env);
    hooks.emit = [this](std::string_view name, const Json& payload) {
      if (name == "autosaved") saved.push_back(payload);
    };
    hooks.scan = [this] { return std::vector<ScanEntry>{listed}; };
    hooks.parse = [this](const std::vector<ScanEntry>&) { return std::vector<ParsedSessionPtr>{live()}; };
    hooks.open = [this](const SessionSummary&) {
      ++opened;
      return live();
    };
    hooks.attention = [] { return Json{{"level", "none"}}; };
    hooks.now = [this] { return now; };
    hooks.monotonic = [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now)); };
  }

  // The chat as it stands: one event per change so far.
  ParsedSessionPtr live() {
    auto s = std::make_shared<ParsedSession>(session(proj.string(), updated, "claude-code|" + transcript.string()));
    s->events.clear();
    s->summary.user_turns = 0;
    for (const auto& [kind, text] : turns) {
      SessionEvent e;
      e.kind = kind;
      e.text = text;
      s->events.push_back(e);
      if (kind == EventKind::User) ++s->summary.user_turns;
    }
    s->summary.limit_hit = limit_hit;
    return s;
  }

  void change(EventKind kind, const std::string& text) {
    turns.emplace_back(kind, text);
    updated = now;
    listed.path = transcript;
    listed.source = "claude-code";
    listed.stamp.size += text.size();
    listed.stamp.modified = now;
  }

  // Passes as the watcher's thread makes them, until `until`.
  void run_until(std::int64_t until) {
    while (now < until) {
      // The thread never sleeps less than this between passes.
      now += std::max<std::int64_t>(watcher->wait_before_next_pass().count(), 1);
      watcher->pass();
    }
  }

  std::string brief() const { return slurp(proj / ".zelto/HANDOFF.md"); }

  // A fresh start for the next case of a table: a new folder, chat, log and
  // clock.
  void fresh() {
    watcher.reset();
    TearDown();
    saved.clear();
    turns.clear();
    listed = {};
    updated = kT0;
    limit_hit = false;
    opened = 0;
    now = kT0 + 1000;
    log = std::make_unique<AutosaveLog>();
    SetUp();
  }

  fs::path proj, transcript;
  WatcherHooks hooks;
  std::optional<SessionsWatcher> watcher;
  std::vector<std::pair<EventKind, std::string>> turns;
  std::int64_t updated = kT0;
  bool limit_hit = false;
  ScanEntry listed;
  std::vector<Json> saved;
  int opened = 0;
};

TEST_F(AutosaveOverTime, TheLastChangeIsWrittenWhenTheGapEnds) {
  listed.stamp.modified = now - 60'000;
  watcher.emplace(hooks);
  watcher->start();
  watcher->pass();  // the first pass only looks

  const std::int64_t start = now;
  change(EventKind::User, "Add a coupon field to the checkout page");
  run_until(start + 20'000);
  ASSERT_EQ(saved.size(), 1u);
  const std::int64_t first_write = saved[0]["ts"].get<std::int64_t>();
  EXPECT_NE(brief().find("Add a coupon field to the checkout page"), std::string::npos);

  run_until(start + 30'000);
  change(EventKind::User, "Validate coupon codes against the list in coupons.json");
  run_until(start + 60'000);
  change(EventKind::Assistant, "Claude AI usage limit reached|1750010000");
  limit_hit = true;
  run_until(start + 60'000 + 240'000);

  // One more write, at the end of the gap after the first, holding both
  // later changes; nothing read or written after it.
  ASSERT_EQ(saved.size(), 2u) << brief();
  const std::int64_t second_write = saved[1]["ts"].get<std::int64_t>();
  EXPECT_EQ(second_write, first_write + 90'000);
  // Read whole once per reported change and once more at the end of the
  // gap; the quiet passes after that read nothing.
  EXPECT_EQ(opened, 4);
  const std::string text = brief();
  EXPECT_NE(text.find("Validate coupon codes against the list in coupons.json"), std::string::npos) << text;
  EXPECT_NE(text.find("It hit its usage limit"), std::string::npos) << text;
  const Json status = log->status();
  EXPECT_EQ(status["claude-code|" + transcript.string()]["ts"], second_write);
}

// How long the watcher's thread sleeps: the pass interval, shortened to the
// moment a held-back brief is due, and never below nothing.
TEST_F(AutosaveOverTime, SleepsUntilAHeldBriefIsDue) {
  listed.stamp.modified = now - 60'000;
  watcher.emplace(hooks);
  watcher->start();
  watcher->pass();
  EXPECT_EQ(watcher->wait_before_next_pass().count(), 6000);
  change(EventKind::User, "Add a coupon field to the checkout page");
  now += 20'000;
  watcher->pass();
  ASSERT_EQ(saved.size(), 1u);
  const std::int64_t written = now;
  now += 70'000;
  change(EventKind::User, "And a second field");
  watcher->pass();  // held: 20 s of the gap are left
  EXPECT_EQ(watcher->wait_before_next_pass().count(), 6000);
  now = written + 87'000;
  EXPECT_EQ(watcher->wait_before_next_pass().count(), 3000);
  now = written + 95'000;  // late: due at once
  EXPECT_EQ(watcher->wait_before_next_pass().count(), 0);
  watcher->pass();
  EXPECT_EQ(saved.size(), 2u);
  EXPECT_EQ(watcher->wait_before_next_pass().count(), 6000);
}

}  // namespace
}  // namespace zelto

namespace zelto {
namespace {

// A folder that takes no new file, as a folder made immutable does (or one
// without write permission, for a user other than root), until the end of
// the scope. `reason` is the system's word for the refused write; empty when
// this machine lets the test do neither.
class Unwritable {
 public:
  explicit Unwritable(fs::path dir) : dir_(std::move(dir)) {
    if (::geteuid() != 0) {
      if (::chmod(dir_.c_str(), 0500) == 0) reason = errno_text(EACCES);
      return;
    }
    const UniqueFd fd(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int flags = 0;
    if (!fd || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) return;
    flags |= FS_IMMUTABLE_FL;
    if (::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0) reason = errno_text(EPERM);
  }
  ~Unwritable() { lift(); }
  Unwritable(const Unwritable&) = delete;
  Unwritable& operator=(const Unwritable&) = delete;

  // The folder takes files again.
  void lift() {
    if (reason.empty()) return;
    if (::geteuid() != 0) {
      ::chmod(dir_.c_str(), 0700);
    } else {
      const UniqueFd fd(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      int flags = 0;
      if (fd && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags);
      }
    }
    reason.clear();
  }

  std::string reason;

 private:
  fs::path dir_;
};

// The project's hand-off folder stops taking the brief (after a first save,
// or before any). The chat goes on and hits its limit: the writer's failure
// reaches the page as the session's news, the very entry the status holds,
// and stays the news until a later write succeeds.
TEST_F(AutosaveOverTime, AFailedSaveIsToldUntilAWriteSucceeds) {
  for (const bool saved_first : {true, false}) {
    const std::string name = saved_first ? "after a first save" : "where no brief was ever saved";
    fresh();
    const std::string id = "claude-code|" + transcript.string();
    const std::string path = (proj / ".zelto/HANDOFF.md").string();
    listed.stamp.modified = now - 60'000;
    watcher.emplace(hooks);
    watcher->start();
    watcher->pass();
    const std::int64_t start = now;

    std::optional<Unwritable> blocked;
    if (!saved_first) {
      fs::create_directories(proj / ".zelto");
      blocked.emplace(proj / ".zelto");
    }
    change(EventKind::User, "Add a coupon field to the checkout page");
    run_until(start + 20'000);
    if (saved_first) {
      ASSERT_EQ(saved.size(), 1u) << name;
      EXPECT_EQ(saved[0], (Json{{"id", id}, {"path", path}, {"ts", saved[0]["ts"]}})) << name;
      blocked.emplace(proj / ".zelto");
      run_until(start + 30'000);
      change(EventKind::User, "Validate coupon codes against the list in coupons.json");
      run_until(start + 60'000);
      change(EventKind::Assistant, "Claude AI usage limit reached|1750010000");
      limit_hit = true;
    }
    if (blocked->reason.empty()) GTEST_SKIP() << "this machine lets the test make no folder unwritable";
    const std::string why = std::string(autosave_refusal::kFailed) + blocked->reason + ".";
    run_until(start + 300'000);

    // One piece of news past the first save: the failure, as the status says it.
    ASSERT_EQ(saved.size(), saved_first ? 2u : 1u) << name << ": " << Json(saved).dump();
    const Json told = saved.back();
    EXPECT_EQ(told["refused"], why) << name;
    const Json status = log->status();
    // Keys in byte order, as every "autosaved" event has them.
    EXPECT_EQ(told.dump(), (Json{{"id", id}, {"path", path}, {"refused", why}, {"ts", status[id]["ts"]}}).dump()) << name;
    EXPECT_EQ(status[id]["refused"], why) << name;

    // The folder takes files again; the next change is written, and that
    // write is the news.
    blocked->lift();
    change(EventKind::User, "Try the coupon codes again");
    run_until(now + 20'000);
    ASSERT_EQ(saved.size(), saved_first ? 3u : 2u) << name;
    EXPECT_EQ(saved.back(), (Json{{"id", id}, {"path", path}, {"ts", saved.back()["ts"]}})) << name;
    EXPECT_EQ(log->status()[id], (Json{{"path", path}, {"ts", log->status()[id]["ts"]}})) << name;
    EXPECT_NE(brief().find("Try the coupon codes again"), std::string::npos) << name;
  }
}

// A change held back because the user's own HANDOFF.md is under 15 minutes
// old is written when the 15 minutes end, with no further change; when the
// user's brief changes again meanwhile, 15 minutes after that change.
TEST_F(AutosaveOverTime, AUsersBriefIsReplacedWhenItsQuarterHourEnds) {
  const struct {
    const char* name;
    std::optional<std::int64_t> touched;  // the user's brief written again, ms after it was first
  } cases[] = {
      {"left alone", std::nullopt},
      {"changed again 12 minutes in", 720'000},
  };
  for (const auto& c : cases) {
    fresh();
    const fs::path user_brief = proj / ".zelto/HANDOFF.md";
    write(user_brief, "# My own notes\nhand-written\n");
    const std::int64_t written = now - 600'000;
    set_mtime_ms(user_brief, written);
    listed.stamp.modified = now - 60'000;
    watcher.emplace(hooks);
    watcher->start();
    watcher->pass();
    change(EventKind::User, "Add a coupon field to the checkout page");
    std::int64_t last_written = written;
    if (c.touched) {
      run_until(written + *c.touched);
      write(user_brief, "# My own notes\nhand-written, and more\n");
      last_written = now;
      set_mtime_ms(user_brief, last_written);
    }
    run_until(last_written + 960'000);
    // One write, and not before the 15 minutes ended.
    ASSERT_EQ(saved.size(), 1u) << c.name;
    EXPECT_EQ(saved[0]["ts"], last_written + 900'000) << c.name;
    EXPECT_EQ(brief().substr(0, 20), "<!-- zelto:auto -->\n") << c.name;
    EXPECT_NE(brief().find("Add a coupon field to the checkout page"), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace zelto
