#include <gtest/gtest.h>


#include "activity/secret.hpp"
#include "context/temp_dir.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelto {
namespace {

TEST(LooksLikeSecret, Table) {
  struct Case {
    std::string text;
    bool secret;
  };
  const Case cases[] = {
      {"", false},
      {"-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----", true},
      {"-----begin openssh private key-----", true},
      {"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----", false},
      {"my secret recipe, step 1: flour", true},
      {"PASSWORD=hunter2", true},
      {"please reset your password tomorrow", false},
      {"a3f5c9e1b2d4f6a8c0e2b4d6f8a0c2e4b6d8f0a2", false},  // 40 lower-case hex
      {"A3f5C9e1B2d4F6a8C0e2B4d6F8a0C2e4B6d8F0a2", true},   // mixed case and digits
      {"sk-abcdefghijklmnop", false},                       // 19 bytes
      {"sk-abcdefghijklmnopq", true},                       // 20 bytes
      {"token = \"ghp_abcdefghijklmnopqrstu\"", true},
      {"(AKIAIOSFODNN7EXAMPLE)", true},
      {"key:AIzaSyA1234567890abcdefgh", true},
      {"github_pat_11ABCDEFG0123456789", true},
      {"xoxb-123456789012-abcdefgh", true},
      {"eyJhbGciOiJIUzI1NiJ9.payload", true},
      {"glpat-abcdefghij0123456789", true},
      {"hf_abcdefghijklmnopqrstuv", true},
      {"Abcdefghij0123456789abcdefghij.ABCDEF0123456789", false},  // '.' is not split
      {"id:Abc0123456789abcdefghijABCDEFGHIJKL", true},  // ':' splits words
      {"https://example.com/Abc0123456789abcdefghijABCDEFGHIJKL", false},  // '/' and '.' do not
      {"a perfectly ordinary sentence about nothing in particular", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_secret(c.text), c.secret) << c.text;
}

// Every published start of a credential in the page's list
// (briefWords.json's "tokenPrefixes") hides its example, in any case, also
// one too short to have the shape of a random token.
TEST(LooksLikeSecret, EveryPublishedStart) {
  const Json examples = Json::parse(test::read_file(std::string(ZELTO_FIXTURE_DIR) + "/token-examples.json")).at("examples");
  ASSERT_FALSE(examples.empty());
  for (const auto& [start, token] : examples.items()) {
    const std::string t = token.get<std::string>();
    EXPECT_TRUE(looks_like_secret("copied " + t)) << start;
    EXPECT_TRUE(looks_like_secret(to_lower(t))) << start;
  }
}

}  // namespace
}  // namespace zelto
