#include "llm/providers.hpp"

#include <array>

namespace zelto {

namespace {

constexpr std::array<Provider, 6> kProviders = {{
    {.id = "anthropic",
     .wire = Wire::AnthropicMessages,
     .key = KeyUse::Required,
     .host = &ProviderHosts::anthropic,
     .key_header = "x-api-key",
     .header_name = "anthropic-version",
     .header_value = "2023-06-01",
     .output_field = "max_tokens",
     .models_path = "/v1/models?limit=100"},
    {.id = "openai",
     .wire = Wire::OpenAiChat,
     .key = KeyUse::Required,
     .host = &ProviderHosts::openai,
     .base_path = "/v1",
     .key_header = "Authorization",
     .key_prefix = "Bearer ",
     .output_field = "max_completion_tokens",
     .models_path = "/models"},
    {.id = "gemini",
     .wire = Wire::GeminiGenerate,
     .key = KeyUse::Required,
     .host = &ProviderHosts::gemini,
     .key_header = "x-goog-api-key",
     .output_field = "maxOutputTokens",
     .models_path = "/v1beta/models?pageSize=200"},
    {.id = "openrouter",
     .wire = Wire::OpenAiChat,
     .key = KeyUse::Required,
     .host = &ProviderHosts::openrouter,
     .base_path = "/api/v1",
     .key_header = "Authorization",
     .key_prefix = "Bearer ",
     .completion_header_name = "X-Title",
     .completion_header_value = "Zelto",
     .output_field = "max_tokens",
     .models_path = "/models"},
    {.id = "ollama",
     .wire = Wire::OpenAiChat,
     .key = KeyUse::Never,
     .host = nullptr,
     .default_base = "http://localhost:11434/v1",
     .output_field = "max_tokens",
     .models_path = "/models"},
    {.id = "custom",
     .wire = Wire::OpenAiChat,
     .key = KeyUse::Optional,
     .host = nullptr,
     .key_header = "Authorization",
     .key_prefix = "Bearer ",
     .output_field = "max_tokens",
     .models_path = "/models"},
}};

}  // namespace

std::span<const Provider> providers() { return kProviders; }

const Provider* find_provider(std::string_view id) {
  for (const auto& p : kProviders) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

std::vector<std::string_view> key_names() {
  std::vector<std::string_view> names;
  for (const auto& p : kProviders) {
    if (p.key != KeyUse::Never) names.push_back(p.id);
  }
  return names;
}

}  // namespace zelto
