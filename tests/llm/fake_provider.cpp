/*
 * Runs a loopback HTTP/1.1 server for tests. The constructor binds an ephemeral port and starts an
 * acceptor thread, which starts one worker thread per connection. Each worker reads the request
 * head and its Content-Length body, appends a Recorded copy to requests_, calls a copy of the
 * current handler and writes the scripted FakeAnswer, which may be gzipped, cut short or withheld.
 * mu_ guards the handler, the request log and the worker and descriptor lists, so answer() and
 * requests() can be called while requests are being served. The destructor stops the acceptor
 * first, then shuts every connection down and wakes hanging workers before joining them.
 */
#include "fake_provider.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "util/text.hpp"

namespace zelto::test {

namespace {

// Requests to the fake server never go through a proxy named in the environment.
const bool kNoProxy = [] {
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  return true;
}();

// Loops because send may write only part of the data; MSG_NOSIGNAL turns a vanished peer into an
// error return instead of SIGPIPE. Returns false at the first failed or zero-byte send.
bool send_all(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::string gzip(const std::string& data) {
  z_stream z{};
  // A window of 15 + 16 makes zlib write a gzip header and trailer rather than a bare zlib stream.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound plus 32 bytes of slack sizes the buffer for the whole output, so one deflate call
  // with Z_FINISH is used, and total_out then trims the buffer to what was written.
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

std::optional<std::string> Recorded::header(std::string_view name) const {
  // Names are stored lower-cased, so lowering the wanted name makes the lookup case-insensitive;
  // when a header repeats, the first one wins.
  const std::string want = ascii_lower(name);
  for (const auto& [n, v] : headers) {
    if (n == want) return v;
  }
  return std::nullopt;
}

std::vector<std::string> Recorded::header_names() const {
  std::vector<std::string> out;
  for (const auto& h : headers) out.push_back(h.first);
  // Sorted so the names can be compared regardless of arrival order; repeated names stay.
  std::sort(out.begin(), out.end());
  return out;
}

FakeProvider::FakeProvider() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname then reads back into port_.
  addr.sin_port = 0;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 64) != 0) {
    throw std::runtime_error("fake provider: cannot listen on 127.0.0.1");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  handler_ = [](const Recorded&) { return FakeAnswer{404, "{\"error\":\"no answer scripted\"}"}; };
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeProvider::~FakeProvider() {
  // Set before the shutdown so that the failing accept4 in accept_loop sees it and returns instead
  // of retrying.
  stop_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Shutting each connection down wakes workers blocked in recv, and the notify wakes workers
    // holding a hanging answer; descriptors are closed only after every worker has joined.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  stopped_.notify_all();
  for (auto& t : workers_) t.join();
  for (int fd : open_fds_) ::close(fd);
}

void FakeProvider::answer(Handler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  handler_ = std::move(handler);
}

void FakeProvider::answer(int status, std::string body) {
  answer([status, body](const Recorded&) { return FakeAnswer{status, body}; });
}

std::vector<Recorded> FakeProvider::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

void FakeProvider::accept_loop() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stop_) return;
      continue;
    }
    // After acceptor_ has joined, no more workers or descriptors are added, so the destructor's
    // loops see the final lists.
    std::lock_guard<std::mutex> lock(mu_);
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void FakeProvider::serve(int fd) {
  std::string in;
  char buf[8192];
  size_t head_end = std::string::npos;
  // Reads until the blank line that ends the head; if the peer closes first, nothing is recorded.
  // Bytes received past the head become the start of the body.
  while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    in.append(buf, static_cast<size_t>(n));
  }
  Recorded r;
  const std::string head = in.substr(0, head_end);
  size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  const size_t sp1 = request_line.find(' ');
  // rfind takes the last space, so "POST /v1/x HTTP/1.1" gives the target "/v1/x".
  const size_t sp2 = request_line.rfind(' ');
  r.method = request_line.substr(0, sp1);
  r.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  size_t content_length = 0;
  bool expect_continue = false;
  // Each pass starts just past a CRLF: at first points at the CRLF ending the request line, and
  // then at the next CRLF, until none is left.
  for (size_t at = line_end; at != std::string::npos && at < head.size();) {
    const size_t start = at + 2;
    const size_t end = head.find("\r\n", start);
    const std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = ascii_lower(line.substr(0, colon));
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      if (name == "content-length") content_length = std::stoul(value);
      if (name == "expect") expect_continue = ascii_iequals(value, "100-continue");
      r.headers.emplace_back(std::move(name), std::move(value));
    }
    at = end;
  }
  // Sent before the body is read, because a client that asked for it may wait for it before
  // sending.
  if (expect_continue) send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
  r.body = in.substr(head_end + 4);
  // Stops at Content-Length bytes or when the peer closes; without that header, only the bytes
  // already buffered are kept.
  while (r.body.size() < content_length) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    r.body.append(buf, static_cast<size_t>(n));
  }

  // The handler is copied under the lock and called outside it, so a slow handler does not block
  // other connections or requests().
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(r);
    handler = handler_;
  }
  FakeAnswer a = handler(r);
  // The connection stays open and silent until the destructor sets stop_ and notifies stopped_.
  if (a.hang) {
    std::unique_lock<std::mutex> lock(mu_);
    stopped_.wait(lock, [this] { return stop_.load(); });
    return;
  }
  std::string body = a.gzip ? gzip(a.body) : a.body;
  std::string out = "HTTP/1.1 " + std::to_string(a.status) + " Scripted\r\n";
  for (const auto& [n, v] : a.headers) out += n + ": " + v + "\r\n";
  if (a.gzip) out += "Content-Encoding: gzip\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  // With cut, the header still announces the full length: 10 bytes announced, 5 sent.
  out += a.cut ? body.substr(0, body.size() / 2) : body;
  send_all(fd, out);
  ::shutdown(fd, SHUT_WR);
  // Half-closes, then drains until the client closes, so the client reads the whole response
  // before the socket goes away.
  while (::recv(fd, buf, sizeof buf, 0) > 0) {
  }
}

// Binds to port 0 on loopback to learn a free port, then closes the socket without listening.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);  // bound, never listened on, now free: connections are refused
  return ntohs(addr.sin_port);
}

}  // namespace zelto::test
