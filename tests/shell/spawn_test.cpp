#include <gtest/gtest.h>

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
