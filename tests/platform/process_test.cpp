// Starting programs: the posix_spawn core that every start goes through
// (descriptors, signals, groups), then the two ways the program uses it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <poll.h>
#include <sys/syscall.h>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <string>

#include "platform/linux/posix_spawn.hpp"
#include "platform/process.hpp"
#include "support/temp_home.hpp"

namespace zelto {
namespace {

// A child started with `setup` plus a pipe for its standard output, and
// everything it wrote there until it ended.
struct Ran {
  tl::expected<pid_t, int> pid;
  std::string output;
  int status = -1;
};

Ran run(const std::vector<std::string>& argv, ChildSetup setup = {}) {
  Ran r;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return r;
  setup.stdout_fd = fds[1];
  r.pid = spawn_child(argv[0], argv, setup);
  ::close(fds[1]);
  char buf[4096];
  ssize_t got;
  while ((got = ::read(fds[0], buf, sizeof buf)) > 0 || (got < 0 && errno == EINTR))
    if (got > 0) r.output.append(buf, static_cast<std::size_t>(got));
  ::close(fds[0]);
  if (r.pid) r.status = wait_child(*r.pid).value_or(-1);
  return r;
}

TEST(SpawnChild, GivesTheChildItsEnvironmentFolderAndOutputs) {
  const std::vector<std::string> env = {"ZELTO_A=a value"};
  const Ran r = run({"/bin/sh", "-c", "cat; echo \"$ZELTO_A\"; pwd; echo hidden >&2"},
                    {.env = &env, .cwd = "/", .stderr_to_null = true});
  ASSERT_TRUE(r.pid) << r.pid.error();
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  // Standard input is empty, so cat ends at once.
  EXPECT_EQ(r.output, "a value\n/\n");
}

TEST(SpawnChild, InheritsNoOtherDescriptor) {
  const int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaky, 3);
  const Ran r = run({"/bin/sh", "-c", "ls /proc/$$/fd"});
  ::close(leaky);
  ASSERT_TRUE(r.pid) << r.pid.error();
  EXPECT_EQ(r.output.find("\n" + std::to_string(leaky) + "\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.rfind("0\n1\n2\n", 0), 0u) << r.output;
}

// The signal set on the line of /proc/PID/status that starts with `key`.
unsigned long long mask_of(const std::string& status, const std::string& key) {
  const auto at = status.find(key);
  if (at == std::string::npos) return ~0ull;
  return std::stoull(status.substr(at + key.size()), nullptr, 16);
}

unsigned long long signal_bit(int sig) { return 1ull << (sig - 1); }

TEST(SpawnChild, SignalsStartUnblockedAndAtTheirDefaults) {
  // Ignored and blocked here, as a program that handles its children's ends
  // or its terminal itself might have them.
  struct sigaction ignore = {};
  struct sigaction old_tstp = {};
  struct sigaction old_alrm = {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGTSTP, &ignore, &old_tstp);
  ::sigaction(SIGALRM, &ignore, &old_alrm);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);
  // grep reads its own status: a shell in between would report the mask it
  // sets itself while it waits for its child.
  const Ran r = run({"/bin/grep", "-E", "^Sig(Ign|Blk):", "/proc/self/status"});
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGTSTP, &old_tstp, nullptr);
  ::sigaction(SIGALRM, &old_alrm, nullptr);
  ASSERT_TRUE(r.pid) << r.pid.error();
  const unsigned long long blocked = mask_of(r.output, "SigBlk:");
  const unsigned long long ignored = mask_of(r.output, "SigIgn:");
  EXPECT_EQ(blocked & signal_bit(SIGUSR1), 0u) << r.output;
  EXPECT_EQ(ignored & signal_bit(SIGTSTP), 0u) << r.output;
  EXPECT_EQ(ignored & signal_bit(SIGALRM), 0u) << r.output;
}

TEST(SpawnChild, LeadsAProcessGroupOrASession) {
  auto group = spawn_child("/bin/sleep", {"sleep", "30"}, {.group = ChildGroup::Process});
  ASSERT_TRUE(group) << group.error();
  EXPECT_EQ(::getpgid(*group), *group);
  EXPECT_EQ(::getsid(*group), ::getsid(0));
  auto session = spawn_child("/bin/sleep", {"sleep", "30"}, {.group = ChildGroup::Session});
  ASSERT_TRUE(session) << session.error();
  EXPECT_EQ(::getsid(*session), *session);
  EXPECT_EQ(::getpgid(*session), *session);
  for (pid_t pid : {*group, *session}) {
    ::kill(pid, SIGKILL);
    const auto status = wait_child(pid);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status));
  }
}

