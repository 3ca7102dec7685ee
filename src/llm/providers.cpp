#include "llm/providers.hpp"

#include <deque>
#include <optional>

#include "llm/providers_data.hpp"
#include "util/json.hpp"

namespace zelto {

namespace {

// The table is web/src/lib/providers.json, the page's own, compiled in and
// read once; its texts live as long as the program.
struct Table {
  std::deque<std::string> texts;
  std::vector<Provider> rows;

  std::string_view text(const Json& row, const char* key) {
    const Json* v = row.contains(key) ? &row[key] : nullptr;
    if (!v || !v->is_string()) return {};
    return texts.emplace_back(v->get<std::string>());
  }
  std::string_view text(const Json& row, const char* key, std::size_t at) {
    const Json* v = row.contains(key) ? &row[key] : nullptr;
    if (!v || !v->is_array() || v->size() <= at || !(*v)[at].is_string()) return {};
    return texts.emplace_back((*v)[at].get<std::string>());
  }
};

std::optional<Wire> wire_named(std::string_view name) {
  if (name == "anthropic-messages") return Wire::AnthropicMessages;
  if (name == "gemini-generate") return Wire::GeminiGenerate;
  if (name == "openai-chat") return Wire::OpenAiChat;
  return std::nullopt;
}

std::optional<KeyUse> key_use_named(std::string_view name) {
  if (name == "required") return KeyUse::Required;
  if (name == "optional") return KeyUse::Optional;
  if (name == "never") return KeyUse::Never;
  return std::nullopt;
}

// The host a row names: a member of ProviderHosts, or null for none.
std::optional<std::string ProviderHosts::*> host_named(const Json& host) {
  if (host.is_null()) return nullptr;
  if (!host.is_string()) return std::nullopt;
  const std::string name = host.get<std::string>();
  if (name == "anthropic") return &ProviderHosts::anthropic;
  if (name == "gemini") return &ProviderHosts::gemini;
  if (name == "openai") return &ProviderHosts::openai;
  if (name == "openrouter") return &ProviderHosts::openrouter;
  return std::nullopt;
}

// A row that names a wire format, key use or host the back end does not know
// is left out (the providers' test holds the rows to the file).
void read_rows(Table& t) {
  const Json j = Json::parse(kProvidersJson, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return;
  for (const Json& row : j.value("providers", Json::array())) {
    if (!row.is_object()) continue;
    const auto wire = wire_named(row.value("wire", std::string()));
    const auto key = key_use_named(row.value("key", std::string()));
    const auto host = host_named(row.value("host", Json()));
    if (!wire || !key || !host) continue;
    Provider p{};
    p.id = t.text(row, "id");
    p.name = t.text(row, "name");
    p.wire = *wire;
    p.key = *key;
    p.host = *host;
    p.base_path = t.text(row, "basePath");
    p.default_base = t.text(row, "defaultBase");
    p.key_header = t.text(row, "keyHeader");
    p.key_prefix = t.text(row, "keyPrefix");
    p.header_name = t.text(row, "header", 0);
    p.header_value = t.text(row, "header", 1);
    p.completion_header_name = t.text(row, "completionHeader", 0);
    p.completion_header_value = t.text(row, "completionHeader", 1);
    p.output_field = t.text(row, "outputField");
    p.models_path = t.text(row, "modelsPath");
    t.rows.push_back(p);
  }
}

// Made once and kept for the program's life: the rows point into its texts.
const Table& table() {
  static const Table* const t = [] {
    auto* made = new Table;
    read_rows(*made);
    return made;
  }();
  return *t;
}

}  // namespace

std::span<const Provider> providers() { return table().rows; }

const Provider* find_provider(std::string_view id) {
  for (const auto& p : providers()) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

std::vector<std::string_view> key_names() {
  std::vector<std::string_view> names;
  for (const auto& p : providers()) {
    if (p.key != KeyUse::Never) names.push_back(p.id);
  }
  return names;
}

}  // namespace zelto
