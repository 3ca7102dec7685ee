// Completions, model lists and the connection test for the AI providers of
// the provider table (providers.hpp), in its three request formats:
// Anthropic Messages, Gemini generate-content and OpenAI-compatible chat
// completions.
#pragma once

#include <tl/expected.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "llm/http.hpp"
#include "llm/providers.hpp"
#include "platform/credential_store.hpp"
#include "util/json.hpp"

namespace zelto {

// One completion request: the finished system text and prompt for one model.
struct AiReq {
  std::string provider;
  std::string model;
  std::optional<std::string> base_url;  // read for ollama and custom only
  std::string system;
  std::string prompt;
  std::optional<std::uint32_t> max_tokens;
};

struct CompletionReply {
  std::string text;
  std::string model;  // the request's model, exactly as it came in
};

Json completion_json(const CompletionReply& reply);

// For tests only: an origin such as http://127.0.0.1:8080 that stands in for
// all four hosted providers (their paths stay as they are). Only zelto-host
// and the tests read it; the panel program always uses the real hosts.
inline constexpr const char* kTestOriginVariable = "ZELTO_AI_TEST_ORIGIN";

// The hosts, with the test origin applied when the variable is set.
ProviderHosts hosts_from_environment();

struct LlmContext {
  std::shared_ptr<CredentialStore> keys;
  ProviderHosts hosts;
  HttpLimits limits;
};

// The output limit: 16000 when not given, else kept within 256..32000.
std::uint32_t output_limit(std::optional<std::uint32_t> max_tokens);

// The base address of an OpenAI-compatible provider, without trailing "/".
tl::expected<std::string, std::string> provider_base_url(const ProviderHosts& hosts,
                                                         std::string_view provider,
                                                         const std::optional<std::string>& base_url);

// The AI calls come in two forms. The asynchronous one returns at once: the
// key is read on a keyring thread (run_keyring_call), the network wait holds
// no thread (llm_send_async), and `done` is called exactly once, on the
// transfer thread, on the keyring thread or, for a failure found before the
// key is read, on the caller's. The plain form waits for that answer.
using CompletionDone = std::function<void(tl::expected<CompletionReply, std::string>)>;
using ModelsDone = std::function<void(tl::expected<std::vector<std::string>, std::string>)>;
using TestDone = std::function<void(tl::expected<std::string, std::string>)>;

void llm_complete_async(const LlmContext& ctx, const AiReq& req, CompletionDone done);
tl::expected<CompletionReply, std::string> llm_complete(const LlmContext& ctx, const AiReq& req);

// The provider's model ids, sorted by bytes, each once.
void llm_models_async(const LlmContext& ctx, std::string_view provider,
                      const std::optional<std::string>& base_url, ModelsDone done);
tl::expected<std::vector<std::string>, std::string> llm_models(
    const LlmContext& ctx, std::string_view provider, const std::optional<std::string>& base_url);

// A tiny fixed completion; the start of the answer (at most 60 characters).
void llm_test_async(const LlmContext& ctx, std::string_view provider, std::string_view model,
                    const std::optional<std::string>& base_url, TestDone done);
tl::expected<std::string, std::string> llm_test(const LlmContext& ctx, std::string_view provider,
                                                std::string_view model,
                                                const std::optional<std::string>& base_url);

inline constexpr std::string_view kChooseModel = "Choose a model in Settings → Polish with your own AI.";

}  // namespace zelto
