#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>

#include <thread>

#include "platform/process.hpp"
#include "util/program.hpp"

extern char** environ;

namespace zelto {

namespace {

// Frees the spawn attributes and file actions however we leave.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

tl::expected<pid_t, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                const SpawnOptions& options) {
  if (argv.empty() || argv[0].empty()) return tl::make_unexpected(std::string("No program to start."));
  std::string program = argv[0];
  if (program.find('/') == std::string::npos) {
    auto found = find_program(program);
    if (!found) return tl::make_unexpected(std::string(strerror(ENOENT)));
    program = *found;
  }

  SpawnSetup s;
  posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.cwd) posix_spawn_file_actions_addchdir_np(&s.actions, options.cwd->c_str());

  // A session of its own, so the program outlives us and our terminal; an
  // empty signal mask and default handlers, whatever this process blocks.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2})
    sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&s.attr, &none);
  posix_spawnattr_setsigdefault(&s.attr, &defaults);
  posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &s.actions, &s.attr, args.data(), environ);
  if (rc != 0) return tl::make_unexpected(std::string(strerror(rc)));

  // Nobody else waits for this child: a thread of its own collects its exit
  // status so that it does not stay behind as a zombie.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

}  // namespace zelto
