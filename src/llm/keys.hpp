// Provider API keys in the desktop keyring: one item per key name under the
// service com.zelto.app. The page may store, test and remove a key but never
// read one back; only provider requests read keys, afresh every time.
#pragma once

#include <tl/expected.hpp>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/credential_store.hpp"

namespace zelto {

// The accepted key names are those of the providers that take a key
// (key_names(), from the provider table).
inline constexpr std::string_view kKeyService = "com.zelto.app";
// A key is refused when it needs more UTF-16 code units than this.
inline constexpr std::size_t kMaxKeyUnits = 1280;

struct CredentialEntry {
  std::string service;
  std::string account;  // the key name
  std::string label;    // what a keyring manager shows
};

// The entry of a key name, or "Unknown key \"NAME\"".
tl::expected<CredentialEntry, std::string> credential_entry(std::string_view name);

// The stored key, or nothing: for a refused name, a missing or empty item and
// any failure of the store alike.
std::optional<std::string> read_api_key(CredentialStore& store, std::string_view name);

// The key for a provider's request, as the provider table says: none, an
// optional one, or a required one (else the no-key sentence; so for an
// unknown provider). A keyring that did
// not answer in time is said so, never taken for a missing key.
tl::expected<std::optional<std::string>, std::string> llm_api_key(CredentialStore& store,
                                                                  std::string_view provider);

// ---- keyring calls off the caller's thread ----
//
// A keyring can take up to its time limit to answer (a locked one waits for
// its password). So no keyring call runs on the main loop or on a worker:
// each runs on a thread of its own, and the caller's callback runs there.

// At most this many keyring calls are under way at once; past that, a call
// is answered at once with kKeyringBusy (the keyring is then not answering
// the ones before it).
inline constexpr std::size_t kKeyringCallsAtOnce = 16;
inline constexpr std::string_view kKeyringBusy =
    "The keyring has not answered Zelto's earlier requests yet, so Zelto did not ask it again. "
    "If it is locked, unlock it and try again.";

// What a keyring call does with its answer once it no longer counts as
// under way.
using KeyringHandOver = std::function<void()>;

// Runs `ask` on a thread of its own and returns at once; false, with `ask`
// not run, when kKeyringCallsAtOnce calls are already under way. `ask` asks
// the keyring and returns how its answer is handed over; the thread leaves
// the count first, so a caller who has heard back no longer finds its call
// under way. What `ask` or the hand-over throws is dropped: they report their
// own failures.
bool run_keyring_call(std::function<KeyringHandOver()> ask);

// The keyring calls under way now.
std::size_t keyring_calls_under_way();

using KeyDone = std::function<void(tl::expected<std::optional<std::string>, std::string>)>;
// llm_api_key on a keyring thread (a provider that takes no key at once, on
// the caller's thread); `done` is called exactly once.
void llm_api_key_async(std::shared_ptr<CredentialStore> store, std::string provider, KeyDone done);

// Whether a key can stand in a request header as it is: no control
// character but tab, nothing beyond ASCII.
bool key_fits_header(std::string_view key);

// The bodies of secret_set, secret_has and secret_delete. secret_set refuses
// a key that key_fits_header refuses, before the keyring is asked.
tl::expected<void, std::string> secret_set(CredentialStore& store, std::string_view name,
                                           std::string_view value);
// What secret_set refuses before the keyring is asked (an empty key, an
// unknown name, a key too long or unfit for a header), or nothing.
std::optional<std::string> secret_set_refusal(std::string_view name, std::string_view value);
tl::expected<bool, std::string> secret_has(CredentialStore& store, std::string_view name);
tl::expected<void, std::string> secret_delete(CredentialStore& store, std::string_view name);

// What every key command answers when the computer has no keyring (no
// Secret Service on the session bus, or no bus); the page recognises it.
inline constexpr std::string_view kNoKeyring =
    "No keyring is running on this computer, so Zelto cannot keep an API key.";

// The sentence for a store failure ("Platform secure storage failure: …").
std::string credential_error_text(const CredentialError& error);

}  // namespace zelto
