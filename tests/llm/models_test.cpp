// Model lists, and the pure rules of requests: the output limit and the base
// address of the OpenAI-compatible providers.
#include <gtest/gtest.h>

#include "llm/llm_fixture.hpp"

namespace zelto {
namespace {

using test::FakeAnswer;
using test::LlmProvider;
using test::Recorded;

TEST(LlmOutputLimit, ClampsOrDefaults) {
  const std::vector<std::pair<std::optional<std::uint32_t>, std::uint32_t>> cases = {
      {std::nullopt, 16000}, {0, 256}, {100, 256}, {256, 256}, {2000, 2000},
      {32000, 32000}, {50000, 32000}, {4294967295u, 32000}};
  for (const auto& [given, sent] : cases) EXPECT_EQ(output_limit(given), sent);
}

TEST(LlmProviderBaseUrl, ByProvider) {
  ProviderHosts hosts;
  struct Case {
    std::string provider;
    std::optional<std::string> base;
    std::string want;  // an address, or the failure text
  };
  const std::string enter = "Enter the server address (for example http://localhost:1234/v1).";
  const std::vector<Case> cases = {
      {"openai", "http://mine/v1", "https://api.openai.com/v1"},
      {"openrouter", std::nullopt, "https://openrouter.ai/api/v1"},
      {"ollama", std::nullopt, "http://localhost:11434/v1"},
      {"ollama", " \t", "http://localhost:11434/v1"},
      {"ollama", "http://box:11434/v1///", "http://box:11434/v1"},
      {"custom", " http://h/v1/ ", " http://h/v1/ "},  // only trailing "/" go; white space stays
      {"custom", "http://h/v1///", "http://h/v1"},
      {"custom", std::nullopt, enter},
      {"custom", "   ", enter},
      {"none", "http://h", "Unknown provider none."},
      {"Ollama", std::nullopt, "Unknown provider Ollama."},
  };
  for (const auto& c : cases) {
    auto got = provider_base_url(hosts, c.provider, c.base);
    EXPECT_EQ(got ? *got : got.error(), c.want) << c.provider;
  }
}

TEST(LlmHostsFromEnvironment, TestOriginReplacesEveryHostedProvider) {
  ::setenv(kTestOriginVariable, "http://127.0.0.1:9/", 1);
  const ProviderHosts hosts = hosts_from_environment();
  ::unsetenv(kTestOriginVariable);
  for (const auto& h : {hosts.anthropic, hosts.gemini, hosts.openai, hosts.openrouter}) {
    EXPECT_EQ(h, "http://127.0.0.1:9");
  }
  EXPECT_EQ(hosts_from_environment().anthropic, "https://api.anthropic.com");
}

TEST_F(LlmProvider, FetchesEachProvidersModelList) {
  store_all_keys();
  server.answer([](const Recorded& r) -> FakeAnswer {
    if (r.path() == "/v1beta/models") {
      return {200, R"({"models":[
        {"name":"models/gemini-b","supportedGenerationMethods":["generateContent","countTokens"]},
        {"name":"models/embedding","supportedGenerationMethods":["embedContent"]},
        {"name":"models/models/gemini-a"},
        {"supportedGenerationMethods":["generateContent"]},
        {"name":7}]})"};
    }
    if (r.path() == "/v1/models" && r.header("anthropic-version")) {
      return {200, R"({"data":[{"id":"claude-b"},{"id":"claude-a"},{"id":null},{"id":"claude-b"}]})"};
    }
    if (r.path().ends_with("/models")) {
      return {200, R"({"data":[{"id":"b"},{"id":"a"},{"id":"B"},{"id":"a"},{"name":"x"}]})"};
    }
    return {404, ""};
  });
  struct Case {
    std::string provider;
    std::optional<std::string> base;
    std::string target;
    std::vector<std::string> ids;
  };
  const std::string local = server.origin() + "/v1/";
  const std::vector<Case> cases = {
      {"gemini", {}, "/v1beta/models?pageSize=200", {"gemini-a", "gemini-b"}},
      {"anthropic", {}, "/v1/models?limit=100", {"claude-a", "claude-b"}},
      {"openai", local, "/v1/models", {"B", "a", "b"}},
      {"openrouter", {}, "/api/v1/models", {"B", "a", "b"}},
      {"ollama", local, "/v1/models", {"B", "a", "b"}},
      {"custom", local, "/v1/models", {"B", "a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider);
    auto ids = llm_models(ctx, c.provider, c.base);
    ASSERT_TRUE(ids.has_value()) << ids.error();
    EXPECT_EQ(*ids, c.ids);
    const Recorded sent = server.requests().back();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.target, c.target);
    EXPECT_TRUE(sent.body.empty());
    EXPECT_FALSE(sent.header("content-type"));
    EXPECT_FALSE(sent.header("x-title")) << "model lists never send X-Title";
  }
  const auto sent = server.requests();
  test::expect_key_header(sent[0], "x-goog-api-key", test::kGeminiKey);
  test::expect_key_header(sent[1], "x-api-key", test::kAnthropicKey);
  EXPECT_EQ(sent[1].header("anthropic-version"), "2023-06-01");
  test::expect_key_header(sent[2], "authorization", "Bearer " + test::kOpenAiKey);
  test::expect_key_header(sent[3], "authorization", "Bearer " + test::kOpenRouterKey);
  EXPECT_FALSE(sent[4].header("authorization"));
  EXPECT_FALSE(sent[5].header("authorization")) << "custom without a key sends none";
}

TEST_F(LlmProvider, ModelListWithoutAListIsEmpty) {
  store_all_keys();
  for (const std::string body : {R"({"object":"list"})", R"({"data":{"id":"x"}})", "<html>", ""}) {
    server.answer(200, body);
    for (const std::string provider : {"gemini", "anthropic", "openrouter"}) {
      auto ids = llm_models(ctx, provider, std::nullopt);
      ASSERT_TRUE(ids.has_value()) << ids.error();
      EXPECT_TRUE(ids->empty()) << provider << " " << body;
    }
  }
}

TEST_F(LlmProvider, ModelListFailures) {
  server.answer(200, R"({"data":[]})");
  struct Case {
    std::string provider;
    std::optional<std::string> base;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"none", {}, "Unknown provider none."},
      {"custom", {}, "Enter the server address (for example http://localhost:1234/v1)."},
      {"openai", {}, "No API key saved for OpenAI. Add one in Settings → Polish with your own AI."},
      {"gemini", {}, "No API key saved for Gemini. Add one in Settings → Polish with your own AI."},
      {"anthropic", {}, "No API key saved for Anthropic. Add one in Settings → Polish with your own AI."},
  };
  for (const auto& c : cases) {
    auto ids = llm_models(ctx, c.provider, c.base);
    ASSERT_FALSE(ids.has_value()) << c.provider;
    EXPECT_EQ(ids.error(), c.error);
  }
  EXPECT_TRUE(server.requests().empty());
  store_all_keys();
  server.answer(401, R"({"error":{"message":"bad key"}})");
  EXPECT_EQ(llm_models(ctx, "openrouter", std::nullopt).error(),
            "The key was rejected (401 Unauthorized). bad key");
}

}  // namespace
}  // namespace zelto
