// A named pipe that readers must refuse without waiting on it. Should a
// reader block opening or reading it, the guard opens and closes the writing
// end after a while, so the reader sees the end of the file and the test
// ends (failing on fired()) instead of hanging.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace zelto::testing {

class FifoGuard {
 public:
  explicit FifoGuard(std::filesystem::path path) : path_(std::move(path)) {
    std::filesystem::create_directories(path_.parent_path());
    EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    thread_ = std::thread([this] {
      std::unique_lock lock(mu_);
      if (cv_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; })) return;
      while (!done_) {
        // Succeeds only while a reader waits on the pipe.
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
          fired_ = true;
          ::close(fd);
        }
        cv_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; });
      }
    });
  }
  FifoGuard(const FifoGuard&) = delete;
  FifoGuard& operator=(const FifoGuard&) = delete;
  ~FifoGuard() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  const std::filesystem::path& path() const { return path_; }
  // Whether some reader waited on the pipe.
  bool fired() const { return fired_; }

 private:
  std::filesystem::path path_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

}  // namespace zelto::testing
