/*
 * Implements the thread pool. Every worker thread shares one State holding a mutex-guarded task
 * queue. run_worker appends a task and wakes one thread, and the destructor sets stop and wakes
 * them all.
 */
#include "lib/executor.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace zelto {

struct ThreadPoolExecutor::State {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> queue;
  bool stop = false;
};

ThreadPoolExecutor::ThreadPoolExecutor(unsigned threads) : state_(std::make_shared<State>()) {
  // A request for zero threads still gets one, so queued tasks are always run.
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    threads_.emplace_back([state = state_] {
      for (;;) {
        std::function<void()> task;
        {
          std::unique_lock<std::mutex> lock(state->mu);
          state->cv.wait(lock, [&] { return state->stop || !state->queue.empty(); });
          // The queue is only empty here after stop, so a stopping pool drains its queue before
          // its threads exit.
          if (state->queue.empty()) return;
          task = std::move(state->queue.front());
          state->queue.pop_front();
        }
        // The task runs outside the lock, so other threads can take tasks meanwhile.
        task();
      }
    });
  }
}

ThreadPoolExecutor::~ThreadPoolExecutor() {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->stop = true;
  }
  state_->cv.notify_all();
  for (auto& thread : threads_) {
    // A task that destroys its own pool cannot wait for itself.
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }
}

void ThreadPoolExecutor::run_worker(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->queue.push_back(std::move(task));
  }
  state_->cv.notify_one();
}

}  // namespace zelto
