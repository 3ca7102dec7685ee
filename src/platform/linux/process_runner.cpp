#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/linux/posix_spawn.hpp"
#include "util/fd.hpp"
#include "util/io.hpp"
#include "util/os_error.hpp"
#include "util/program.hpp"

extern char** environ;

namespace zelto {

namespace {

using Clock = std::chrono::steady_clock;

int pidfd_open(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

void kill_group(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

// Waits for the child and records how it ended.
void reap(pid_t pid, RunResult& r) {
  const auto status = wait_child(pid);
  if (status && WIFEXITED(*status)) {
    r.exited = true;
    r.exit_code = WEXITSTATUS(*status);
  }
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  // Round up so that a sub-millisecond rest still waits.
  return static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
}

}  // namespace

std::vector<std::string> environment_without(const std::vector<std::string>& drop_prefixes) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    bool drop = false;
    for (const auto& p : drop_prefixes) {
      if (entry.substr(0, p.size()) == p) {
        drop = true;
        break;
      }
    }
    if (!drop) out.emplace_back(entry);
  }
  return out;
}

RunResult run_captured(const std::string& program, const std::vector<std::string>& argv,
                       const std::vector<std::string>& env, const RunLimits& limits) {
  RunResult r;
  if (program.empty() || argv.empty()) return r;
  const auto deadline = Clock::now() + limits.timeout;

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return r;
  UniqueFd out_read(pipe_fds[0]);
  UniqueFd out_write(pipe_fds[1]);

  // The child leads a process group of its own so that a kill reaches
  // whatever it starts in turn.
  const auto pid = spawn_child(program, argv,
                               {.env = &env,
                                .stdout_fd = out_write.get(),
                                .stderr_to_null = true,
                                .group = ChildGroup::Process});
  out_write.reset();
  if (!pid) return r;
  r.started = true;

  // Watch the pipe until it closes, and the child until it ends; with a
  // pidfd both are bounded by the deadline, without one only the pipe is.
  UniqueFd child(pidfd_open(*pid));
  bool pipe_open = true;
  bool child_done = child.get() < 0;  // without a pidfd, reap after the pipe closes
  char buf[65536];
  while (pipe_open || !child_done) {
    pollfd fds[2];
    int n = 0;
    int pipe_slot = -1, child_slot = -1;
    if (pipe_open) {
      fds[n] = {out_read.get(), POLLIN, 0};
      pipe_slot = n++;
    }
    if (!child_done) {
      fds[n] = {child.get(), POLLIN, 0};
      child_slot = n++;
    }
    const int wait_ms = remaining_ms(deadline);
    if (wait_ms == 0) {
      r.timed_out = true;
      break;
    }
    const int ready = ::poll(fds, static_cast<nfds_t>(n), wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      r.timed_out = true;  // cannot wait any more: treat as a failed run
      break;
    }
    if (ready == 0) {
      r.timed_out = true;
      break;
    }
    if (pipe_slot >= 0 && fds[pipe_slot].revents) {
      const ssize_t got = read_some(out_read.get(), buf, sizeof buf);
      if (got > 0) {
        if (r.output.size() + static_cast<std::size_t>(got) > limits.max_output) {
          r.overflow = true;
          break;
        }
        r.output.append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EAGAIN) {
        pipe_open = false;
      }
    }
    if (child_slot >= 0 && fds[child_slot].revents) child_done = true;
  }

  if (r.timed_out || r.overflow) {
    kill_group(*pid);
    reap(*pid, r);
    r.exited = false;
    r.exit_code = -1;
    return r;
  }
  reap(*pid, r);
  return r;
}

tl::expected<pid_t, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                const SpawnOptions& options) {
  if (argv.empty() || argv[0].empty()) return tl::make_unexpected(std::string("No program to start."));
  std::string program = argv[0];
  if (program.find('/') == std::string::npos) {
    auto found = find_program(program);
    if (!found) return tl::make_unexpected(errno_text(ENOENT));
    program = *found;
  }

  // A session of its own, so the program outlives us and our terminal. It
  // keeps our standard output and error, and no other descriptor of ours.
  const auto pid = spawn_child(program, argv, {.cwd = options.cwd, .group = ChildGroup::Session});
  if (!pid) return tl::make_unexpected(errno_text(pid.error()));

  // Nobody else waits for this child: a thread of its own collects its exit
  // status so that it does not stay behind as a zombie.
  std::thread([pid = *pid] { wait_child(pid); }).detach();
  return *pid;
}

namespace {

class PosixProcessRunner final : public ProcessRunner {
 public:
  tl::expected<pid_t, std::string> start_detached(const std::vector<std::string>& argv,
                                                  const SpawnOptions& options) override {
    return spawn_detached(argv, options);
  }
  RunResult run_captured(const std::string& program, const std::vector<std::string>& argv,
                         const std::vector<std::string>& env, const RunLimits& limits) override {
    return zelto::run_captured(program, argv, env, limits);
  }
};

}  // namespace

std::shared_ptr<ProcessRunner> posix_process_runner() {
  static const std::shared_ptr<ProcessRunner> runner = std::make_shared<PosixProcessRunner>();
  return runner;
}

}  // namespace zelto
