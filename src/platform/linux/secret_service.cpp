// CredentialStore on the freedesktop Secret Service, through libsecret's
// synchronous calls (each runs its own private main context, so they may be
// called from the main loop's thread and from workers alike). Every call has
// a time limit, so a locked keyring whose prompt nobody answers never holds
// the caller for good. libsecret is loaded on the first call: a run that
// never touches a key (most runs of zelto-host) starts without it and the
// GLib libraries under it.
#include <libsecret/secret.h>
#include <pthread.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/credential_store.hpp"
#include "util/shared_library.hpp"

namespace zelto {

namespace {

// The libsecret and GLib functions used here, with their own signatures.
struct SecretApi {
  decltype(&::secret_password_lookup_binary_sync) lookup;
  decltype(&::secret_password_store_binary_sync) store;
  decltype(&::secret_password_clear_sync) clear;
  decltype(&::secret_value_new) value_new;
  decltype(&::secret_value_get) value_get;
  decltype(&::secret_value_unref) value_unref;
  decltype(&::secret_error_get_quark) secret_error;
  decltype(&::g_dbus_error_quark) dbus_error;
  decltype(&::g_io_error_quark) io_error;
  decltype(&::g_cancellable_new) cancellable_new;
  decltype(&::g_cancellable_cancel) cancellable_cancel;
  decltype(&::g_object_unref) object_unref;
  decltype(&::g_error_free) error_free;
};

constexpr const char* kSecretLibrary = "libsecret-1.so.0";

using LoadedSecret = LoadedFunctions<SecretApi>;

LoadedSecret load_secret() {
  LoadedSecret out;
  // Never unloaded: a call cancelled during a prompt may still run.
  SharedLibrary lib = SharedLibrary::open(kSecretLibrary);
  SecretApi& a = out.api;
  // The GLib functions are found through libsecret, which brings GLib in.
  const bool found = lib.bind("secret_password_lookup_binary_sync", a.lookup) &&
                     lib.bind("secret_password_store_binary_sync", a.store) && lib.bind("secret_password_clear_sync", a.clear) &&
                     lib.bind("secret_value_new", a.value_new) && lib.bind("secret_value_get", a.value_get) &&
                     lib.bind("secret_value_unref", a.value_unref) && lib.bind("secret_error_get_quark", a.secret_error) &&
                     lib.bind("g_dbus_error_quark", a.dbus_error) && lib.bind("g_io_error_quark", a.io_error) &&
                     lib.bind("g_cancellable_new", a.cancellable_new) && lib.bind("g_cancellable_cancel", a.cancellable_cancel) &&
                     lib.bind("g_object_unref", a.object_unref) && lib.bind("g_error_free", a.error_free);
  if (!found) out.failure = lib.failure();
  return out;
}

// libsecret, loaded once for the process (any thread).
const LoadedSecret& loaded_secret() {
  static const LoadedSecret once = load_secret();
  return once;
}

// Only reached once within_limit has found libsecret loaded.
const SecretApi& secret_lib() { return loaded_secret().api; }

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
  // No keyring on this computer: nothing owns the Secret Service's name and
  // no service file can start one, or there is no session bus at all.
  const bool absent =
      (error->domain == secret_lib().dbus_error() &&
       (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER)) ||
      (error->domain == secret_lib().io_error() &&
       (error->code == G_IO_ERROR_NOT_FOUND || error->code == G_IO_ERROR_CONNECTION_REFUSED));
  if (absent) {
    out.kind = CredentialError::Kind::Absent;
    return out;
  }
  // A service that owns the name but never answers: D-Bus gave up waiting.
  if (error->domain == secret_lib().io_error() && error->code == G_IO_ERROR_TIMED_OUT) {
    out.kind = CredentialError::Kind::TimedOut;
    out.reason = "the keyring did not answer";
    return out;
  }
  const bool unreachable =
      error->domain == secret_lib().dbus_error() ||
      (error->domain == secret_lib().io_error() && error->code != G_IO_ERROR_CANCELLED) ||
      (error->domain == secret_lib().secret_error() && error->code == SECRET_ERROR_IS_LOCKED);
  out.kind = unreachable ? CredentialError::Kind::Unreachable : CredentialError::Kind::Refused;
  return out;
}

CredentialError timed_out(std::chrono::milliseconds limit) {
  CredentialError out;
  out.kind = CredentialError::Kind::TimedOut;
  const auto ms = limit.count();
  out.reason = "the keyring did not answer within " +
               (ms == 1000       ? std::string("1 second")
       : ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds"
                        : std::to_string(ms) + " ms");
  return out;
}

// Runs one libsecret call on a thread of its own and waits for it at most
// `limit`. A keyring that waits for its password (an unlock prompt nobody
// answers) then costs the caller no more than the limit: the call is
// cancelled, which dismisses the prompt, and left to end on its own thread
// (libsecret does not always return from a call cancelled during a prompt).
// The call gets only values it owns.
template <class T>
CredentialResult<T> within_limit(std::chrono::milliseconds limit,
                                 std::function<CredentialResult<T>(GCancellable*)> call) {
  if (!loaded_secret().ok()) {
    CredentialError unloaded;
    unloaded.kind = CredentialError::Kind::Unreachable;
    unloaded.reason = loaded_secret().failure;
    return tl::make_unexpected(std::move(unloaded));
  }
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<CredentialResult<T>> result;
    bool given_up = false;  // counted as left running until the call returns
    GCancellable* cancellable = secret_lib().cancellable_new();
    ~Shared() { secret_lib().object_unref(cancellable); }
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, call = std::move(call)] {
    ::pthread_setname_np(::pthread_self(), kKeyringThreadName);
    CredentialResult<T> r = call(shared->cancellable);
    // Done with the keyring before the caller, or the count of calls left
    // running, hears of it.
    ::pthread_setname_np(::pthread_self(), kKeyringThreadEnding);
    {
      std::lock_guard<std::mutex> lock(shared->mu);
      shared->result.emplace(std::move(r));
      if (shared->given_up) count_call_left_running(false);
    }
    shared->cv.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(shared->mu);
  if (!shared->cv.wait_for(lock, limit, [&] { return shared->result.has_value(); })) {
    // The thread goes on until libsecret returns: it counts until then.
    shared->given_up = true;
    count_call_left_running(true);
    lock.unlock();
    secret_lib().cancellable_cancel(shared->cancellable);
    return tl::make_unexpected(timed_out(limit));
  }
  return std::move(*shared->result);
}

struct ErrorGuard {
  GError* error = nullptr;
  ~ErrorGuard() {
    if (error) secret_lib().error_free(error);
  }
};

class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(std::chrono::milliseconds limit) : limit_(limit) {}

