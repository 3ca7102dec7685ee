// One Zelto per user and data folder: the first start holds a lock file and
// listens on a Unix socket beside it; a later start finds the lock taken,
// asks the first one to show its panel, and ends.
#pragma once

#include <filesystem>

namespace zelto {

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

  // Primary: takes one waiting connection; true when it came from a process
  // of this user and asked to show the panel.
  bool accept_show_request();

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
