#include "llm/keys.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace zelto {

namespace {

std::size_t utf16_units(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    units += next_scalar(text, i) >= 0x10000 ? 2 : 1;
  }
  return units;
}

}  // namespace

bool key_fits_header(std::string_view key) {
  for (unsigned char c : key) {
    if ((c < 0x20 && c != '\t') || c >= 0x7f) return false;
  }
  return true;
}

tl::expected<CredentialEntry, std::string> credential_entry(std::string_view name) {
  if (std::find(KEY_NAMES.begin(), KEY_NAMES.end(), name) == KEY_NAMES.end()) {
    return tl::make_unexpected("Unknown key \"" + echo_cut(name) + "\"");
  }
  return CredentialEntry{std::string(kKeyService), std::string(name),
                         "Zelto API key (" + std::string(name) + ")"};
}

std::string credential_error_text(const CredentialError& error) {
  switch (error.kind) {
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
  if (provider == "ollama") return std::optional<std::string>();
  auto key = read_api_key(store, provider);
  if (provider == "custom" || key) return key;
  return tl::make_unexpected("No API key saved for " + std::string(provider) +
                             ". Add one in Settings → AI connection.");
}

tl::expected<void, std::string> secret_set(CredentialStore& store, std::string_view name,
                                           std::string_view value) {
  const std::string_view key = trim_ws(value);
  if (key.empty()) return tl::make_unexpected(std::string("The key is empty."));
  const auto entry = credential_entry(name);
  if (!entry) return tl::make_unexpected(entry.error());
  static constexpr std::string_view kPrefix = "Could not save to the keyring: ";
  if (utf16_units(key) > kMaxKeyUnits) {
    return tl::make_unexpected(
        std::string(kPrefix) +
        "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
  }
  // A key every request would refuse to send is not stored.
  if (!key_fits_header(key)) {
    return tl::make_unexpected("The API key for " + std::string(name) +
                               " holds characters that cannot be sent in a request header, so "
                               "it was not saved.");
  }
  auto written = store.write(entry->service, entry->account, entry->label, key);
  if (!written && written.error().kind == CredentialError::Kind::TimedOut) {
    return tl::make_unexpected(std::string(kPrefix) + written.error().reason +
                               ". If it is locked, unlock it and save the key again.");
  }
  if (!written) return tl::make_unexpected(std::string(kPrefix) + credential_error_text(written.error()));
  return {};
}

tl::expected<bool, std::string> secret_has(CredentialStore& store, std::string_view name) {
  const auto entry = credential_entry(name);
  if (!entry) return tl::make_unexpected(entry.error());
  return read_api_key(store, name).has_value();
}

tl::expected<void, std::string> secret_delete(CredentialStore& store, std::string_view name) {
  const auto entry = credential_entry(name);
  if (!entry) return tl::make_unexpected(entry.error());
  auto removed = store.remove(entry->service, entry->account);
  if (!removed) return tl::make_unexpected(credential_error_text(removed.error()));
  return {};
}

}  // namespace zelto
