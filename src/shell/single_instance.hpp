// One Zelto per user and data folder: the first start holds a lock file and
// listens on a Unix socket beside it; a later start finds the lock taken,
// asks the first one to show its panel, and ends.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace zelto {

// One connection from a later start, read as its bytes arrive: the main loop
// watches fd() and calls read_available() whenever it is readable, never
// waiting for the peer.
class ShowRequest {
 public:
  enum class State { Waiting, Show, Refused };

  explicit ShowRequest(int fd) : fd_(fd) {}
  ~ShowRequest();
  ShowRequest(const ShowRequest&) = delete;
  ShowRequest& operator=(const ShowRequest&) = delete;

  int fd() const { return fd_; }
  // Reads what has arrived; Show once the peer has sent "show" and closed
  // or sent no more, Refused for anything else (or an early close).
  State read_available();

 private:
  int fd_;
  std::string got_;
};

class SingleInstance {
 public:
  enum class Role { Primary, Secondary, Failed };

  // Takes `dir`/instance.lock. The first holder binds `dir`/instance.sock;
  // any later caller sends it "show" and becomes Secondary.
  static SingleInstance acquire(const std::filesystem::path& dir);

  SingleInstance(SingleInstance&& other) noexcept;
  SingleInstance& operator=(SingleInstance&&) = delete;
  SingleInstance(const SingleInstance&) = delete;
  ~SingleInstance();

  Role role() const { return role_; }
  // The listening socket of the primary (-1 otherwise), for the main loop to
  // watch.
  int listen_fd() const { return listen_fd_; }

  // Primary: takes one waiting connection without waiting; nothing when none
  // is waiting or it came from another user's process.
  std::unique_ptr<ShowRequest> accept_request();

 private:
  SingleInstance() = default;
  Role role_ = Role::Failed;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
};

// Whether a command line asks for a start without the panel: any argument,
// the program's own path included, exactly "--background".
bool background_flag(int argc, const char* const* argv);

}  // namespace zelto
