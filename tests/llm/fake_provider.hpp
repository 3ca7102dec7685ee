// A fake AI provider on 127.0.0.1 (an ephemeral port) for the tests: it
// records every request exactly as it arrived and answers with whatever the
// test scripts, including answers that never come, cut-off bodies and gzip.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zelto::test {

struct Recorded {
  std::string method;
  std::string target;  // path and query, as sent
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, in order
  std::string body;

  std::string path() const { return target.substr(0, target.find('?')); }
  std::optional<std::string> header(std::string_view name) const;
  std::vector<std::string> header_names() const;
};

struct FakeAnswer {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool gzip = false;   // send the body gzip-compressed
  bool hang = false;   // accept the request and never answer
  bool cut = false;    // announce the whole body, send half, close
};

class FakeProvider {
 public:
  using Handler = std::function<FakeAnswer(const Recorded&)>;

  FakeProvider();
  ~FakeProvider();
  FakeProvider(const FakeProvider&) = delete;
  FakeProvider& operator=(const FakeProvider&) = delete;

  // http://127.0.0.1:PORT
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

  void answer(Handler handler);
  // Every request answered with this status and body.
  void answer(int status, std::string body);
  std::vector<Recorded> requests() const;

 private:
  void accept_loop();
  void serve(int fd);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::condition_variable stopped_;
  Handler handler_;
  std::vector<Recorded> requests_;
  std::vector<std::thread> workers_;
  std::vector<int> open_fds_;
  std::thread acceptor_;
};

// A port on 127.0.0.1 where nothing listens.
int closed_port();

}  // namespace zelto::test
