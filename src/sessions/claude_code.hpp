// The Claude Code transcript reader (JSON Lines, one record per line).
#pragma once

#include <simdjson.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "sessions/model.hpp"

namespace zelto {

// Reader state for one transcript. Lines are fed in order; the state can be
// kept and fed the lines a growing file appended later, which gives the same
// result as reading the whole file again.
class ClaudeCodeReader {
 public:
  ClaudeCodeReader();
  // A copy carries everything read so far but starts with a parser of its own.
  ClaudeCodeReader(const ClaudeCodeReader& other);
  ClaudeCodeReader(ClaudeCodeReader&&) = default;
  ClaudeCodeReader& operator=(ClaudeCodeReader&&) = default;

  // One line without its line feed (a trailing carriage return is dropped).
  // `line` must be followed by simdjson::SIMDJSON_PADDING readable bytes. It
  // need not be valid UTF-8: a line that is not reads with U+FFFD in place of
  // each invalid sequence.
  void feed_line(std::string_view line);

  // Every complete line of `text` (which must be padded as above), and the
  // last one too when `final` is set; answers the bytes consumed.
  std::size_t feed(std::string_view text, bool final);

  // The session as read so far.
  ParsedSession result() const;
  // For keeping a reader between reads of a growing file without holding the
  // events twice: take_result() answers the same as result() but moves the
  // events, usage samples and prompt times out of the reader; restore() puts
  // a copy of them back (from that result) before more lines are fed.
  ParsedSession take_result();
  void restore(const ParsedSession& taken);
  // Frees the parser's buffers while the reader waits to be fed again.
  void release_buffers();

 private:
  ParsedSession fields() const;
  void handle(const simdjson::dom::element& line);
  void user_line(const simdjson::dom::element& line,
                 const std::optional<simdjson::dom::element>& message,
                 const std::optional<std::string>& ts);
  void assistant_line(const simdjson::dom::element& message, bool api_error,
                      const std::optional<std::string>& ts);

  simdjson::dom::parser parser_;
  std::vector<SessionEvent> events_;
  std::vector<UsageSample> samples_;
  std::vector<std::int64_t> prompt_times_;
  std::optional<std::string> summary_title_;
  std::optional<std::string> custom_title_;
  std::optional<std::string> cwd_, branch_, started_, model_;
  std::uint64_t context_tokens_ = 0;
  std::unordered_set<std::string> sampled_ids_;
  std::size_t user_events_ = 0;
  bool started_feeding_ = false;
};

// Reads a whole transcript. `text` need not be padded nor valid UTF-8
// (invalid sequences read as U+FFFD).
ParsedSession read_claude_code(std::string_view text);

// One user text into at most one event.
void clean_claude_user_text(std::vector<SessionEvent>& events, std::string_view text,
                            const std::optional<std::string>& ts, bool compact);

// The text between the first `open` and the first `close` after it.
std::optional<std::string> text_between(std::string_view text, std::string_view open,
                                        std::string_view close);

// The text without <name>…</name> blocks (an unclosed block runs to the end).
std::string strip_tags(std::string_view text, std::string_view name);

}  // namespace zelto
