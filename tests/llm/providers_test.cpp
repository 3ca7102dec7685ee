// The provider table: every provider once, the key names it gives, and the
// hosted providers the test origin replaces.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "llm/llm.hpp"
#include "llm/providers.hpp"

namespace zelto {
namespace {

TEST(LlmProviders, EachProviderOnceFoundByItsExactId) {
  std::set<std::string_view> ids;
  for (const auto& p : providers()) {
    EXPECT_TRUE(ids.insert(p.id).second) << p.id;
    EXPECT_EQ(find_provider(p.id), &p);
    // A key is sent in a header of its own.
    EXPECT_EQ(p.key == KeyUse::Never, p.key_header.empty()) << p.id;
    // A provider lives on a host of its own or at an address the user gives.
    if (!p.host) {
      EXPECT_EQ(p.wire, Wire::OpenAiChat) << p.id;
    }
  }
  EXPECT_EQ(ids, (std::set<std::string_view>{"anthropic", "openai", "gemini", "openrouter", "ollama", "custom"}));
  EXPECT_EQ(find_provider("Ollama"), nullptr);
  EXPECT_EQ(find_provider(""), nullptr);
}

TEST(LlmProviders, KeyNamesAreTheProvidersThatTakeAKey) {
  EXPECT_EQ(key_names(), (std::vector<std::string_view>{"anthropic", "openai", "gemini", "openrouter", "custom"}));
}

}  // namespace
}  // namespace zelto
