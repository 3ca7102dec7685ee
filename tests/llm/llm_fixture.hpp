// Shared set-up of the provider tests: a fake keyring and a fake provider
// server that stands in for every hosted provider.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "llm/fake_keys.hpp"
#include "llm/fake_provider.hpp"
#include "llm/llm.hpp"

namespace zelto::test {

// Keys used by the tests; none is ever printed by an assertion.
inline const std::string kAnthropicKey = "sk-ant-test-0001";
inline const std::string kGeminiKey = "gm-test-0002";
inline const std::string kOpenAiKey = "sk-oai-test-0003";
inline const std::string kOpenRouterKey = "sk-or-test-0004";
inline const std::string kCustomKey = "custom-test-0005";

class LlmProvider : public ::testing::Test {
 protected:
  LlmProvider() : keys(std::make_shared<FakeKeys>()) {
    ctx.keys = keys;
    ctx.hosts.anthropic = ctx.hosts.gemini = ctx.hosts.openai = ctx.hosts.openrouter =
        server.origin();
    ctx.limits.timeout = std::chrono::seconds(20);
  }

  void store_all_keys() {
    keys->put("anthropic", kAnthropicKey);
    keys->put("gemini", kGeminiKey);
    keys->put("openai", kOpenAiKey);
    keys->put("openrouter", kOpenRouterKey);
  }

  AiReq req(std::string provider, std::string model) const {
    AiReq r;
    r.provider = std::move(provider);
    r.model = std::move(model);
    r.system = "S";
    r.prompt = "P";
    if (r.provider == "ollama" || r.provider == "custom") r.base_url = server.origin() + "/v1";
    return r;
  }

  FakeProvider server;
  std::shared_ptr<FakeKeys> keys;
  LlmContext ctx;
};

// Compares a header that carries a key without printing either value.
inline void expect_key_header(const Recorded& r, std::string_view name, const std::string& want) {
  const auto got = r.header(name);
  EXPECT_TRUE(got && *got == want) << name << " does not carry the expected key";
}

}  // namespace zelto::test
