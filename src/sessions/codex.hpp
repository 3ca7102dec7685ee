// The Codex session reader (JSON Lines: timestamp, type, payload per line).
#pragma once

#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/model.hpp"

namespace zelto {

// Reader state for one rollout file. Lines are fed in order; the state can be
// kept and fed what a growing file appended later, which gives the same
// result as reading the whole file again.
class CodexReader {
 public:
  CodexReader() = default;
  // A copy carries everything read so far but starts with parsers of its own.
  CodexReader(const CodexReader& other);
  CodexReader(CodexReader&&) = default;
  CodexReader& operator=(CodexReader&&) = default;

  // One line without its line feed (a trailing carriage return is dropped).
  // `line` must be followed by simdjson::SIMDJSON_PADDING readable bytes; it
  // need not be valid UTF-8 (invalid sequences read as U+FFFD).
  void feed_line(std::string_view line);
  // Every complete line of `text` (padded as above), and the last one too
  // when `final` is set; answers the bytes consumed.
  std::size_t feed(std::string_view text, bool final);

  ParsedSession result() const;
  // As result(), moving the events out; restore() copies them back.
  ParsedSession take_result();
  void restore(const ParsedSession& taken);
  void release_buffers();

 private:
  ParsedSession fields() const;
  void handle(const simdjson::dom::element& line);
  void message(const simdjson::dom::element& payload, const std::optional<std::string>& ts);
  void call(const simdjson::dom::element& payload, bool custom,
            const std::optional<std::string>& ts);
  void output(const simdjson::dom::element& payload, const std::optional<std::string>& ts);
  void token_count(const simdjson::dom::element& payload);

  simdjson::dom::parser parser_;
  simdjson::dom::parser inner_;  // for arguments and outputs held as JSON text
  std::vector<SessionEvent> events_;
  std::optional<std::string> cwd_, branch_, started_, model_;
  std::uint64_t context_tokens_ = 0;
  std::uint64_t context_window_ = 0;
  std::optional<double> rate_used_pct_;
  std::optional<std::uint64_t> rate_window_min_;
  std::optional<std::int64_t> rate_resets_at_;
  std::optional<double> weekly_pct_;
  std::optional<std::int64_t> weekly_resets_at_;
  bool limit_hit_ = false;
  std::optional<std::string> limit_note_;
  std::optional<std::int64_t> resets_at_;
};

// Reads a whole rollout. `text` need not be padded.
ParsedSession read_codex(std::string_view text);

// One `tool` event per "*** Add/Update/Delete File: " line of a patch.
void patch_file_list(std::string_view patch, const std::optional<std::string>& ts,
                     std::vector<SessionEvent>& events);

// A reset time as Codex stores it: seconds up to 10^10, milliseconds above;
// absent when it does not fit.
std::optional<std::int64_t> codex_reset_time(std::int64_t value);

}  // namespace zelto
