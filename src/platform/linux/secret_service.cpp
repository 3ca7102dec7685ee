// CredentialStore on the freedesktop Secret Service, through libsecret's
// synchronous calls (each runs its own private main context, so they may be
// called from the main loop's thread and from workers alike).
#include <libsecret/secret.h>

#include "platform/credential_store.hpp"

namespace zelto {

namespace {

const SecretSchema* key_schema() {
  static const SecretSchema schema = {
      "com.zelto.app",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Sorts a libsecret/GIO failure into the two classes the caller reports:
// the service (or the bus in front of it) cannot be reached, or it refused.
CredentialError classify(GError* error) {
  CredentialError out;
  out.reason = (error && error->message) ? error->message : "unknown error";
  if (!error) return out;
  const bool unreachable =
      error->domain == G_DBUS_ERROR ||
      (error->domain == G_IO_ERROR && error->code != G_IO_ERROR_CANCELLED) ||
      (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED);
  out.kind = unreachable ? CredentialError::Kind::Unreachable : CredentialError::Kind::Refused;
  return out;
}

struct ErrorGuard {
  GError* error = nullptr;
  ~ErrorGuard() {
    if (error) g_error_free(error);
  }
};

class SecretServiceStore final : public CredentialStore {
 public:
  CredentialResult<std::optional<std::string>> read(std::string_view service,
                                                    std::string_view account) override {
    const std::string s(service), a(account);
    ErrorGuard e;
    SecretValue* value = secret_password_lookup_binary_sync(key_schema(), nullptr, &e.error,
                                                            "service", s.c_str(), "account",
                                                            a.c_str(), nullptr);
    if (e.error) {
      if (value) secret_value_unref(value);
      return tl::make_unexpected(classify(e.error));
    }
    if (!value) return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string secret(bytes ? bytes : "", bytes ? length : 0);
    secret_value_unref(value);
    return std::optional<std::string>(std::move(secret));
  }

  CredentialResult<void> write(std::string_view service, std::string_view account,
                               std::string_view label, std::string_view secret) override {
    const std::string s(service), a(account), l(label);
    // The binary form keeps the whole value, also bytes a C string would cut.
    SecretValue* value =
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    ErrorGuard e;
    const gboolean ok = secret_password_store_binary_sync(
        key_schema(), SECRET_COLLECTION_DEFAULT, l.c_str(), value, nullptr, &e.error, "service",
        s.c_str(), "account", a.c_str(), nullptr);
    secret_value_unref(value);
    if (!ok || e.error) return tl::make_unexpected(classify(e.error));
    return {};
  }

  CredentialResult<bool> remove(std::string_view service, std::string_view account) override {
    const std::string s(service), a(account);
    ErrorGuard e;
    const gboolean removed = secret_password_clear_sync(key_schema(), nullptr, &e.error, "service",
                                                        s.c_str(), "account", a.c_str(), nullptr);
    if (e.error) return tl::make_unexpected(classify(e.error));
    return removed != FALSE;
  }
};

}  // namespace

std::shared_ptr<CredentialStore> secret_service_store() {
  static const std::shared_ptr<CredentialStore> store = std::make_shared<SecretServiceStore>();
  return store;
}

}  // namespace zelto
