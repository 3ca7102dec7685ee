#include "context/git.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "context/handoff.hpp"
#include "context/snapshot.hpp"
#include <algorithm>
#include <mutex>
#include "temp_dir.hpp"
#include "util/program.hpp"

namespace zelto {
namespace fs = std::filesystem;
namespace {

using test::TempDir;
using test::write_file;

// The real git, run for setting up fixtures, with a private HOME.
class SnapshotGit : public ::testing::Test {
 protected:
  void SetUp() override {
    git_path = find_program("git").value_or("");
    ASSERT_FALSE(git_path.empty()) << "git is needed (scripts/deps.sh installs it)";
    fs::create_directories(home);
    fs::create_directories(repo);
    git({"init", "-q", "-b", "main"});
  }
  // The fixture's own git calls get a generous limit: a loaded machine must
  // not fail the set-up (the limit under test is the snapshot's own).
  static RunLimits fixture_limits() {
    RunLimits limits;
    limits.timeout = std::chrono::seconds(120);
    return limits;
  }
  // Runs git in the repository as a user would, without any hardening.
  RunResult plain_git(const std::vector<std::string>& args, const fs::path& in = {}) {
    std::vector<std::string> argv = {"git", "-C", (in.empty() ? repo : in).string(),
                                     "-c", "user.name=Test", "-c", "user.email=t@example.com",
                                     "-c", "commit.gpgsign=false"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_captured(git_path, argv,
                        {"HOME=" + home.string(), "PATH=/usr/bin:/bin", "GIT_CONFIG_NOSYSTEM=1"},
                        fixture_limits());
  }
  void git(const std::vector<std::string>& args, const fs::path& in = {}) {
    const RunResult r = plain_git(args, in);
    ASSERT_TRUE(r.ok()) << args[0] << " " << r.output;
  }
  void commit(const std::string& file, const std::string& content, const std::string& message) {
    write_file(repo / file, content);
    git({"add", "-A"});
    git({"commit", "-q", "-m", message});
  }
  // An executable script that records its run by creating `marker`.
  fs::path script(const std::string& name, const std::string& body) {
    const fs::path p = tmp / "scripts" / name;
    write_file(p, "#!/bin/sh\n" + body + "\n");
    ::chmod(p.c_str(), 0755);
    return p;
  }
  fs::path marker(const std::string& name) const { return tmp / "markers" / name; }
  GitOptions options() const {
    GitOptions o;
    o.program = git_path;
    return o;
  }
  // The project snapshot of `folder`, git run as the tests run it.
  tl::expected<Json, std::string> snapshot(const fs::path& folder) const {
    SnapshotOptions o;
    o.git = options();
    return project_snapshot(folder.string(), o);
  }

  TempDir tmp;
  fs::path home = tmp / "home";
  fs::path repo = tmp / "repo";
  std::string git_path;
};

TEST(KeepLines, SplitsAndLimits) {
  struct Case {
    std::string text;
    std::size_t limit;
    bool more;
    std::string want;
  };
  const Case cases[] = {
      {"", 5, true, ""},
      {"main\n", 1, false, "main"},
      {"a\r\nb\r\n", 5, false, "a\nb"},
      {"a\rb\n", 5, false, "a\rb"},  // only a carriage return before a line feed goes
      {"a\n\nb", 5, false, "a\n\nb"},
      {"a\nb\nc\nd\n", 2, false, "a\nb"},
      {"a\nb\nc\nd\n", 2, true, "a\nb\n… 2 more"},
      {"a\nb\n", 2, true, "a\nb"},
      {"caf\xE9\n", 1, false, "caf\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(keep_lines(c.text, c.limit, c.more), c.want) << c.text;
}

TEST_F(SnapshotGit, FourFactsOfARealRepository) {
  for (int i = 0; i < 12; ++i) commit("a.txt", "version " + std::to_string(i) + "\n", "c" + std::to_string(i));
  write_file(repo / "a.txt", "version 11\nmore\n");
  for (int i = 0; i < 65; ++i) write_file(repo / ("u" + std::to_string(100 + i) + ".txt"), "u");

  const GitFacts f = git_facts(repo.string(), options());
  EXPECT_EQ(f.branch, "main");
  std::vector<std::string> log_lines;
  for (std::size_t s = 0, e; s < f.log.size(); s = e + 1) {
    e = f.log.find('\n', s);
    if (e == std::string::npos) e = f.log.size();
    log_lines.push_back(f.log.substr(s, e - s));
  }
  ASSERT_EQ(log_lines.size(), 10u);
  EXPECT_EQ(log_lines.front().substr(log_lines.front().find(' ')), " c11");
  EXPECT_EQ(log_lines.back().substr(log_lines.back().find(' ')), " c2");
  // 66 changed paths: 60 lines, then the count of the rest.
  EXPECT_EQ(f.status.rfind(" M a.txt\n?? u100.txt\n?? u101.txt\n", 0), 0u) << f.status;
  EXPECT_TRUE(f.status.ends_with("\n?? u158.txt\n… 6 more")) << f.status;
  EXPECT_EQ(std::count(f.status.begin(), f.status.end(), '\n'), 60);
  EXPECT_EQ(f.diffstat, " a.txt | 1 +\n 1 file changed, 1 insertion(+)");

  // The same through the snapshot, with the object in its key order.
  auto snap = snapshot(repo);
  ASSERT_TRUE(snap);
  const Json& g = (*snap)["git"];
  std::vector<std::string> keys;
  for (auto it = g.begin(); it != g.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"branch", "status", "log", "diffstat"}));
  EXPECT_EQ(g["branch"], "main");
  EXPECT_EQ(g["diffstat"], f.diffstat);
}

TEST_F(SnapshotGit, FailingOrMissingGitGivesEmptyFacts) {
  // Not a repository at all: every call fails.
  TempDir plain;
  GitFacts f = git_facts(plain.path().string(), options());
  EXPECT_EQ(f.branch + f.status + f.log + f.diffstat, "");
  // No git program: four empty texts, and the snapshot still has a git object.
  GitOptions none;
  none.program = (tmp / "no-such-git").string();
  f = git_facts(repo.string(), none);
  EXPECT_EQ(f.branch + f.status + f.log + f.diffstat, "");
  SnapshotOptions o;
  o.git = none;
  auto snap = project_snapshot(repo.string(), o);
  ASSERT_TRUE(snap);
  EXPECT_EQ((*snap)["git"], Json::parse(R"({"branch":"","status":"","log":"","diffstat":""})"));
}

TEST_F(SnapshotGit, SlowGitIsKilledAtTheTimeLimit) {
  GitOptions slow;
  slow.program = script("git", "echo main\nexec sleep 30").string();
  slow.timeout = std::chrono::milliseconds(200);
  const GitFacts f = git_facts(repo.string(), slow);
  EXPECT_EQ(f.branch, "");
  EXPECT_EQ(f.status, "");
  EXPECT_EQ(f.log, "");
  EXPECT_EQ(f.diffstat, "");
}

TEST_F(SnapshotGit, OurOwnGitVariablesAreNotPassedOn) {
  commit("a.txt", "a\n", "first");
  TempDir other;
  git({"init", "-q", "-b", "elsewhere"}, other.path());
  ::setenv("GIT_DIR", (other.path() / ".git").c_str(), 1);
  const GitFacts f = git_facts(repo.string(), options());
  ::unsetenv("GIT_DIR");
  EXPECT_EQ(f.branch, "main");
}

TEST_F(SnapshotGit, LinkedWorktreeWithDotGitFile) {
  commit("a.txt", "a\n", "first");
  const fs::path wt = tmp / "wt";
  git({"worktree", "add", "-q", "-b", "side", wt.string()});
  ASSERT_TRUE(fs::is_regular_file(wt / ".git"));
  write_file(wt / "new.txt", "n\n");
  write_file(wt / "a.txt", "a\nb\n");
  auto snap = snapshot(wt);
  ASSERT_TRUE(snap);
  EXPECT_EQ((*snap)["git"]["branch"], "side");
  EXPECT_EQ((*snap)["git"]["status"], " M a.txt\n?? new.txt");
  EXPECT_NE((*snap)["git"]["log"].get<std::string>().find("first"), std::string::npos);
}

// The facts describe the project folder's own files: a core.worktree that
// names another folder does not bring that folder's files in, and a ".git"
// that is no repository does not send git up to the repository around the
// project.
TEST_F(SnapshotGit, FactsDescribeTheProjectFolderOnly) {
  const fs::path elsewhere = tmp / "elsewhere";
  write_file(elsewhere / "secret.txt", "theirs\n");
  commit("a.txt", "a\n", "first");
  write_file(repo / "mine.txt", "mine\n");
  git({"config", "core.worktree", elsewhere.string()});
  // The fixture is live: plain git lists the other folder's file.
  ASSERT_NE(plain_git({"status", "--porcelain=v1"}).output.find("secret.txt"), std::string::npos);

  auto snap = snapshot(repo);
  ASSERT_TRUE(snap);
  EXPECT_EQ((*snap)["git"]["branch"], "main");
  EXPECT_EQ((*snap)["git"]["status"], "?? mine.txt");
  EXPECT_EQ((*snap)["git"]["diffstat"], "");

  // A project inside that repository whose ".git" is an empty folder.
  git({"config", "--unset", "core.worktree"});
  const fs::path inner = repo / "inner";
  fs::create_directories(inner / ".git");
  write_file(inner / "b.txt", "b\n");
  ASSERT_NE(plain_git({"status", "--porcelain=v1"}, inner).output.find("inner/"), std::string::npos);
  snap = snapshot(inner);
  ASSERT_TRUE(snap);
  EXPECT_EQ((*snap)["git"], Json::parse(R"({"branch":"","status":"","log":"","diffstat":""})"));
}

// A repository whose configuration names commands for every read-only git
// call: none of them may run.
TEST_F(SnapshotGit, ConfiguredCommandsNeverRun) {
  fs::create_directories(tmp / "markers");
  const auto toucher = [&](const std::string& name, const std::string& then) {
    return script(name, "touch '" + marker(name).string() + "'\n" + then).string();
  };
  const std::string fsmonitor = toucher("fsmonitor", "exit 1");
  const std::string clean = toucher("filter", "cat");
  const std::string textconv = toucher("textconv", "cat \"$1\"");
  const std::string external = toucher("external", "exit 0");
  const std::string gpg = toucher("gpg", "exit 1");
  const std::string hook = toucher("post-index-change", "exit 0");
  // Signs the fixture's commit so that verifying its signature needs gpg.
  const std::string signer = script("signer",
                                    "cat >/dev/null\n"  // git writes the payload first
                                    "echo '[GNUPG:] SIG_CREATED D 1 8 00 1700000000 X' >&2\n"
                                    "printf -- '-----BEGIN PGP SIGNATURE-----\\n\\nx\\n"
                                    "-----END PGP SIGNATURE-----\\n'")
                                 .string();

  write_file(repo / ".gitattributes", "*.txt filter=evil diff=evil\n");
  write_file(repo / "f.txt", "aaaa\n");
  git({"add", "-A"});
  git({"-c", "gpg.program=" + signer, "commit", "-q", "-S", "-m", "signed"});
  write_file(repo / "f.txt", "bbbb\n");  // same size: only hashing tells the change
  test::set_mtime(repo / "f.txt", 1000);
  fs::create_directories(repo / ".git" / "hooks");
  fs::copy_file(hook, repo / ".git" / "hooks" / "post-index-change");
  ::chmod((repo / ".git" / "hooks" / "post-index-change").c_str(), 0755);
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"core.fsmonitor", fsmonitor},
           {"filter.evil.clean", clean},
           {"filter.evil.smudge", clean},
           {"filter.evil.required", "true"},
           {"diff.evil.textconv", textconv},
           {"diff.external", external},
           {"log.showSignature", "true"},
           {"gpg.program", gpg},
       })
    git({"config", key, value});

