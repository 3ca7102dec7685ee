// Provider keys: the key commands' rules and the key lookup of requests,
// against an in-memory keyring.
#include <gtest/gtest.h>

#include "llm/fake_keys.hpp"
#include "llm/keys.hpp"

namespace zelto {
namespace {

using test::FakeKeys;

TEST(LlmSecretSet, TrimsThenRefusesAnEmptyKeyBeforeAnUnknownName) {
  struct Case {
    std::string name, value, error;  // error empty: stored
    std::optional<std::string> stored;
  };
  const std::vector<Case> cases = {
      {"openai", "  sk-one\n", "", "sk-one"},
      {"custom", "\t k \u3000", "", "k"},
      // The empty test comes before the name is looked at.
      {"ollama", " \n ", "The key is empty.", std::nullopt},
      {"openai", "", "The key is empty.", std::nullopt},
      {"ollama", "k", "Unknown key \"ollama\"", std::nullopt},
      {"OpenAI", "k", "Unknown key \"OpenAI\"", std::nullopt},
  };
  for (const auto& c : cases) {
    FakeKeys keys;
    auto r = secret_set(keys, c.name, c.value);
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << c.name;
    } else {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_EQ(keys.get(c.name), c.stored) << c.name;
  }
}

TEST(LlmSecretSet, RefusesKeysLongerThan1280Utf16Units) {
  const std::string too_long_text =
      "Could not save to the keyring: Attribute 'password encoded as UTF-16' is longer than "
      "platform limit of 2560 chars";
  FakeKeys keys;
  EXPECT_TRUE(secret_set(keys, "openai", std::string(1280, 'k')).has_value());
  auto r = secret_set(keys, "openai", std::string(1281, 'x'));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), too_long_text);
  // A scalar beyond U+FFFF takes two UTF-16 units: 641 of them are too long
  // (640 would fit, but no request header could carry them).
  std::string astral;
  for (int i = 0; i < 640; ++i) astral += "\xF0\x9F\x94\x91";
  EXPECT_NE(secret_set(keys, "custom", astral).error(), too_long_text);
  EXPECT_EQ(secret_set(keys, "custom", astral + "\xF0\x9F\x94\x91").error(), too_long_text);
  // The refused writes left the earlier keys in place.
  EXPECT_EQ(keys.get("openai"), std::string(1280, 'k'));
  EXPECT_EQ(keys.get("custom"), std::nullopt);
}

// A key that no request could carry in its header is refused when it is
// saved, not at every later request; white space around it is trimmed first.
TEST(LlmSecretSet, RefusesKeysARequestHeaderCannotCarry) {
  struct Case {
    std::string value;
    bool stored;
  };
  const Case cases[] = {
      {"sk-ab\ncd", false},       {"sk-ab\rcd", false},          {"sk-ab\r\ncd", false},
      {std::string("sk-\0x", 5), false}, {"sk-\x7f", false},     {"sk-caf\xC3\xA9", false},
      {"\x01sk", false},          {"sk-ab\tcd", true},           {"\r\n sk-ab cd \r\n", true},
      {"sk-!#$%&'*+-.^_`|~", true},
  };
  for (const auto& c : cases) {
    FakeKeys keys;
    keys.put("custom", "earlier");
    auto r = secret_set(keys, "custom", c.value);
    EXPECT_EQ(r.has_value(), c.stored) << c.value;
    if (!c.stored) {
      EXPECT_EQ(r.error(),
                "The API key for your own server holds characters that cannot be sent in a request header, "
                "so it was not saved.");
      EXPECT_EQ(keys.get("custom"), "earlier") << c.value;
    }
  }
}

TEST(LlmSecretSet, StoreFailuresNameTheKeyring) {
  FakeKeys keys;
  keys.write_error = CredentialError{CredentialError::Kind::Refused, "permission denied"};
  EXPECT_EQ(secret_set(keys, "gemini", "k").error(),
            "Could not save to the keyring: Platform secure storage failure: permission denied");
  keys.write_error = CredentialError{CredentialError::Kind::Unreachable, "no bus"};
  EXPECT_EQ(secret_set(keys, "gemini", "k").error(),
            "Could not save to the keyring: Couldn't access platform secure storage: no bus");
  // A keyring that did not answer in time (locked, its prompt unanswered).
  keys.write_error = CredentialError{CredentialError::Kind::TimedOut,
                                     "the keyring did not answer within 60 seconds"};
  EXPECT_EQ(secret_set(keys, "gemini", "k").error(),
            "Could not save to the keyring: the keyring did not answer within 60 seconds. If it "
            "is locked, unlock it and save the key again.");
}

// What the keyring itself says when its own window was cancelled, or when a
// locked keyring dropped the session of an earlier call, is said plainly.
TEST(LlmSecretSet, KeyringRefusalsAreSaidPlainly) {
  struct Case {
    CredentialError::Kind kind;
    std::string reason;
    std::string said;
  };
  const std::string no_login =
      "Could not save to the keyring: it has no login keyring yet, or the window that asks for its new "
      "password was closed. Save the key again and choose a password when the keyring asks.";
  const std::string no_session =
      "Could not save to the keyring: it closed the connection Zelto had with it, as it does when it is "
      "locked. Unlock it, then save the key again.";
  const Case cases[] = {
      {CredentialError::Kind::Unreachable,
       "Object does not exist at path \u201c/org/freedesktop/secrets/collection/login\u201d", no_login},
      {CredentialError::Kind::Unreachable,
       "Object does not exist at path \"/org/freedesktop/secrets/collection/login\"", no_login},
      {CredentialError::Kind::Refused, "The session wrapping the secret does not exist", no_session},
      {CredentialError::Kind::Unreachable, "The session wrapping the secret does not exist", no_session},
  };
  for (const Case& c : cases) {
    FakeKeys keys;
    keys.write_error = CredentialError{c.kind, c.reason};
    const auto r = secret_set(keys, "anthropic", "sk-ant-1");
    ASSERT_FALSE(r.has_value()) << c.reason;
    EXPECT_EQ(r.error(), c.said) << c.reason;
    EXPECT_EQ(r.error().find("/org/freedesktop"), std::string::npos);
  }
}

