// Starting programs. Always from an argument vector, never through a shell:
// a detached program the user asked for (a terminal, an editor), or a helper
// such as git whose output is read, run inside folders nobody here controls.
#pragma once

#include <sys/types.h>

#include <tl/expected.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelto {

struct SpawnOptions {
  // The child's working folder; the parent's when absent.
  std::optional<std::filesystem::path> cwd;
};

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

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;

  // Starts argv[0] (a path; a bare name is looked up on PATH) with the given
  // arguments in a session of its own, standard input from /dev/null, and
  // does not wait for it. It inherits our standard output and error but no
  // other descriptor, and starts with no signal blocked and every signal's
  // action at its default. The child is reaped in the background when it
  // ends, so it never lingers as a zombie. Answers the child's id, or the
  // system's description of why it could not start.
  virtual tl::expected<pid_t, std::string> start_detached(const std::vector<std::string>& argv,
                                                          const SpawnOptions& options) = 0;

  // Starts `program` (an absolute path) with the argument vector `argv`
  // (argv[0] included) and the environment `env` ("NAME=value" entries).
  // Standard input reads /dev/null, standard error goes to /dev/null, no
  // other descriptor is inherited, and the child leads its own process group
  // so that a kill reaches its children as well. Waits for it to end.
  virtual RunResult run_captured(const std::string& program, const std::vector<std::string>& argv,
                                 const std::vector<std::string>& env, const RunLimits& limits) = 0;
};

// The runner on posix_spawn (src/platform/linux).
std::shared_ptr<ProcessRunner> posix_process_runner();

// The POSIX runner's two calls, for code that needs no other runner.
tl::expected<pid_t, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                const SpawnOptions& options = {});
RunResult run_captured(const std::string& program, const std::vector<std::string>& argv,
                       const std::vector<std::string>& env, const RunLimits& limits);

// This process's environment without the variables whose names start with
// one of `drop_prefixes`.
std::vector<std::string> environment_without(const std::vector<std::string>& drop_prefixes);

}  // namespace zelto
