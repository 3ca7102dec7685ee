// What the JSON Lines transcript readers share: the session read so far and
// the parser, kept between reads of a growing file, and the bounds on what
// one line and one session may produce.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "sessions/readers/event_bound.hpp"
#include "sessions/readers/model.hpp"

namespace zelto {

// At most this many events come from one line: a line holding thousands of
// picture blocks or a patch naming millions of files gives the first ones.
inline constexpr std::size_t kMaxLineEvents = 1000;
// The events of one session may take at most this many bytes
// (EventBound::lines). Real sessions stay far below.
inline constexpr std::size_t kMaxSessionEventBytes = std::size_t{128} << 20;
// A session keeps at most this many usage samples and prompt times, the
// newest; they only serve the usage estimate of recent windows.
inline constexpr std::size_t kMaxSessionSamples = std::size_t{1} << 20;

// The bytes one event takes, as the bound above counts them: event_cost,
// its written size included.
std::size_t event_bytes(const SessionEvent& e);

// An amount of a transcript as the notes name it: "30.9 GiB", "1.0 MiB".
std::string bytes_text(std::uint64_t bytes);
// The note's text for bytes of a transcript passed over unread: "30.9 GiB
// of the transcript left out here (not read)".
std::string left_out_bytes_text(std::uint64_t bytes);

// The parsers of the calling thread, shared by every reader it runs: a parser
// holds buffers, never what was read, so readers need not own one and a
// thread that reads many files allocates them once. Slot 0 reads lines, slot
// 1 JSON held as text inside a line (while the line's document is in use).
simdjson::dom::parser& thread_parser(int slot);
// Gives back the buffers of this thread's parsers when one very long line
// made them large, so that they do not stay with a thread for good.
void trim_thread_parsers();

// The state every transcript reader keeps: lines are fed in order, and the
// state can be kept and fed the lines a growing file appended later, which
// gives the same result as reading the whole file again. A copy carries
// everything read so far.
class LinesReader {
 public:
  virtual ~LinesReader() = default;

  // Every complete line of `text` (followed by simdjson::SIMDJSON_PADDING
  // readable bytes), and the unfinished last one too when `final` is set;
  // returns the bytes consumed. Lines need not be valid UTF-8.
  virtual std::size_t feed(std::string_view text, bool final) = 0;

  // A reader of the same kind holding the same state.
  virtual std::unique_ptr<LinesReader> clone() const = 0;

  // The session as read so far.
  ParsedSession result() const { return read_; }
  // How many events the reader holds (none once take_result() moved them).
  std::size_t events_held() const { return read_.events.size(); }

  // For keeping a reader between reads of a growing file without holding the
  // events twice: take_result() returns the same as result() but moves the
  // events, usage samples and prompt times out of the reader; restore() puts
  // them back (from that result) before more lines are fed, moved when the
  // result is no longer needed.
  ParsedSession take_result() {
    ParsedSession p;
    p.summary = read_.summary;
    p.notices = read_.notices;
    p.artifacts = read_.artifacts;
    p.dropped = read_.dropped;
    p.events = std::exchange(read_.events, {});
    p.usage_samples = std::exchange(read_.usage_samples, {});
    p.prompt_times = std::exchange(read_.prompt_times, {});
    return p;
  }
  void restore(const ParsedSession& taken) {
    read_.events = taken.events;
    read_.usage_samples = taken.usage_samples;
    read_.prompt_times = taken.prompt_times;
  }
  void restore(ParsedSession&& taken) {
    read_.events = std::move(taken.events);
    read_.usage_samples = std::move(taken.usage_samples);
    read_.prompt_times = std::move(taken.prompt_times);
  }

 protected:
  LinesReader() = default;
  LinesReader(const LinesReader&) = default;
  LinesReader& operator=(const LinesReader&) = default;

  static simdjson::dom::parser& parser() { return thread_parser(0); }

 public:
  // Bytes of the file between the last line fed and the next were passed
  // over unread (a transcript larger than one reading reads): a note
  // stands in their place and says how much was left out.
  void passed_over(std::uint64_t bytes);

  // A line too long to read whole (`bytes` long without its line feed,
  // longer than kMaxLineBytes) was passed over: its start, `head`, is read
  // as far as it goes, made whole (closed_json_prefix), and a note after it
  // says how much of the line was left out.
  void long_line(std::string_view head, std::uint64_t bytes);

  // The bound on the bytes of the session's events (kMaxSessionEventBytes),
  // set before the first line.
  void set_event_budget(std::size_t bytes) {
    if (!summary_only_) bound_ = EventBound(EventBound::lines(bytes));
  }

  // Reads for the summary only: after each line only the newest few events
  // are kept, and the others are only counted (their limit notices noted
  // first), so the result completes to the summary of the whole
  // reading while holding almost nothing. Data the summary never reads
  // (tool inputs) is not converted.
  void read_summary_only() {
    summary_only_ = true;
    bound_ = EventBound(EventBound::summary_only());
  }
  bool summary_only() const { return summary_only_; }

 protected:

  // Called before and after each line: the line's events are bounded by
  // line_full(), the session's by line_done() (EventBound).
  void line_begun() { line_start_ = read_.events.size(); }
  bool line_full() const { return line_room() == 0; }
  std::size_t line_room() const {
    const std::size_t made = read_.events.size() - line_start_;
    return made >= kMaxLineEvents ? 0 : kMaxLineEvents - made;
  }
  void line_done();

  ParsedSession read_;

 private:
  std::size_t line_start_ = 0;
  // Counts the events held, also while take_result() has them.
  EventBound bound_{EventBound::lines(kMaxSessionEventBytes)};
  bool summary_only_ = false;
};

}  // namespace zelto
