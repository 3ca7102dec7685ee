/*
 * Builds the JSON form of a ParsedSession: each part becomes its own array or object, and
 * parsed_session_json puts them together under fixed keys.
 */
#include "sessions/readers/readers.hpp"

namespace zelto {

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
  // Each usage sample becomes an object of its time and tokens, in the samples' order.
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
