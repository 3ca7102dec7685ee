/*
 * Answers every credential call with an Absent error, and keeps a process-wide count of credential
 * calls left running.
 */
#include "platform/credential_store.hpp"

#include <atomic>

namespace zelto {

namespace {

class UnavailableStore final : public CredentialStore {
 public:
  CredentialResult<std::optional<std::string>> read(std::string_view, std::string_view) override {
    return tl::make_unexpected(none());
  }
  CredentialResult<void> write(std::string_view, std::string_view, std::string_view,
                               std::string_view) override {
    return tl::make_unexpected(none());
  }
  CredentialResult<bool> remove(std::string_view, std::string_view) override {
    return tl::make_unexpected(none());
  }

 private:
  // The one error all three calls answer.
  static CredentialError none() {
    return {CredentialError::Kind::Absent, "this build of Zelto has no keyring"};
  }
};

}  // namespace

namespace {
// Atomic, so any thread may count or read it without a lock.
std::atomic<std::size_t> g_left_running{0};
}  // namespace

std::size_t credential_calls_left_running() { return g_left_running.load(); }

// True counts one up, false one down.
void count_call_left_running(bool started) {
  if (started) {
    g_left_running.fetch_add(1);
  } else {
    g_left_running.fetch_sub(1);
  }
}

std::shared_ptr<CredentialStore> unavailable_credential_store() {
  // Built once, thread-safely, on first use; every caller shares this one store.
  static const std::shared_ptr<CredentialStore> store = std::make_shared<UnavailableStore>();
  return store;
}

}  // namespace zelto
