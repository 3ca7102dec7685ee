#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process.hpp"
#include "support/temp_home.hpp"

namespace zelto {
namespace {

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
  // Polls for the child's end rather than sleeping a fixed time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!reaped(*pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(reaped(*pid)) << "the child stayed behind as a zombie";
  EXPECT_EQ(slurp(out), home.root().string() + "\na b; 'c' \"d\"");
}

TEST(SpawnDetached, InheritsNoOtherDescriptor) {
  testing::TempHome home;
  const auto out = home.root() / "fds.txt";
  // A program started from the panel may run for hours: none of our files,
  // sockets or pipes may stay open in it.
  const int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaky, 3);
  auto pid = spawn_detached({"/bin/sh", "-c", "exec > \"$1\"; ls /proc/$$/fd", "sh", out.string()});
  ::close(leaky);
  ASSERT_TRUE(pid) << pid.error();
  ASSERT_TRUE(ends_and_is_reaped(*pid));
  const std::string listed = slurp(out);
  EXPECT_EQ(listed.find("\n" + std::to_string(leaky) + "\n"), std::string::npos) << listed;
  EXPECT_EQ(listed.rfind("0\n1\n2\n", 0), 0u) << listed;
}

TEST(SpawnDetached, EverySignalStartsAtItsDefault) {
  testing::TempHome home;
  const auto out = home.root() / "status.txt";
  // Ignored here, as by a program that deals with its terminal itself.
  struct sigaction ignore = {};
  struct sigaction old_tstp = {};
  struct sigaction old_ttou = {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGTSTP, &ignore, &old_tstp);
  ::sigaction(SIGTTOU, &ignore, &old_ttou);
  auto pid = spawn_detached(
      {"/bin/sh", "-c", "exec grep '^SigIgn:' /proc/self/status > \"$1\"", "sh", out.string()});
  ::sigaction(SIGTSTP, &old_tstp, nullptr);
  ::sigaction(SIGTTOU, &old_ttou, nullptr);
  ASSERT_TRUE(pid) << pid.error();
  ASSERT_TRUE(ends_and_is_reaped(*pid));
  const std::string line = slurp(out);
  ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
  const unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGTSTP - 1)), 0u) << line;
  EXPECT_EQ(ignored & (1ull << (SIGTTOU - 1)), 0u) << line;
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
