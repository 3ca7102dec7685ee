// The Claude Code transcript reader (JSON Lines, one record per line).
#pragma once

#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "sessions/readers/lines_reader.hpp"
#include "sessions/readers/model.hpp"

namespace zelto {

// Reader for one transcript (see LinesReader for keeping it between reads).
class ClaudeCodeReader : public LinesReader {
 public:
  // One line without its line feed (a trailing carriage return is dropped).
  // `line` must be followed by simdjson::SIMDJSON_PADDING readable bytes. It
  // need not be valid UTF-8: a line that is not reads with U+FFFD in place of
  // each invalid sequence.
  void feed_line(std::string_view line);

  // Every complete line of `text` (which must be padded as above), and the
  // last one too when `final` is set; returns the bytes consumed.
  std::size_t feed(std::string_view text, bool final) override;

  std::unique_ptr<LinesReader> clone() const override {
    return std::make_unique<ClaudeCodeReader>(*this);
  }

  // What the summary reads of one line.
  struct LineFacts;

  // How many content blocks the summary reading of the last line kept on
  // this thread (it keeps only those that may still make an event).
  static std::size_t summary_blocks_kept();

 private:
  // A message's token counts.
  struct Usage;

  void handle(const simdjson::dom::element& line);
  // The summary's reading of one line (see read_summary_only): only the
  // fields a summary reads are looked at, through simdjson On-Demand; tool
  // inputs, pictures and thinking are skipped without being materialised,
  // and tool results are unescaped only as far as their event keeps them.
  // The whole reading reads through it a line that is not one JSON
  // document as it stands (see feed_line), the pieces it takes through the
  // DOM where they parse. A line read with values nested too deep left out
  // has a note after what it gave.
  void summary_line(std::string_view line);
  void apply(const LineFacts& facts);
  void user_line(const simdjson::dom::element& line,
                 const std::optional<simdjson::dom::element>& message,
                 const std::optional<std::string>& ts);
  void assistant_line(const simdjson::dom::element& message, const Usage* usage, bool api_error,
                      const std::optional<std::string>& ts);

  // What both readings keep of a line, whatever they read it with.
  void keep_title(bool custom, std::optional<std::string_view> text);
  // A message's usage, once per message id, when the line has a time.
  void keep_usage_sample(std::string_view message_id, std::optional<std::string_view> ts_text,
                         const Usage* usage);
  // The working folder (the first), the branch (the last) and the start (the
  // first time); returns the line's time.
  std::optional<std::string> keep_place(std::optional<std::string_view> cwd,
                                        std::optional<std::string_view> branch,
                                        std::optional<std::string_view> ts_text);
  // A reply's model and the context it leaves.
  void keep_reply_facts(std::optional<std::string_view> model, const Usage* usage);

  // The title is the custom title when there is one, else the summary's.
  std::optional<std::string> summary_title_;
  std::optional<std::string> custom_title_;
  std::unordered_set<std::uint64_t> sampled_ids_;
  // The id of the last message sampled (or its usage seen again).
  std::optional<std::string> last_sampled_id_;
  bool started_feeding_ = false;
};

// Reads a whole transcript. `text` need not be padded nor valid UTF-8
// (invalid sequences read as U+FFFD).
ParsedSession read_claude_code(std::string_view text);

// One user text into at most one event.
void clean_claude_user_text(std::vector<SessionEvent>& events, std::string_view text,
                            const std::optional<std::string>& ts, bool compact);

}  // namespace zelto