  CredentialResult<std::optional<std::string>> read(std::string_view service,
                                                    std::string_view account) override {
    return within_limit<std::optional<std::string>>(
        limit_, [s = std::string(service), a = std::string(account)](
                    GCancellable* cancellable) -> CredentialResult<std::optional<std::string>> {
          ErrorGuard e;
          SecretValue* value = secret_lib().lookup(
              key_schema(), cancellable, &e.error, "service", s.c_str(), "account", a.c_str(),
              nullptr);
          if (e.error) {
            if (value) secret_lib().value_unref(value);
            return tl::make_unexpected(classify(e.error));
          }
          if (!value) return std::optional<std::string>();
          gsize length = 0;
          const gchar* bytes = secret_lib().value_get(value, &length);
          std::string secret(bytes ? bytes : "", bytes ? length : 0);
          secret_lib().value_unref(value);
          return std::optional<std::string>(std::move(secret));
        });
  }

  CredentialResult<void> write(std::string_view service, std::string_view account,
                               std::string_view label, std::string_view secret) override {
    return within_limit<void>(
        limit_, [s = std::string(service), a = std::string(account), l = std::string(label),
                 v = std::string(secret)](GCancellable* cancellable) -> CredentialResult<void> {
          // The binary form keeps the whole value, also bytes a C string would cut.
          SecretValue* value =
              secret_lib().value_new(v.data(), static_cast<gssize>(v.size()), "text/plain");
          ErrorGuard e;
          const gboolean ok = secret_lib().store(
              key_schema(), SECRET_COLLECTION_DEFAULT, l.c_str(), value, cancellable, &e.error,
              "service", s.c_str(), "account", a.c_str(), nullptr);
          secret_lib().value_unref(value);
          if (!ok || e.error) return tl::make_unexpected(classify(e.error));
          return {};
        });
  }

  CredentialResult<bool> remove(std::string_view service, std::string_view account) override {
    return within_limit<bool>(
        limit_, [s = std::string(service), a = std::string(account)](
                    GCancellable* cancellable) -> CredentialResult<bool> {
          ErrorGuard e;
          const gboolean removed = secret_lib().clear(
              key_schema(), cancellable, &e.error, "service", s.c_str(), "account", a.c_str(),
              nullptr);
          if (e.error) return tl::make_unexpected(classify(e.error));
          return removed != FALSE;
        });
  }

 private:
  std::chrono::milliseconds limit_;
};

}  // namespace

std::shared_ptr<CredentialStore> secret_service_store() {
  static const std::shared_ptr<CredentialStore> store =
      std::make_shared<SecretServiceStore>(kKeyringTimeLimit);
  return store;
}

std::shared_ptr<CredentialStore> secret_service_store(std::chrono::milliseconds limit) {
  return std::make_shared<SecretServiceStore>(limit);
}

}  // namespace zelto
