#include "sessions/readers/agent_source.hpp"

#include <array>

#include "sessions/readers/aider.hpp"
#include "sessions/readers/chat_export.hpp"
#include "sessions/readers/cline.hpp"
#include "sessions/readers/continue_session.hpp"
#include "sessions/readers/copilot.hpp"
#include "sessions/readers/databases.hpp"
#include "sessions/readers/file_text.hpp"
#include "sessions/readers/gemini_chat.hpp"

namespace zelto {

namespace {

using Loaded = tl::expected<ParsedSession, std::string>;

// Reads the whole file (invalid UTF-8 replaced) and hands its text to `read`.
template <class F>
Loaded with_text(const std::string& path, F&& read) {
  auto text = read_file_text(path, kMaxWholeFileBytes);
  if (!text) return tl::make_unexpected(text.error());
  return read(std::string_view(text->data(), text->size()));
}

Loaded load_gemini(const std::string& path) {
  return with_text(path, [](std::string_view t) { return read_gemini_chat(t); });
}
Loaded load_continue(const std::string& path) {
  return with_text(path, [](std::string_view t) { return read_continue_session(t); });
}
Loaded load_cline(const std::string& path) {
  return with_text(path, [&](std::string_view t) { return read_cline_task(t, path); });
}
Loaded load_custom(const std::string& path) {
  return with_text(path, [&](std::string_view t) { return read_chat_export(t, path); });
}
// A database source's path is its session id, "database path#record key".
Loaded load_cursor(const std::string& id) { return read_database_session("cursor", id); }
Loaded load_opencode(const std::string& id) { return read_database_session("opencode", id); }

struct AgentReader {
  std::string_view source;
  Loaded (*load)(const std::string& path);
};

constexpr std::array<AgentReader, 11> kReaders = {{
    {"opencode", load_opencode},
    {"cursor", load_cursor},
    {"copilot", read_copilot_chat_file},
    {"gemini-cli", load_gemini},
    {"qwen-code", load_gemini},
    {"cline", load_cline},
    {"roo-code", load_cline},
    {"kilo-code", load_cline},
    {"continue", load_continue},
    {"aider", read_aider_file},
    {"custom", load_custom},
}};

const AgentReader* reader_of(std::string_view source) {
  for (const auto& r : kReaders) {
    if (r.source == source) return &r;
  }
  return nullptr;
}

}  // namespace

bool is_agent_source(std::string_view source) { return reader_of(source) != nullptr; }

tl::expected<ParsedSession, std::string> read_agent_session(std::string_view source,
                                                            const std::string& path) {
  const AgentReader* r = reader_of(source);
  if (!r) {
    return tl::make_unexpected("Zelto has no reader for the source \"" + std::string(source) + "\".");
  }
  return r->load(path);
}

}  // namespace zelto
