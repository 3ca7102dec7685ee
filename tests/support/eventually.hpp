// Waiting in a test for what another thread does: a condition polled until it
// holds, under a deadline, never a fixed sleep.
#pragma once

#include <chrono>
#include <thread>

namespace zelto::test {

// Waits (bounded) until `ready` holds; false when it never did.
template <class Ready>
bool eventually(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace zelto::test
