/*
 * Chooses a reader for one stored session by its source name, and turns a parsed session into
 * JSON. Database sources, other agent sources, Antigravity and the two line-read sources (Codex,
 * Claude Code) each take their own path. Failures come back as an error sentence. The JSON helpers
 * build one object per event, artifact or usage sample, in stored order. parsed_session_json puts
 * summary, events, artifacts, usage samples and prompt times under fixed keys.
 */
#include "sessions/readers.hpp"

#include "sessions/agent_source.hpp"
#include "sessions/antigravity.hpp"
#include "sessions/claude_code.hpp"
#include "sessions/codex.hpp"
#include "sessions/databases.hpp"
#include "sessions/file_text.hpp"

namespace zelto {

tl::expected<ParsedSession, std::string> read_session_file(std::string_view source,
                                                           const std::string& path) {
  // A database source's "file" is its session id "database path#key".
  if (source == "cursor" || source == "opencode") return read_database_session(source, path);
  // Every source but these three goes to the agent table when it knows the source; any other name
  // ends with an error that quotes it.
  if (source != "claude-code" && source != "codex" && source != "antigravity") {
    if (is_agent_source(source)) return read_agent_session(source, path);
    return tl::make_unexpected("Zelto has no reader for the source \"" + std::string(source) +
                               "\".");
  }
  if (source == "antigravity") {
    // This reader needs valid UTF-8: invalid sequences are replaced first.
    auto text = read_file_text(path);
    if (!text) return tl::make_unexpected(text.error());
    return read_antigravity(path, std::string_view(text->data(), text->size()));
  }
  // The line readers replace invalid UTF-8 line by line.
  auto text = read_file_bytes(path);
  if (!text) return tl::make_unexpected(text.error());
  // The reader is taken by value and fed the whole file in one call, with true marking it as the
  // final piece, before its result is taken.
  const auto read = [&](auto reader) {
    reader.feed(std::string_view(text->data(), text->size()), true);
    return reader.take_result();
  };
  // Only "codex" and "claude-code" reach this line, because Antigravity returned above, so every
  // other source here is read as Claude Code.
  return source == "codex" ? read(CodexReader{}) : read(ClaudeCodeReader{});
}

Json events_json(const std::vector<SessionEvent>& events) {
  Json out = Json::array();
  for (const auto& e : events) out.push_back(event_json(e));
  return out;
}

Json artifacts_json(const std::vector<Artifact>& artifacts) {
  Json out = Json::array();
  for (const auto& a : artifacts) {
    Json o = Json::object();
    o["name"] = a.name;
    o["content"] = a.content;
    out.push_back(std::move(o));
  }
  return out;
}

Json parsed_session_json(const ParsedSession& s) {
  Json out = Json::object();
  out["summary"] = summary_json(s.summary);
  out["events"] = events_json(s.events);
  out["artifacts"] = artifacts_json(s.artifacts);
  Json samples = Json::array();
  for (const auto& u : s.usage_samples) {
    Json o = Json::object();
    o["time"] = u.time;
    o["tokens"] = u.tokens;
    samples.push_back(std::move(o));
  }
  out["usage_samples"] = std::move(samples);
  out["prompt_times"] = s.prompt_times;
  return out;
}

}  // namespace zelto
