// Transcripts and comparisons the catalogue's tests share: transcript lines
// of every kind the readers handle (some broken on purpose) and a parsed
// session as JSON without the parts that name its file.
#pragma once

#include <string>
#include <vector>

#include "sessions/readers/model.hpp"
#include "sessions/readers/readers.hpp"
#include "util/json.hpp"

namespace zelto::testing {

// Transcript lines of every kind the readers handle, some broken on purpose.
inline std::vector<std::string> claude_lines() {
  std::vector<std::string> out;
  for (int i = 0; i < 40; ++i) {
    const std::string ts = "2025-03-01T10:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00Z";
    out.push_back(R"({"type":"user","cwd":"/w","gitBranch":"b)" + std::to_string(i % 3) + R"(","timestamp":")" + ts +
                  R"(","message":{"role":"user","content":"prompt )" + std::to_string(i) + " caf\xC3\xA9 \xFF\"}}");
    out.push_back(R"({"type":"assistant","timestamp":")" + ts + R"(","message":{"id":"m)" + std::to_string(i / 2) +
                  R"(","model":"claude-x","usage":{"input_tokens":)" + std::to_string(10 * i) +
                  R"(,"output_tokens":5},"content":[{"type":"text","text":"answer )" + std::to_string(i) +
                  R"("},{"type":"tool_use","name":"Bash","input":{"command":"ls )" + std::to_string(i) + R"("}}]}})");
    if (i % 7 == 0) out.push_back("{broken");
    if (i % 9 == 0) out.push_back("");
    if (i % 11 == 0) out.push_back(R"({"type":"summary","summary":"title )" + std::to_string(i) + "\"}\r");
    // Fields in another order, a result of parts cut past its event's room,
    // and escapes across the cut.
    if (i % 5 == 0) {
      out.push_back(R"({"message":{"content":[{"content":[{"type":"text","text":")" + std::string(250, 'r') +
                    R"(\u00e9\ud83d\ude00 rate limit"},{"text":")" + std::string(i * 40, 'x') +
                    R"("}],"type":"tool_result"}],"role":"user"},"timestamp":")" + ts + R"(","type":"user"})");
    }
  }
  return out;
}

inline std::vector<std::string> codex_lines() {
  std::vector<std::string> out;
  out.push_back(R"({"timestamp":"2025-05-01T10:00:00Z","type":"session_meta","payload":{"cwd":"/c","git":{"branch":"m"}}})");
  for (int i = 0; i < 40; ++i) {
    out.push_back(R"({"timestamp":"2025-05-01T10:00:01Z","type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"do )" +
                  std::to_string(i) + " \xC3\x28\"}]}}");
    out.push_back(R"({"timestamp":"2025-05-01T10:00:02Z","type":"response_item","payload":{"type":"function_call","name":"shell","arguments":"{\"command\":[\"bash\",\"-lc\",\"make )" +
                  std::to_string(i) + R"(\"]}"}})");
    out.push_back(R"({"timestamp":"2025-05-01T10:00:03Z","type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"total_tokens":)" +
                  std::to_string(100 + i) + R"(}},"rate_limits":{"primary":{"used_percent":)" + std::to_string(i) + "}}}}");
    if (i % 13 == 0) out.push_back("\r");
  }
  return out;
}

inline std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// The parsed session as JSON without the parts that name the file.
inline Json comparable(const ParsedSessionPtr& p) {
  EXPECT_TRUE(p);
  if (!p) return nullptr;
  Json j = parsed_session_json(*p);
  j["summary"].erase("id");
  j["summary"].erase("path");
  j["summary"].erase("updated");
  return j;
}

// What the list reads of a session: its summary, usage samples and prompt
// times, without the parts that name the file.
inline Json listed_part(const ParsedSessionPtr& p) {
  EXPECT_TRUE(p);
  if (!p) return nullptr;
  const Json j = comparable(p);
  return Json{{"summary", j["summary"]}, {"usage_samples", j["usage_samples"]},
              {"prompt_times", j["prompt_times"]}};
}

}  // namespace zelto::testing
