// The provider table: every provider once, the key names it gives, and the
// hosted providers the test origin replaces.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "llm/llm.hpp"
#include "llm/providers.hpp"
#include "util/json.hpp"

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

// The table is the page's file (web/src/lib/providers.json), read whole: every
// row there is a provider here with each of its fields, in the same order, so
// the page and the requests cannot tell of different providers.
TEST(LlmProviders, TheTableIsThePagesFile) {
  std::ifstream in(ZELTO_PROVIDERS_JSON);
  std::stringstream ss;
  ss << in.rdbuf();
  const Json rows = Json::parse(ss.str()).at("providers");
  const auto text = [](const Json& row, const char* key) { return row.value(key, std::string()); };
  const auto pair = [](const Json& row, const char* key, std::size_t at) {
    return row.contains(key) ? row[key].at(at).get<std::string>() : std::string();
  };
  const auto wire = [](Wire w) {
    return w == Wire::AnthropicMessages ? "anthropic-messages" : w == Wire::GeminiGenerate ? "gemini-generate" : "openai-chat";
  };
  const auto key = [](KeyUse k) { return k == KeyUse::Required ? "required" : k == KeyUse::Optional ? "optional" : "never"; };
  const ProviderHosts hosts;
  ASSERT_EQ(providers().size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Json& row = rows[i];
    const Provider& p = providers()[i];
    EXPECT_EQ(p.id, text(row, "id"));
    EXPECT_EQ(p.name, text(row, "name")) << p.id;
    EXPECT_FALSE(p.name.empty()) << p.id;
    EXPECT_EQ(wire(p.wire), text(row, "wire")) << p.id;
    EXPECT_EQ(key(p.key), text(row, "key")) << p.id;
    EXPECT_EQ(p.host == nullptr, row.at("host").is_null()) << p.id;
    if (p.host) {
      const std::string name = row.at("host").get<std::string>();
      EXPECT_EQ(&(hosts.*(p.host)), name == "anthropic" ? &hosts.anthropic
                                   : name == "gemini"  ? &hosts.gemini
                                   : name == "openai"  ? &hosts.openai
                                                       : &hosts.openrouter)
          << p.id;
    }
    EXPECT_EQ(p.base_path, text(row, "basePath")) << p.id;
    EXPECT_EQ(p.default_base, text(row, "defaultBase")) << p.id;
    EXPECT_EQ(p.key_header, text(row, "keyHeader")) << p.id;
    EXPECT_EQ(p.key_prefix, text(row, "keyPrefix")) << p.id;
    EXPECT_EQ(p.header_name, pair(row, "header", 0)) << p.id;
    EXPECT_EQ(p.header_value, pair(row, "header", 1)) << p.id;
    EXPECT_EQ(p.completion_header_name, pair(row, "completionHeader", 0)) << p.id;
    EXPECT_EQ(p.completion_header_value, pair(row, "completionHeader", 1)) << p.id;
    EXPECT_EQ(p.output_field, text(row, "outputField")) << p.id;
    EXPECT_EQ(p.models_path, text(row, "modelsPath")) << p.id;
  }
}

}  // namespace
}  // namespace zelto
