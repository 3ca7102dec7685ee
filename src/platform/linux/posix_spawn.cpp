#include "platform/linux/posix_spawn.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

#include "util/io.hpp"

extern char** environ;

// glibc closes a whole range of descriptors among the file actions from 2.34
// on; elsewhere the descriptors open at the time are listed one by one
// (defining ZELTO_SPAWN_LIST_DESCRIPTORS picks that way on glibc too, to try it).
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34)) && \
    !defined(ZELTO_SPAWN_LIST_DESCRIPTORS)
#define ZELTO_SPAWN_CLOSEFROM 1
#endif

namespace zelto {

namespace {

// The file actions and attributes of one spawn, freed however we leave, and
// the first error met while filling them in.
struct SpawnPlan {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool have_actions = false;
  bool have_attr = false;
  int error = 0;

  SpawnPlan() {
    error = posix_spawn_file_actions_init(&actions);
    have_actions = error == 0;
    if (error == 0) {
      error = posix_spawnattr_init(&attr);
      have_attr = error == 0;
    }
  }
  ~SpawnPlan() {
    if (have_actions) posix_spawn_file_actions_destroy(&actions);
    if (have_attr) posix_spawnattr_destroy(&attr);
  }
  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;

  void step(int rc) {
    if (error == 0) error = rc;
  }
};

std::vector<char*> c_strings(const std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (const auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

#ifndef ZELTO_SPAWN_CLOSEFROM
// Has the child close every descriptor from 3 up that is open here now. One
// that another thread opens between this look and the spawn is still
// inherited unless it has close-on-exec; so is everything when /proc is not
// there to look at.
int close_open_descriptors(posix_spawn_file_actions_t* actions) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return 0;
  const int own = ::dirfd(dir);
  int rc = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    int fd = -1;
    const auto r = std::from_chars(name.data(), name.data() + name.size(), fd);
    if (r.ec != std::errc() || r.ptr != name.data() + name.size() || fd < 3 || fd == own) continue;
    // Only running out of memory matters; a descriptor the call finds out of
    // range cannot be open in the child either.
    if (posix_spawn_file_actions_addclose(actions, fd) == ENOMEM) {
      rc = ENOMEM;
      break;
    }
  }
  ::closedir(dir);
  return rc;
}
#endif

}  // namespace

tl::expected<pid_t, int> spawn_child(const std::string& program,
                                     const std::vector<std::string>& argv,
                                     const ChildSetup& setup) {
  if (program.empty() || argv.empty()) return tl::make_unexpected(EINVAL);

  SpawnPlan plan;
  // Standard output first: the descriptor handed over may be 0 or 2 here,
  // which the next actions replace.
  if (setup.stdout_fd >= 0)
    plan.step(posix_spawn_file_actions_adddup2(&plan.actions, setup.stdout_fd, 1));
  plan.step(posix_spawn_file_actions_addopen(&plan.actions, 0, "/dev/null", O_RDONLY, 0));
  if (setup.stderr_to_null)
    plan.step(posix_spawn_file_actions_addopen(&plan.actions, 2, "/dev/null", O_WRONLY, 0));
  if (setup.cwd) plan.step(posix_spawn_file_actions_addchdir_np(&plan.actions, setup.cwd->c_str()));
#ifdef ZELTO_SPAWN_CLOSEFROM
  plan.step(posix_spawn_file_actions_addclosefrom_np(&plan.actions, 3));
#else
  plan.step(close_open_descriptors(&plan.actions));
#endif

  // An empty signal mask and default actions for all signals, whatever this
  // process blocks, ignores or handles.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  plan.step(posix_spawnattr_setsigmask(&plan.attr, &none));
  plan.step(posix_spawnattr_setsigdefault(&plan.attr, &all));
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (setup.group == ChildGroup::Session) {
    flags |= POSIX_SPAWN_SETSID;
  } else {
    flags |= POSIX_SPAWN_SETPGROUP;
    plan.step(posix_spawnattr_setpgroup(&plan.attr, 0));
  }
  plan.step(posix_spawnattr_setflags(&plan.attr, flags));
  if (plan.error != 0) return tl::make_unexpected(plan.error);

  auto args = c_strings(argv);
  std::vector<char*> env;
  if (setup.env) env = c_strings(*setup.env);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &plan.actions, &plan.attr, args.data(),
                               setup.env ? env.data() : environ);
  if (rc != 0) return tl::make_unexpected(rc);
  return pid;
}

std::optional<int> wait_child(pid_t pid) {
  int status = 0;
  const pid_t w = retry_on_eintr([&] { return ::waitpid(pid, &status, 0); });
  if (w != pid) return std::nullopt;
  return status;
}

}  // namespace zelto