  const GitFacts f = git_facts(repo.string(), options());
  EXPECT_EQ(f.branch, "main");
  EXPECT_NE(f.log.find("signed"), std::string::npos) << f.log;
  for (const char* name : {"fsmonitor", "filter", "textconv", "external", "gpg",
                           "post-index-change"})
    EXPECT_FALSE(fs::exists(marker(name))) << name << " ran";

  // The fixture is live: the same calls without the hardening run each one.
  plain_git({"log", "-n", "1"});
  plain_git({"diff", "--no-ext-diff"});
  plain_git({"diff"});
  plain_git({"status", "--porcelain=v1"});
  for (const char* name : {"fsmonitor", "filter", "textconv", "external", "gpg",
                           "post-index-change"})
    EXPECT_TRUE(fs::exists(marker(name))) << name << " did not run without the hardening";
}

// Filter drivers that the list of overrides could miss: one with an empty
// name, and a configuration whose driver list is cut at the output limit.
// Either way the filter never runs; when the list is not read whole, status
// and diff are not asked at all.
TEST_F(SnapshotGit, FilterCommandsNeverRunEvenWhenTheDriverListIsOdd) {
  struct Case {
    std::string what;
    std::string attributes;
    std::string config;  // appended to .git/config; FILTER stands for the script
    std::size_t max_output;
    bool compared;  // status and diff are asked
  };
  std::string padding;
  for (int i = 0; i < 3000; ++i) padding += "[filter \"pad" + std::to_string(i) + "\"]\n\tclean = cat\n";
  const Case cases[] = {
      {"empty name", "*.txt filter=\n", "[filter \"\"]\n\tclean = FILTER\n\trequired = true\n",
       16u << 20, true},
      {"list over the limit", "*.txt filter=evil\n", "[filter \"evil\"]\n\tclean = FILTER\n" + padding,
       16u << 10, false},
  };
  fs::create_directories(tmp / "markers");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(repo);
    fs::remove(marker("filter"));
    fs::create_directories(repo);
    git({"init", "-q", "-b", "main"});
    write_file(repo / ".gitattributes", c.attributes);
    write_file(repo / "f.txt", "aaaa\n");
    git({"add", "-A"});
    git({"commit", "-q", "-m", "first"});
    write_file(repo / "f.txt", "bbbb\n");  // same size: only hashing tells the change
    test::set_mtime(repo / "f.txt", 1000);
    std::string config = c.config;
    const std::string toucher = script("filter", "touch '" + marker("filter").string() + "'\ncat").string();
    config.replace(config.find("FILTER"), 6, toucher);
    std::ofstream(repo / ".git" / "config", std::ios::app) << config;

    GitOptions o = options();
    o.max_output = c.max_output;
    const GitFacts f = git_facts(repo.string(), o);
    EXPECT_EQ(f.branch, "main");
    EXPECT_NE(f.log.find("first"), std::string::npos) << f.log;
    EXPECT_FALSE(fs::exists(marker("filter"))) << "the filter ran";
    if (c.compared) {
      EXPECT_EQ(f.status, " M f.txt");
    } else {
      EXPECT_EQ(f.status, "");
      EXPECT_EQ(f.diffstat, "");
    }
    // The fixture is live: git without the hardening runs the filter.
    plain_git({"status", "--porcelain=v1"});
    EXPECT_TRUE(fs::exists(marker("filter"))) << "the fixture's filter did not run without the hardening";
  }
}

