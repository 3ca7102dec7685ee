#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "util/spawn.hpp"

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

}  // namespace
}  // namespace zelto
