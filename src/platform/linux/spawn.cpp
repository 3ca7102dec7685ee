#include <errno.h>
#include <string.h>

#include <thread>

#include "platform/process.hpp"
#include "util/program.hpp"
#include "util/spawn.hpp"

namespace zelto {

tl::expected<pid_t, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                const SpawnOptions& options) {
  if (argv.empty() || argv[0].empty()) return tl::make_unexpected(std::string("No program to start."));
  std::string program = argv[0];
  if (program.find('/') == std::string::npos) {
    auto found = find_program(program);
    if (!found) return tl::make_unexpected(std::string(strerror(ENOENT)));
    program = *found;
  }

  // A session of its own, so the program outlives us and our terminal. It
  // keeps our standard output and error, and no other descriptor of ours.
  const auto pid = spawn_child(program, argv, {.cwd = options.cwd, .group = ChildGroup::Session});
  if (!pid) return tl::make_unexpected(std::string(strerror(pid.error())));

  // Nobody else waits for this child: a thread of its own collects its exit
  // status so that it does not stay behind as a zombie.
  std::thread([pid = *pid] { wait_child(pid); }).detach();
  return *pid;
}

}  // namespace zelto
