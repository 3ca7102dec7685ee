// Provider API keys in the desktop keyring: one item per key name under the
// service com.zelto.app. The page may store, test and remove a key but never
// read one back; only provider requests read keys, afresh every time.
#pragma once

#include <tl/expected.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/credential_store.hpp"

namespace zelto {

// The accepted key names: the providers that take a key.
inline constexpr std::array<std::string_view, 5> KEY_NAMES = {"anthropic", "openai", "gemini",
                                                              "openrouter", "custom"};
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

// The key for a provider's request: none for ollama, optional for custom,
// required (else the no-key sentence) for the others.
tl::expected<std::optional<std::string>, std::string> llm_api_key(CredentialStore& store,
                                                                  std::string_view provider);

// Whether a key can stand in a request header as it is: no control
// character but tab, nothing beyond ASCII.
bool key_fits_header(std::string_view key);

// The bodies of secret_set, secret_has and secret_delete. secret_set refuses
// a key that key_fits_header refuses, before the keyring is asked.
tl::expected<void, std::string> secret_set(CredentialStore& store, std::string_view name,
                                           std::string_view value);
tl::expected<bool, std::string> secret_has(CredentialStore& store, std::string_view name);
tl::expected<void, std::string> secret_delete(CredentialStore& store, std::string_view name);

// The sentence for a store failure ("Platform secure storage failure: …").
std::string credential_error_text(const CredentialError& error);

}  // namespace zelto
