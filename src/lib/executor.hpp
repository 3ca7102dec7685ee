// Where worker commands run: inline on the caller's thread (tools, tests) or
// on a fixed pool of threads (the desktop program).
#pragma once

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace zelto {

class Executor {
 public:
  virtual ~Executor() = default;
  virtual void run_worker(std::function<void()> task) = 0;
};

// Runs every task at once on the calling thread.
class InlineExecutor : public Executor {
 public:
  void run_worker(std::function<void()> task) override { task(); }
};

// A fixed pool of threads for worker commands. Destroying the pool runs the
// tasks already queued, then joins its threads: it waits for the calls under
// way, so what those tasks reference must outlive it. The desktop program
// never destroys its pools (it ends with _exit, its calls unanswered), so a
// call that waits long cannot hold up its end.
class ThreadPoolExecutor : public Executor {
 public:
  explicit ThreadPoolExecutor(unsigned threads);
  ~ThreadPoolExecutor() override;
  ThreadPoolExecutor(const ThreadPoolExecutor&) = delete;
  ThreadPoolExecutor& operator=(const ThreadPoolExecutor&) = delete;
  void run_worker(std::function<void()> task) override;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::vector<std::thread> threads_;
};

}  // namespace zelto
