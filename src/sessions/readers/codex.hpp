// The Codex session reader (JSON Lines: timestamp, type, payload per line).
#pragma once

#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/readers/lines_reader.hpp"
#include "sessions/readers/model.hpp"

namespace zelto {

// Reader for one rollout file (see LinesReader for keeping it between reads).
class CodexReader : public LinesReader {
 public:
  // One line without its line feed (a trailing carriage return is dropped).
  // `line` must be followed by simdjson::SIMDJSON_PADDING readable bytes; it
  // need not be valid UTF-8 (invalid sequences read as U+FFFD).
  void feed_line(std::string_view line);
  // Every complete line of `text` (padded as above), and the last one too
  // when `final` is set; returns the bytes consumed.
  std::size_t feed(std::string_view text, bool final) override;

  std::unique_ptr<LinesReader> clone() const override { return std::make_unique<CodexReader>(*this); }

 private:
  void handle(const simdjson::dom::element& line);
  void message(const simdjson::dom::element& payload, const std::optional<std::string>& ts);
  void call(const simdjson::dom::element& payload, bool custom,
            const std::optional<std::string>& ts);
  void output(const simdjson::dom::element& payload, const std::optional<std::string>& ts);
  void token_count(const simdjson::dom::element& payload, const std::optional<std::string>& ts);
  void error_event(const simdjson::dom::element& payload, const std::optional<std::string>& ts);

  // The session stopped at its limit at `ts`: a stop of its own when none
  // was under way or a request came after the one under way (its moment and
  // note taken, the older stop's reset dropped), else the same stop (its
  // first moment kept, its note replaced only with `renote`).
  void limit_reached(std::string note, const std::optional<std::string>& ts, bool renote);
  // The events of one line from `from` on: a request after the limit, then a
  // reply to it, ends the limit.
  void after_limit(std::size_t from);
  // The limit was over at `at` (when known): the figures of the windows it
  // used up end there.
  void windows_over(std::optional<std::int64_t> at);

  // Parses JSON held as text (arguments, outputs) with the thread's second parser; a
  // number beyond 64 bits is read through the tolerant parser.
  std::optional<simdjson::dom::element> parse_inner(std::string_view text);

  // The session's own record named the working folder: the records of the
  // sessions it started (sub-agents) come later and do not change it.
  bool meta_cwd_ = false;
  // A request came after the limit the session stopped at.
  bool asked_after_limit_ = false;
};

// Reads a whole rollout. `text` need not be padded.
ParsedSession read_codex(std::string_view text);

// One `tool` event per "*** Add/Update/Delete File: " line of a patch, at
// most `limit` of them.
void patch_file_list(std::string_view patch, const std::optional<std::string>& ts,
                     std::vector<SessionEvent>& events, std::size_t limit = SIZE_MAX);

// A reset time as Codex stores it (and a limit message after a bar): seconds
// up to 10^10, milliseconds above; absent when it does not fit or lies
// before the year 2000.
std::optional<std::int64_t> codex_reset_time(std::int64_t value);

}  // namespace zelto
