#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "util/fd.hpp"
#include "util/io.hpp"

namespace zelto {
namespace {

std::atomic<int> g_signals{0};
void count_signal(int) { g_signals.fetch_add(1); }

// Whether the thread sleeps in the kernel (blocked in its read).
bool sleeping(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(in, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

// A read that a signal interrupts (a handler installed without SA_RESTART)
// goes on and answers the bytes that come after.
TEST(ReadSome, GoesOnThroughAnInterruption) {
  struct sigaction sa {}, old {};
  sa.sa_handler = count_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  ASSERT_EQ(::sigaction(SIGUSR1, &sa, &old), 0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd in(fds[0]), out(fds[1]);
  g_signals = 0;

  std::atomic<pid_t> tid{0};
  ssize_t got = -2;
  int err = 0;
  char buf[8] = {};
  std::thread reader([&] {
    tid = ::gettid();
    got = read_some(in.get(), buf, sizeof buf);
    err = errno;
  });
  while (tid.load() == 0 || !sleeping(tid.load())) std::this_thread::yield();
  ASSERT_EQ(::pthread_kill(reader.native_handle(), SIGUSR1), 0);
  while (g_signals.load() == 0) std::this_thread::yield();
  ASSERT_EQ(::write(out.get(), "abc", 3), 3);
  reader.join();
  ::sigaction(SIGUSR1, &old, nullptr);
  EXPECT_EQ(got, 3) << "errno " << err;
  EXPECT_EQ(std::string(buf, 3), "abc");
}

TEST(ReadFull, ReadsUpToTheCountOrTheEnd) {
  const struct {
    std::string written;
    std::size_t asked;
    std::string want;
  } cases[] = {
      {"hello world", 5, "hello"},
      {"hello", 5, "hello"},
      {"hi", 5, "hi"},
      {"", 5, ""},
      {std::string(200000, 'x'), 150000, std::string(150000, 'x')},  // more than a pipe holds at once
  };
  for (const auto& c : cases) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    UniqueFd in(fds[0]), out(fds[1]);
    std::thread writer([&] {
      // Written in pieces, so that one read cannot take it all.
      for (std::size_t at = 0; at < c.written.size(); at += 1000) {
        ASSERT_EQ(write_all(out.get(), c.written.data() + at, std::min<std::size_t>(1000, c.written.size() - at)), 0);
      }
      out.reset();
    });
    std::string buf(c.asked, '\0');
    const ssize_t got = read_full(in.get(), buf.data(), buf.size());
    // What is left is drained, so that the writer ends.
    char rest[4096];
    while (::read(in.get(), rest, sizeof rest) > 0) {
    }
    writer.join();
    ASSERT_GE(got, 0);
    EXPECT_EQ(buf.substr(0, static_cast<std::size_t>(got)), c.want) << c.written.size();
  }
}

TEST(WriteAll, AnswersTheErrorNumber) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd in(fds[0]), out(fds[1]);
  EXPECT_EQ(write_all(-1, "x", 1), EBADF);
  EXPECT_EQ(write_all(in.get(), "x", 1), EBADF);  // the reading end
  EXPECT_EQ(write_all(out.get(), "", 0), 0);
  EXPECT_EQ(read_full(-1, nullptr, 1), -1);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace zelto
