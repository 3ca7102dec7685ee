// The AI providers, each described once: its wire format, where it lives,
// whether it takes a key and how the key is sent, and what its requests
// carry besides. The requests, the model lists, the key names and the test
// origin all read this table.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelto {

// Where the hosted providers live (scheme, host and port; the paths are fixed).
struct ProviderHosts {
  std::string anthropic = "https://api.anthropic.com";
  std::string gemini = "https://generativelanguage.googleapis.com";
  std::string openai = "https://api.openai.com";
  std::string openrouter = "https://openrouter.ai";
};

// The three request formats.
enum class Wire { AnthropicMessages, GeminiGenerate, OpenAiChat };

// Whether a request needs the provider's key from the keyring.
enum class KeyUse { Never, Optional, Required };

struct Provider {
  std::string_view id;  // as the page names it, and the key's name in the keyring
  std::string_view name;  // as the back end's sentences name it ("Anthropic")
  Wire wire;
  KeyUse key;
  // A hosted provider's host; null for one at an address the user gives.
  std::string ProviderHosts::*host;
  // The OpenAI-compatible API's base on the host ("/v1"), or the address
  // used when the user gives none (empty: one must be given).
  std::string_view base_path;
  std::string_view default_base;
  // The header that carries the key, and what precedes the key in it.
  std::string_view key_header;
  std::string_view key_prefix;
  // A header every request of the provider carries besides, and one only
  // its completions carry (none when the name is empty).
  std::string_view header_name;
  std::string_view header_value;
  std::string_view completion_header_name;
  std::string_view completion_header_value;
  // The request field of the output limit (OpenAI-compatible providers).
  std::string_view output_field;
  // The model list's path: on the host, or after the base address.
  std::string_view models_path;
};

// Every provider, in the order the settings list them.
std::span<const Provider> providers();

// The provider of that id (matched exactly), or null.
const Provider* find_provider(std::string_view id);

// The names under which keys are kept: the providers that take a key.
std::vector<std::string_view> key_names();

}  // namespace zelto
