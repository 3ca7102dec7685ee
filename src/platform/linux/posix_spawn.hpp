// Starting a child program with posix_spawn, from an argument vector and never
// through a shell, with the set-up every program we start gets.
#pragma once

#include <sys/types.h>

#include <tl/expected.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zelto {

// Where the child stands among processes.
enum class ChildGroup {
  Session,  // a session of its own: it outlives us and our terminal
  Process,  // leads a process group of its own, so a kill of -pid reaches its children too
};

struct ChildSetup {
  // "NAME=value" entries; this process's environment when null.
  const std::vector<std::string>* env = nullptr;
  // The child's working folder; ours when absent.
  std::optional<std::filesystem::path> cwd;
  // Becomes the child's standard output; ours is inherited when negative.
  int stdout_fd = -1;
  // Standard error goes to /dev/null; ours is inherited otherwise.
  bool stderr_to_null = false;
  ChildGroup group = ChildGroup::Process;
};

// Starts `program` (a path, not looked up on PATH) with `argv` (argv[0]
// included). Standard input reads /dev/null, and no descriptor besides 0, 1
// and 2 is inherited, whether or not it has close-on-exec (with a C library
// that cannot close a range of them in the child, one that another thread
// opens during the call may still slip through). The signal mask is
// emptied and every signal's action set back to its default, whatever this
// process blocks or ignores. Answers the child's id, or the error number that
// kept it from starting (ENOENT, EACCES, ...).
tl::expected<pid_t, int> spawn_child(const std::string& program,
                                     const std::vector<std::string>& argv,
                                     const ChildSetup& setup = {});

// Waits for the child `pid` to end (through interruptions by signals) and
// returns its wait status, or nothing when it cannot be waited for.
std::optional<int> wait_child(pid_t pid);

}  // namespace zelto
