// An in-memory credential store for the tests, with scriptable failures.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

#include "platform/credential_store.hpp"

namespace zelto::test {

// Keeps items in a map keyed by (service, account). read, write and remove pass the gate before
// taking mu_, so a held gate stalls them before any counting or change.
class FakeKeys final : public CredentialStore {
 public:
  // When set, the matching call returns this error and leaves the map alone; read still counts the
  // call in reads_ first.
  std::optional<CredentialError> read_error, write_error, remove_error;

  // Seeds or inspects items under the fixed service name, bypassing the gate and the error fields,
  // so it works even while hold() is in force.
  void put(const std::string& account, const std::string& secret) {
    std::lock_guard<std::mutex> lock(mu_);
    items_[{"com.zelto.app", account}] = secret;
  }
  std::optional<std::string> get(const std::string& account) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = items_.find({"com.zelto.app", account});
    if (it == items_.end()) return std::nullopt;
    return it->second;
  }
  // Counts read calls that got past the gate, failed ones included.
  int reads() const { return reads_; }

  // While held, every call waits until let go (20 s at most), as with a locked keyring
  // whose password prompt nobody answers.
  void hold() {
    std::lock_guard<std::mutex> lock(gate_mu_);
    held_ = true;
  }
  // Clears the flag under gate_mu_ before notifying, so every waiter that wakes sees held_ false.
  void let_go() {
    {
      std::lock_guard<std::mutex> lock(gate_mu_);
      held_ = false;
    }
    gate_cv_.notify_all();
  }
  // The calls waiting at the gate now.
  int waiting() const {
    std::lock_guard<std::mutex> lock(gate_mu_);
    return waiting_;
  }

  CredentialResult<std::optional<std::string>> read(std::string_view service,
                                                    std::string_view account) override {
    wait_at_gate();
    std::lock_guard<std::mutex> lock(mu_);
    ++reads_;
    if (read_error) return tl::make_unexpected(*read_error);
    auto it = items_.find({std::string(service), std::string(account)});
    if (it == items_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  CredentialResult<void> write(std::string_view service, std::string_view account,
                               std::string_view, std::string_view secret) override {
    wait_at_gate();
    std::lock_guard<std::mutex> lock(mu_);
    if (write_error) return tl::make_unexpected(*write_error);
    items_[{std::string(service), std::string(account)}] = std::string(secret);
    return {};
  }
  CredentialResult<bool> remove(std::string_view service, std::string_view account) override {
    wait_at_gate();
    std::lock_guard<std::mutex> lock(mu_);
    if (remove_error) return tl::make_unexpected(*remove_error);
    // True only if an item was there; removing a missing item is not an error.
    return items_.erase({std::string(service), std::string(account)}) > 0;
  }

 private:
  // waiting_ counts callers inside the wait, so a test can poll waiting() until its call is
  // blocked before calling let_go(). After the bound, the call goes on even while held.
  void wait_at_gate() {
    std::unique_lock<std::mutex> lock(gate_mu_);
    ++waiting_;
    // Bounded, so that a test whose caller waits here fails instead of hanging.
    gate_cv_.wait_for(lock, std::chrono::seconds(20), [&] { return !held_; });
    --waiting_;
  }

  // Kept apart from mu_, so waiters hold no lock on the items, and put and get keep working while
  // held.
  mutable std::mutex gate_mu_;
  std::condition_variable gate_cv_;
  bool held_ = false;
  int waiting_ = 0;
  mutable std::mutex mu_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
  int reads_ = 0;
};

}  // namespace zelto::test
