/*
 * Decides whether this process is the first for a folder by taking an exclusive flock on
 * instance.lock. The holder becomes Primary and listens on a non-blocking Unix socket beside the
 * lock. A process that finds the lock held sends "show" and becomes Secondary, and any other
 * failure leaves the role Failed. On the Primary, the main loop calls accept_request, then calls
 * read_available on each ShowRequest until it reports Show or Refused. The lock lasts as long as
 * the lock descriptor stays open, which the move constructor and destructor manage.
 */
#include "shell/single_instance.hpp"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <string_view>
#include <thread>

#include "util/io.hpp"

namespace zelto {

namespace {

constexpr std::string_view kShow = "show";

bool socket_address(const std::filesystem::path& path, sockaddr_un& addr) {
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // sun_path must hold the path and its terminator, so on Linux, with a 108-byte sun_path, at most
  // 107 characters fit.
  if (text.size() >= sizeof addr.sun_path) return false;
  memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return true;
}

// Sends "show" to the running instance. It may be between taking the lock
// and listening, so a refused connection is tried again for about a second.
void send_show(const std::filesystem::path& sock_path) {
  sockaddr_un addr;
  if (!socket_address(sock_path, addr)) return;
  // 20 tries 50 ms apart make about a second; after that, or if no socket can be made, it gives up
  // without reporting.
  for (int tries = 0; tries < 20; ++tries) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      (void)!::write(fd, kShow.data(), kShow.size());
      ::close(fd);
      return;
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

SingleInstance SingleInstance::acquire(const std::filesystem::path& dir) {
  SingleInstance me;
  const auto lock_path = dir / "instance.lock";
  const auto sock_path = dir / "instance.sock";
  // The lock file is created with mode 0600 if missing and stays on disk; only the flock on the
  // open descriptor marks ownership.
  me.lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (me.lock_fd_ < 0) return me;
  if (::flock(me.lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(me.lock_fd_);
    me.lock_fd_ = -1;
    // Only EWOULDBLOCK means another instance holds the lock; any other flock error leaves the
    // role Failed.
    if (errno != EWOULDBLOCK) return me;
    send_show(sock_path);
    me.role_ = Role::Secondary;
    return me;
  }

  // We hold the lock: a socket file left behind by a crashed run is stale.
  me.role_ = Role::Primary;
  sockaddr_un addr;
  // The process is Primary even when no socket can be set up; it then has no listen descriptor.
  if (!socket_address(sock_path, addr)) return me;  // runs on, without second-launch requests
  ::unlink(sock_path.c_str());
  // The socket is non-blocking so accept_request returns at once when no connection waits.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return me;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return me;
  }
  ::chmod(sock_path.c_str(), 0600);
  me.listen_fd_ = fd;
  return me;
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : role_(other.role_), lock_fd_(other.lock_fd_), listen_fd_(other.listen_fd_) {
  // The moved-from object gives up both descriptors, so only one destructor closes them.
  other.lock_fd_ = -1;
  other.listen_fd_ = -1;
  other.role_ = Role::Failed;
}

SingleInstance::~SingleInstance() {
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::unique_ptr<ShowRequest> SingleInstance::accept_request() {
  if (listen_fd_ < 0) return nullptr;
  const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return nullptr;
  auto request = std::make_unique<ShowRequest>(fd);
  ucred peer{};
  socklen_t len = sizeof peer;
  // A connection from another user is refused; returning nullptr destroys the request, whose
  // destructor closes the descriptor.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid())
    return nullptr;  // closes it
  return request;
}

ShowRequest::~ShowRequest() {
  if (fd_ >= 0) ::close(fd_);
}

ShowRequest::State ShowRequest::read_available() {
  char buf[16];
  for (;;) {
    // The socket is drained 16 bytes at a time until recv reports no more data or the peer closed.
    const ssize_t n = retry_on_eintr([&] { return ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT); });
    if (n > 0) {
      got_.append(buf, static_cast<std::size_t>(n));
      // Each arrival must still be a prefix of "show": "sh" keeps going, while "shx" or "showx" is
      // refused at once.
      if (got_.size() > kShow.size() || kShow.substr(0, got_.size()) != got_) return State::Refused;
      continue;
    }
    // On close, "show" is accepted, while a partial "sh" is refused.
    if (n == 0) return got_ == kShow ? State::Show : State::Refused;  // the peer closed
    // When nothing more is pending, a full "show" is accepted without waiting for the close, and a
    // partial one waits for the next readable event.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return got_ == kShow ? State::Show : State::Waiting;
    return State::Refused;
  }
}

bool background_flag(int argc, const char* const* argv) {
  for (int i = 0; i < argc; ++i) {
    // Every index is checked, the program path at argv[0] included, and null entries are skipped.
    if (argv[i] && std::string_view(argv[i]) == "--background") return true;
  }
  return false;
}

}  // namespace zelto
