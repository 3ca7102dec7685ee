#include "platform/credential_store.hpp"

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
  static CredentialError none() {
    return {CredentialError::Kind::Unreachable, "this build of Zelto has no keyring"};
  }
};

}  // namespace

std::shared_ptr<CredentialStore> unavailable_credential_store() {
  static const std::shared_ptr<CredentialStore> store = std::make_shared<UnavailableStore>();
  return store;
}

}  // namespace zelto
