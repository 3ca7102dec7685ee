#include "llm/keys.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "llm/providers.hpp"
#include "util/failure.hpp"
#include "util/text.hpp"

namespace zelto {

bool key_fits_header(std::string_view key) {
  for (unsigned char c : key) {
    if ((c < 0x20 && c != '\t') || c >= 0x7f) return false;
  }
  return true;
}

tl::expected<CredentialEntry, std::string> credential_entry(std::string_view name) {
  const Provider* provider = find_provider(name);
  if (!provider || provider->key == KeyUse::Never) {
    return tl::make_unexpected("Unknown key \"" + echo_cut(name) + "\"");
  }
  return CredentialEntry{std::string(kKeyService), std::string(name),
                         "Zelto API key (" + std::string(name) + ")"};
}

namespace {

// The provider as a sentence names it: its name, else its id.
std::string provider_name(std::string_view id) {
  const Provider* p = find_provider(id);
  return std::string(p && !p->name.empty() ? p->name : id);
}

// What the keyring says of two refusals a person can act on, in plain words:
// a Secret Service with no login collection (it was never made, or the
// keyring's own window asking for its password was closed), and a session
// the keyring dropped after it was locked. Null for any other reason.
std::optional<std::string> plain_keyring_refusal(std::string_view reason) {
  if (reason.find("Object does not exist at path") != std::string_view::npos &&
      reason.find("/org/freedesktop/secrets/collection/") != std::string_view::npos) {
    return std::string(
        "it has no login keyring yet, or the window that asks for its new password was closed. Save the key "
        "again and choose a password when the keyring asks.");
  }
  if (reason.find("The session wrapping the secret does not exist") != std::string_view::npos) {
    return std::string(
        "it closed the connection Zelto had with it, as it does when it is locked. Unlock it, then save the "
        "key again.");
  }
  return std::nullopt;
}

}  // namespace

std::string credential_error_text(const CredentialError& error) {
  switch (error.kind) {
    case CredentialError::Kind::Absent:
      return std::string(kNoKeyring);
    case CredentialError::Kind::Unreachable:
    case CredentialError::Kind::TimedOut:
      return "Couldn't access platform secure storage: " + error.reason;
    case CredentialError::Kind::Refused:
      break;
  }
  return "Platform secure storage failure: " + error.reason;
}

std::optional<std::string> read_api_key(CredentialStore& store, std::string_view name) {
  const auto entry = credential_entry(name);
  if (!entry) return std::nullopt;
  auto key = store.read(entry->service, entry->account);
  if (!key || !*key || (*key)->empty()) return std::nullopt;
  return std::move(**key);
}

tl::expected<std::optional<std::string>, std::string> llm_api_key(CredentialStore& store,
                                                                  std::string_view provider) {
  const Provider* p = find_provider(provider);
  const KeyUse use = p ? p->key : KeyUse::Required;
  if (use == KeyUse::Never) return std::optional<std::string>();
  std::optional<std::string> key;
  if (const auto entry = credential_entry(provider)) {
    auto read = store.read(entry->service, entry->account);
    if (!read && read.error().kind == CredentialError::Kind::TimedOut) {
      // Whether a key is saved is not known: neither "no key" nor a request
      // sent without one would be true.
      return tl::make_unexpected("Zelto could not read the API key for " + provider_name(provider) + ": " +
                                 read.error().reason + ". If the keyring is locked, unlock it and try again.");
    }
    if (read && *read && !(*read)->empty()) key = std::move(**read);
    if (!read && read.error().kind == CredentialError::Kind::Absent && use == KeyUse::Required) {
      return tl::make_unexpected("No API key for " + provider_name(provider) +
                                 ": no keyring is running on this computer, so Zelto cannot keep an API key.");
    }
  }
  if (use == KeyUse::Optional || key) return key;
  return tl::make_unexpected("No API key saved for " + provider_name(provider) +
                             ". Add one in Settings → Polish with your own AI.");
}

namespace {

std::atomic<std::size_t> g_keyring_calls{0};

}  // namespace

bool run_keyring_call(std::function<KeyringHandOver()> ask) {
  // Calls given up on whose thread still runs count as under way: the
  // limit bounds the threads the keyring holds, not only the callers waiting.
  if (g_keyring_calls.fetch_add(1) + credential_calls_left_running() >= kKeyringCallsAtOnce) {
    g_keyring_calls.fetch_sub(1);
    return false;
  }
  try {
    std::thread([ask = std::move(ask)] {
      ::pthread_setname_np(::pthread_self(), kKeyringThreadName);
      KeyringHandOver hand_over;
      try {
        hand_over = ask();
      } catch (...) {
        // The call reports its own failures; a thread must not end the process.
      }
      // The name goes before the count, so no thread that bears it is ever
      // off the count.
      ::pthread_setname_np(::pthread_self(), kKeyringThreadEnding);
      g_keyring_calls.fetch_sub(1);
      try {
        if (hand_over) hand_over();
      } catch (...) {
        // As above: the answer's receiver reports its own failures.
      }
    }).detach();
  } catch (...) {
    g_keyring_calls.fetch_sub(1);  // no thread could be started
    return false;
  }
  return true;
}

std::size_t keyring_calls_under_way() { return g_keyring_calls.load() + credential_calls_left_running(); }

void llm_api_key_async(std::shared_ptr<CredentialStore> store, std::string provider, KeyDone done) {
  if (const Provider* p = find_provider(provider); p && p->key == KeyUse::Never) {
    return done(std::optional<std::string>());
  }
  auto once = std::make_shared<KeyDone>(std::move(done));
  const bool started = run_keyring_call([store, provider, once]() -> KeyringHandOver {
    tl::expected<std::optional<std::string>, std::string> key;
    run_or_fail([&] { key = llm_api_key(*store, provider); },
                [&](std::string sentence) { key = tl::make_unexpected(std::move(sentence)); });
    return [once, key = std::move(key)]() mutable { (*once)(std::move(key)); };
  });
  if (!started) (*once)(tl::make_unexpected(std::string(kKeyringBusy)));
}

namespace {
constexpr std::string_view kSavePrefix = "Could not save to the keyring: ";
}  // namespace

std::optional<std::string> secret_set_refusal(std::string_view name, std::string_view value) {
  const std::string_view key = trim_ws(value);
  if (key.empty()) return std::string("The key is empty.");
  const auto entry = credential_entry(name);
  if (!entry) return entry.error();
  if (utf16_units(key) > kMaxKeyUnits) {
    return std::string(kSavePrefix) +
           "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars";
  }
  // A key every request would refuse to send is not stored.
  if (!key_fits_header(key)) {
    return "The API key for " + provider_name(name) +
           " holds characters that cannot be sent in a request header, so it was not saved.";
  }
  return std::nullopt;
}

tl::expected<void, std::string> secret_set(CredentialStore& store, std::string_view name,
                                           std::string_view value) {
  if (auto refused = secret_set_refusal(name, value)) return tl::make_unexpected(std::move(*refused));
  const std::string_view key = trim_ws(value);
  const auto entry = credential_entry(name);
  static constexpr std::string_view kPrefix = kSavePrefix;
  auto written = store.write(entry->service, entry->account, entry->label, key);
  if (!written && written.error().kind == CredentialError::Kind::Absent) return tl::make_unexpected(std::string(kNoKeyring));
  if (!written && written.error().kind == CredentialError::Kind::TimedOut) {
    return tl::make_unexpected(std::string(kPrefix) + written.error().reason +
                               ". If it is locked, unlock it and save the key again.");
  }
  if (!written) {
    if (auto plain = plain_keyring_refusal(written.error().reason)) return tl::make_unexpected(std::string(kPrefix) + *plain);
    return tl::make_unexpected(std::string(kPrefix) + credential_error_text(written.error()));
  }
  return {};
}

tl::expected<bool, std::string> secret_has(CredentialStore& store, std::string_view name) {
  const auto entry = credential_entry(name);
  if (!entry) return tl::make_unexpected(entry.error());
  auto key = store.read(entry->service, entry->account);
  if (!key && key.error().kind == CredentialError::Kind::TimedOut) {
    return tl::make_unexpected("Zelto could not check for a saved key: " + key.error().reason + ".");
  }
  // Not "no key": the page says where the key would go that none can be kept.
  if (!key && key.error().kind == CredentialError::Kind::Absent) return tl::make_unexpected(std::string(kNoKeyring));
  return key && *key && !(*key)->empty();
}

tl::expected<void, std::string> secret_delete(CredentialStore& store, std::string_view name) {
  const auto entry = credential_entry(name);
  if (!entry) return tl::make_unexpected(entry.error());
  auto removed = store.remove(entry->service, entry->account);
  if (!removed && removed.error().kind == CredentialError::Kind::TimedOut) {
    return tl::make_unexpected("Could not remove the key from the keyring: " + removed.error().reason +
                               ". If it is locked, unlock it and try again.");
  }
  if (!removed) return tl::make_unexpected(credential_error_text(removed.error()));
  return {};
}

}  // namespace zelto