// The facts come from whatever runner the options give: the program's own
// process runner, or here one that answers like git without starting it.
TEST(GitFacts, AskTheGivenRunner) {
  class ScriptedGit : public ProcessRunner {
   public:
    std::vector<std::string> calls;
    std::mutex mu;
    tl::expected<pid_t, std::string> start_detached(const std::vector<std::string>&, const SpawnOptions&) override {
      return tl::make_unexpected(std::string("not here"));
    }
    RunResult run_captured(const std::string&, const std::vector<std::string>& argv,
                           const std::vector<std::string>&, const RunLimits&) override {
      const auto c = std::find(argv.begin(), argv.end(), "-C");
      const std::string verb = c + 2 < argv.end() ? *(c + 2) : "";
      {
        std::lock_guard<std::mutex> lock(mu);
        calls.push_back(verb);
      }
      RunResult r;
      r.started = r.exited = true;
      r.exit_code = 0;
      const bool bare_question = std::find(argv.begin(), argv.end(), "--is-bare-repository") != argv.end();
      if (verb == "rev-parse") r.output = bare_question ? "false\n" : "topic\n";
      if (verb == "log") r.output = "abc one\n";
      if (verb == "config") r.exit_code = 1;  // no filter configured
      if (verb == "status") r.output = " M a.txt\n";
      if (verb == "diff") r.output = " a.txt | 1 +\n";
      return r;
    }
  };
  auto git = std::make_shared<ScriptedGit>();
  GitOptions o;
  o.program = "/nonexistent/git";
  o.runner = git;
  const GitFacts f = git_facts("/somewhere", o);
  EXPECT_EQ(f.branch, "topic");
  EXPECT_EQ(f.log, "abc one");
  EXPECT_EQ(f.status, " M a.txt");
  EXPECT_EQ(f.diffstat, " a.txt | 1 +");
  std::sort(git->calls.begin(), git->calls.end());
  EXPECT_EQ(git->calls, (std::vector<std::string>{"config", "diff", "log", "rev-parse", "rev-parse", "status"}));
}

