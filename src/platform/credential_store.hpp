// The desktop's store of secrets, reduced to what Zelto needs: one secret per
// (service, account) pair that can be read, written and removed. The Linux
// implementation is the Secret Service; tests use an in-memory fake.
#pragma once

#include <tl/expected.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zelto {

struct CredentialError {
  enum class Kind {
    Refused,      // the store answered and refused the operation
    Unreachable,  // the store could not be reached (no bus, no service, locked)
    TimedOut,     // the store did not answer in time (a locked keyring waiting
                  // for its password); the call was given up
    Absent,       // there is no store on this computer: no Secret Service on
                  // the session bus, no session bus, or a build without one
  };
  Kind kind = Kind::Refused;
  std::string reason;  // the store's own description
};

template <class T>
using CredentialResult = tl::expected<T, CredentialError>;

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The stored secret, or nothing when no item exists.
  virtual CredentialResult<std::optional<std::string>> read(std::string_view service,
                                                            std::string_view account) = 0;
  // Creates or replaces the item; `label` is the text a keyring manager shows.
  virtual CredentialResult<void> write(std::string_view service, std::string_view account,
                                       std::string_view label, std::string_view secret) = 0;
  // Removes the item; false when there was none.
  virtual CredentialResult<bool> remove(std::string_view service, std::string_view account) = 0;
};

// The store's calls that their callers gave up on (at the time limit) but
// that still run on their own threads: libsecret does not always return
// from a call cancelled during a prompt. Whoever bounds the calls under way
// counts these too, so that given-up calls cannot pile threads up.
std::size_t credential_calls_left_running();
// For the store: one given-up call more, or one fewer once it returned.
void count_call_left_running(bool started);

// The name a thread bears while it holds a keyring call (top -H and
// /proc/PID/task/TID/comm show it), and the one it takes when it is done with
// the keyring. A thread gives the first name up before its call stops
// counting as under way.
inline constexpr const char* kKeyringThreadName = "zelto-keyring";
inline constexpr const char* kKeyringThreadEnding = "zelto-ending";

// A store that answers every call as absent: for builds and tools without a
// keyring.
std::shared_ptr<CredentialStore> unavailable_credential_store();

// How long one call to the Secret Service may take, an unlock prompt that
// the user answers included; then it is given up (TimedOut).
inline constexpr std::chrono::milliseconds kKeyringTimeLimit{60'000};

// The user's Secret Service (GNOME Keyring, KWallet…) through libsecret.
// Items go into the default collection; there is never a plain-text fallback.
// Each call is given up after `limit`.
std::shared_ptr<CredentialStore> secret_service_store();
std::shared_ptr<CredentialStore> secret_service_store(std::chrono::milliseconds limit);

}  // namespace zelto
