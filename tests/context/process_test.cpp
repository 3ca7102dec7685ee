#include "context/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>

namespace zelto {
namespace {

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

TEST(CapturedRun, InheritsNoOtherDescriptor) {
  const int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaky, 3);
  const RunResult r = sh("ls /proc/$$/fd");
  ::close(leaky);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.output.find("\n" + std::to_string(leaky) + "\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.rfind("0\n1\n2\n", 0), 0u) << r.output;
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

}  // namespace
}  // namespace zelto