TEST(SpawnChild, AnswersWhyItCouldNotStart) {
  auto missing = spawn_child("/nonexistent/program", {"program"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), ENOENT);
  char plain[] = "/tmp/zelto-spawn-XXXXXX";
  const int fd = ::mkstemp(plain);  // mode 0600: not executable
  ASSERT_GE(fd, 0);
  ::close(fd);
  auto not_a_program = spawn_child(plain, {"plain"});
  ::unlink(plain);
  ASSERT_FALSE(not_a_program);
  EXPECT_EQ(not_a_program.error(), EACCES);
  auto no_folder = spawn_child("/bin/true", {"true"}, {.cwd = "/nonexistent/folder"});
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), ENOENT);
  EXPECT_EQ(spawn_child("/bin/true", {}).error(), EINVAL);
  EXPECT_EQ(spawn_child("", {"true"}).error(), EINVAL);
}

TEST(SpawnChild, WaitingForAStrangerAnswersNothing) {
  EXPECT_FALSE(wait_child(::getpid()));
}

// ---- run_captured: a helper whose output is read ----

RunResult sh(const std::string& script, RunLimits limits = {},
             std::vector<std::string> env = {"PATH=/usr/bin:/bin"}) {
  return run_captured("/bin/sh", {"sh", "-c", script}, env, limits);
}

// Whether a process ends within a few seconds (it was killed; a sleeping
// one would take 30). Waits for the kernel's exit event, not for a time.
bool ends_soon(pid_t pid) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;  // already gone and reaped
  pollfd p{fd, POLLIN, 0};
  const bool ended = ::poll(&p, 1, 5000) == 1;
  ::close(fd);
  return ended;
}

TEST(CapturedRun, CapturesOutputAndExitCode) {
  RunResult r = sh("printf 'a\\nb'; echo oops >&2; exit 3");
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.output, "a\nb");  // standard error is not captured
  EXPECT_FALSE(r.ok());
  r = sh("echo \"$ZELTO_A\"", {}, {"ZELTO_A=value"});
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.output, "value\n");
}

TEST(CapturedRun, StandardInputIsEmpty) {
  // cat would wait for ever on an inherited terminal or pipe.
  const RunResult r = run_captured("/bin/cat", {"cat"}, {}, {});
  EXPECT_TRUE(r.ok());
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.output, "");
}

TEST(CapturedRun, TimeLimitKillsTheWholeGroup) {
  RunLimits limits;
  limits.timeout = std::chrono::milliseconds(150);
  const RunResult r = sh("sleep 30 & echo $!; wait", limits);
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(r.ok());
  const pid_t child = static_cast<pid_t>(std::stol(r.output));
  EXPECT_TRUE(ends_soon(child));
}

TEST(CapturedRun, OutputCapKillsTheProgram) {
  RunLimits limits;
  limits.max_output = 4096;
  const RunResult r = run_captured("/usr/bin/yes", {"yes"}, {}, limits);
  EXPECT_TRUE(r.overflow);
  EXPECT_FALSE(r.ok());
  EXPECT_LE(r.output.size(), 4096u);
}

TEST(CapturedRun, MissingProgramDoesNotStart) {
  const RunResult r = run_captured("/nonexistent/git", {"git"}, {}, {});
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.ok());
}

// ---- spawn_detached: a program the user asked for ----

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whether the process is gone entirely: not running and not a zombie.
bool reaped(pid_t pid) {
  return !std::filesystem::exists("/proc/" + std::to_string(pid));
}

// Waits (a few seconds at most) until the child has ended and been reaped.
bool ends_and_is_reaped(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!reaped(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return reaped(pid);
}

TEST(SpawnDetached, RunsTheArgumentVectorWithoutAShellAndReapsTheChild) {
  testing::TempHome home;
  const auto out = home.root() / "out.txt";
  // The argument with blanks, quotes and a semicolon arrives as one argument.
  auto pid = spawn_detached({"/bin/sh", "-c", "pwd > \"$1\"; printf '%s' \"$2\" >> \"$1\"", "sh", out.string(),
                             "a b; 'c' \"d\""},
                            {.cwd = home.root()});
  ASSERT_TRUE(pid) << pid.error();
  EXPECT_TRUE(ends_and_is_reaped(*pid)) << "the child stayed behind as a zombie";
  EXPECT_EQ(slurp(out), home.root().string() + "\na b; 'c' \"d\"");
}

TEST(SpawnDetached, AMissingProgramIsReported) {
  auto missing = spawn_detached({"/nonexistent/program"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  auto bare = spawn_detached({"zelto-no-such-program-anywhere"});
  ASSERT_FALSE(bare);
  EXPECT_FALSE(spawn_detached({}));
}

}  // namespace
}  // namespace zelto
