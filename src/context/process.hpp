// Running a program and capturing what it writes, for helpers such as git that
// run inside folders nobody here controls.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace zelto {

struct RunLimits {
  // After this long the program (and everything it started) is killed.
  std::chrono::milliseconds timeout{5000};
  // More output than this kills the program too.
  std::size_t max_output = 16u << 20;
};

struct RunResult {
  bool started = false;    // the program could be started
  bool exited = false;     // it ended on its own (not by a signal)
  int exit_code = -1;      // its exit status when it exited
  bool timed_out = false;  // killed at the time limit
  bool overflow = false;   // killed for writing more than the cap
  std::string output;      // standard output, at most max_output bytes

  bool ok() const { return started && exited && exit_code == 0 && !timed_out && !overflow; }
};

// Starts `program` (an absolute path) with the argument vector `argv` (argv[0]
// included) and the environment `env` ("NAME=value" entries), never through a
// shell. Standard input reads /dev/null, standard error goes to /dev/null, no
// other descriptor is inherited, and the child leads its own process group so
// that a kill reaches its children as well. Waits for it to end.
RunResult run_captured(const std::string& program, const std::vector<std::string>& argv,
                       const std::vector<std::string>& env, const RunLimits& limits);

// This process's environment without the variables whose names start with
// one of `drop_prefixes`.
std::vector<std::string> environment_without(const std::vector<std::string>& drop_prefixes);

}  // namespace zelto
