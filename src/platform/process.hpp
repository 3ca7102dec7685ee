// Starting programs. Always from an argument vector, never through a shell.
#pragma once

#include <sys/types.h>

#include <tl/expected.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zelto {

struct SpawnOptions {
  // The child's working folder; the parent's when absent.
  std::optional<std::filesystem::path> cwd;
};

// Starts argv[0] (a path; a bare name is looked up on PATH) with the given
// arguments in a session of its own, standard input from /dev/null, and does
// not wait for it. It inherits our standard output and error but no other
// descriptor, and starts with no signal blocked and every signal's action at
// its default. The child is reaped in the background when it ends, so it
// never lingers as a zombie. Answers the child's id, or the system's
// description of why it could not start.
tl::expected<pid_t, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                const SpawnOptions& options = {});

}  // namespace zelto
