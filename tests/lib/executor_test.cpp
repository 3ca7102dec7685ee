// The worker pool: its threads are joined when it goes, after the tasks it
// had taken.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "lib/executor.hpp"

namespace zelto {
namespace {

TEST(ThreadPool, DestroyingThePoolRunsWhatWasQueuedAndWaitsForIt) {
  std::mutex mu;
  std::condition_variable cv;
  bool go = false;
  std::vector<int> done;
  {
    ThreadPoolExecutor pool(2);
    for (int i = 0; i < 6; ++i) {
      pool.run_worker([&, i] {
        std::unique_lock<std::mutex> lock(mu);
        cv.wait(lock, [&] { return go; });
        done.push_back(i);
      });
    }
    {
      std::lock_guard<std::mutex> lock(mu);
      go = true;
    }
    cv.notify_all();
  }
  // The pool is gone: every task ran, and none runs any more.
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(done.size(), 6u);
}

TEST(ThreadPool, ATaskMayDestroyItsOwnPool) {
  auto pool = std::make_unique<ThreadPoolExecutor>(2);
  std::mutex mu;
  std::condition_variable cv;
  bool gone = false;
  pool->run_worker([&] {
    pool.reset();
    std::lock_guard<std::mutex> lock(mu);
    gone = true;
    cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(mu);
  EXPECT_TRUE(cv.wait_for(lock, std::chrono::minutes(1), [&] { return gone; }));
}

}  // namespace
}  // namespace zelto