// A submodule has a configuration of its own, which the hardening options of
// the outer call do not reach: its working tree is not looked into.
TEST_F(SnapshotGit, SubmoduleConfigurationNeverRuns) {
  const fs::path sub = tmp / "sub";
  fs::create_directories(sub);
  git({"init", "-q", "-b", "main"}, sub);
  write_file(sub / ".gitattributes", "*.txt filter=evil\n");
  write_file(sub / "f.txt", "aaaa\n");
  git({"add", "-A"}, sub);
  git({"commit", "-q", "-m", "sub"}, sub);
  commit("top.txt", "top\n", "top");
  git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", sub.string(), "sub"});
  git({"commit", "-q", "-m", "add sub"});
  fs::create_directories(tmp / "markers");
  const std::string clean = script("filter", "touch '" + marker("filter").string() + "'\ncat").string();
  git({"config", "filter.evil.clean", clean}, repo / "sub");
  write_file(repo / "sub" / "f.txt", "bbbb\n");
  test::set_mtime(repo / "sub" / "f.txt", 1000);

  const GitFacts f = git_facts(repo.string(), options());
  EXPECT_EQ(f.branch, "main");
  EXPECT_FALSE(fs::exists(marker("filter")));
  plain_git({"status", "--porcelain=v1"});
  EXPECT_TRUE(fs::exists(marker("filter"))) << "the fixture's filter did not run without the hardening";
}