TEST(LlmSecretHas, AnswersOnlyForKnownNames) {
  FakeKeys keys;
  keys.put("anthropic", "k");
  keys.put("gemini", "");  // an item with an empty secret counts as no key
  EXPECT_EQ(secret_has(keys, "anthropic"), true);
  EXPECT_EQ(secret_has(keys, "gemini"), false);
  EXPECT_EQ(secret_has(keys, "openai"), false);
  EXPECT_EQ(secret_has(keys, "ollama").error(), "Unknown key \"ollama\"");
  keys.read_error = CredentialError{CredentialError::Kind::Unreachable, "no bus"};
  EXPECT_EQ(secret_has(keys, "anthropic"), false);
}

TEST(LlmSecretDelete, MissingItemIsFineOtherFailuresAreReported) {
  FakeKeys keys;
  keys.put("openrouter", "k");
  EXPECT_TRUE(secret_delete(keys, "openrouter").has_value());
  EXPECT_EQ(keys.get("openrouter"), std::nullopt);
  EXPECT_TRUE(secret_delete(keys, "openrouter").has_value());  // never stored: still null
  EXPECT_EQ(secret_delete(keys, "none").error(), "Unknown key \"none\"");
  keys.remove_error = CredentialError{CredentialError::Kind::Refused, "denied"};
  EXPECT_EQ(secret_delete(keys, "openai").error(), "Platform secure storage failure: denied");
}

TEST(LlmApiKey, ByProvider) {
  FakeKeys keys;
  keys.put("anthropic", "ka");
  keys.put("gemini", "");
  EXPECT_EQ(llm_api_key(keys, "anthropic").value(), std::optional<std::string>("ka"));
  EXPECT_EQ(llm_api_key(keys, "custom").value(), std::optional<std::string>());
  EXPECT_EQ(llm_api_key(keys, "gemini").error(),
            "No API key saved for Gemini. Add one in Settings → Polish with your own AI.");
  EXPECT_EQ(llm_api_key(keys, "openai").error(),
            "No API key saved for OpenAI. Add one in Settings → Polish with your own AI.");
  const int before = keys.reads();
  EXPECT_EQ(llm_api_key(keys, "ollama").value(), std::optional<std::string>());
  EXPECT_EQ(keys.reads(), before) << "ollama never reads the keyring";
  // A keyring that cannot be read counts as no key.
  keys.read_error = CredentialError{CredentialError::Kind::Unreachable, "no bus"};
  EXPECT_EQ(llm_api_key(keys, "anthropic").error(),
            "No API key saved for Anthropic. Add one in Settings → Polish with your own AI.");
}

// A keyring that did not answer in time (locked, its prompt unanswered) is
// said so: neither "no key saved" nor "no key" for the key commands, and no
// request goes out without the key it may have.
TEST(LlmKeyring, TimeOutIsToldApartFromNoKey) {
  FakeKeys keys;
  keys.put("openai", "k");
  keys.put("custom", "k");
  const CredentialError silent{CredentialError::Kind::TimedOut, "the keyring did not answer within 60 seconds"};
  keys.read_error = silent;
  keys.remove_error = silent;
  EXPECT_EQ(secret_has(keys, "openai").error(),
            "Zelto could not check for a saved key: the keyring did not answer within 60 seconds.");
  for (const auto& [provider, name] : {std::pair<std::string, std::string>{"openai", "OpenAI"},
                                        {"anthropic", "Anthropic"},
                                        {"custom", "your own server"}}) {
    EXPECT_EQ(llm_api_key(keys, provider).error(),
              "Zelto could not read the API key for " + name +
                  ": the keyring did not answer within 60 seconds. If the keyring is locked, unlock it and try again.");
  }
  EXPECT_EQ(llm_api_key(keys, "ollama").value(), std::optional<std::string>()) << "ollama reads no key";
  EXPECT_EQ(secret_delete(keys, "openai").error(),
            "Could not remove the key from the keyring: the keyring did not answer within 60 seconds. If it is "
            "locked, unlock it and try again.");
}

// No keyring on the machine (no Secret Service on the session bus, or no
// bus): said in plain words, never taken for "no key saved".
TEST(LlmKeyring, NoKeyringIsSaidPlainly) {
  FakeKeys keys;
  keys.read_error = keys.write_error = keys.remove_error =
      CredentialError{CredentialError::Kind::Absent,
                      "The name org.freedesktop.secrets was not provided by any .service files"};
  const std::string plain = "No keyring is running on this computer, so Zelto cannot keep an API key.";
  const auto has = secret_has(keys, "openai");
  ASSERT_FALSE(has.has_value()) << "no keyring taken for no key saved";
  EXPECT_EQ(has.error(), plain);
  EXPECT_EQ(secret_set(keys, "openai", "sk-1").error(), plain);
  EXPECT_EQ(secret_delete(keys, "openai").error(), plain);
  EXPECT_EQ(llm_api_key(keys, "openai").error(),
            "No API key for OpenAI: no keyring is running on this computer, so Zelto cannot keep an API key.");
  EXPECT_EQ(llm_api_key(keys, "custom").value(), std::optional<std::string>()) << "a key it may go without";
  // A build without a keyring says the same.
  EXPECT_EQ(secret_has(*unavailable_credential_store(), "openai").error(), plain);
}

}  // namespace
}  // namespace zelto