// At the root of a bare repository kept with its linked work trees (its
// ".git" a bare repository, or a file naming one beside it) there is no work
// tree to describe: no made-up deletions or untracked entries, while the
// branch and the log still come.
TEST_F(SnapshotGit, ABareRepositoryWithLinkedWorkTreesHasNoStatus) {
  commit("f.txt", "f\n", "first");
  struct Case {
    std::string name;
    std::string git_dir;  // the bare repository, inside the project
    bool dot_git_file;    // the project's ".git" is a file naming it
  };
  const Case cases[] = {
      {"a bare .git folder", ".git", false},
      {"a .git file naming a bare folder beside it", ".bare", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path project = tmp / ("bare-" + c.git_dir.substr(1));
    git({"clone", "-q", "--bare", repo.string(), (project / c.git_dir).string()}, tmp.path());
    if (c.dot_git_file) write_file(project / ".git", "gitdir: ./" + c.git_dir + "\n");
    git({"worktree", "add", "-q", (project / "main").string(), "main"}, project / c.git_dir);
    write_file(project / "notes.txt", "beside the work trees\n");
    // The fixture is live: forced onto the folder as its work tree, git
    // describes entries that are not there.
    const RunResult forced = plain_git({"--work-tree=.", "status", "--porcelain=v1"}, project);
    ASSERT_NE(forced.output.find("D  f.txt"), std::string::npos) << forced.output;

    auto snap = snapshot(project);
    ASSERT_TRUE(snap);
    EXPECT_EQ((*snap)["git"]["status"], "");
    EXPECT_EQ((*snap)["git"]["diffstat"], "");
    EXPECT_EQ((*snap)["git"]["branch"], "main");
    EXPECT_NE((*snap)["git"]["log"].get<std::string>().find("first"), std::string::npos);

    // A linked work tree of it is described as before.
    write_file(project / "main" / "f.txt", "changed\n");
    snap = snapshot(project / "main");
    ASSERT_TRUE(snap);
    EXPECT_EQ((*snap)["git"]["status"], " M f.txt");
  }
}

// A hand-off folder may be given a .gitignore holding "*" only when git
// tracks nothing in it: outside any repository, or where the repository
// around it (however far up) lists no file there.
TEST_F(SnapshotGit, TrackedFoldersAreKnown) {
  commit("docs/guide.md", "guide\n", "docs");
  commit("sub/project/docs/a.md", "a\n", "deep");
  fs::create_directories(repo / "empty");
  write_file(repo / "untracked" / "scratch.md", "s\n");
  TempDir plain;
  fs::create_directories(plain.path() / "docs");
  GitOptions none;
  none.program = (tmp / "no-such-git").string();
  struct Case {
    std::string name;
    fs::path folder;
    std::string dir;
    GitOptions options;
    bool nothing_tracked;
  };
  const Case cases[] = {
      {"a tracked folder", repo, "docs", options(), false},
      {"a folder git does not track", repo, "untracked", options(), true},
      {"an empty folder", repo, "empty", options(), true},
      {"a tracked folder of a project below the repository's root", repo / "sub/project", "docs", options(),
       false},
      {"no repository around", plain.path(), "docs", options(), true},
      {"no repository around and no git", plain.path(), "docs", none, true},
      {"a repository but no git to ask", repo, "untracked", none, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(git_tracks_nothing_in(c.folder.string(), c.dir, c.options), c.nothing_tracked) << c.name;
}

// Pointing the hand-off at a folder git tracks leaves the user's files in
// sight: no .gitignore holding "*" goes there, so a new file in it still
// shows in git status. A folder Zelto makes, or one git does not track, gets
// it as before.
TEST_F(SnapshotGit, AHandOffIntoATrackedFolderHidesNothing) {
  commit("docs/guide.md", "guide\n", "docs");
  // An earlier hand-off folder whose .gitignore is gone, never committed.
  write_file(repo / ".zelto" / "HANDOFF.md", "# Earlier brief\n");
  struct Case {
    std::string dir;
    bool gitignore;
  };
  const Case cases[] = {
      {"docs", false},     // tracked
      {".zelto", true},    // there, untracked
      {"handoff", true},   // made by the write
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    const auto written = handoff_write(repo.string(), c.dir, {{"HANDOFF.md", "# Brief\n"}}, {});
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(fs::exists(repo / c.dir / ".gitignore"), c.gitignore);
  }
  // The user's new file beside the brief in the tracked folder still shows.
  write_file(repo / "docs" / "new-page.md", "new\n");
  const std::string status = plain_git({"status", "--porcelain=v1", "-uall"}).output;
  EXPECT_NE(status.find("?? docs/new-page.md"), std::string::npos) << status;
  EXPECT_NE(status.find("?? docs/HANDOFF.md"), std::string::npos) << status;
  EXPECT_EQ(status.find(".zelto/"), std::string::npos) << status;
  EXPECT_EQ(status.find("handoff/"), std::string::npos) << status;
}

}  // namespace
}  // namespace zelto
