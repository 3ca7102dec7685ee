// What the JSON Lines transcript readers share: the session read so far and
// the parser, kept between reads of a growing file, and the bounds on what
// one line and one session may produce.
#pragma once

#include <simdjson.h>

#include <memory>
#include <string_view>
#include <utility>

#include "sessions/model.hpp"

namespace zelto {

// At most this many events come from one line: a line holding thousands of
// picture blocks or a patch naming millions of files gives the first ones.
inline constexpr std::size_t kMaxLineEvents = 1000;
// A session keeps at most this many events (and as many usage samples and
// prompt times): past it the oldest are dropped, a quarter at a time, and
// only counted (DroppedEvents), so the newest part of a session always shows.
inline constexpr std::size_t kMaxSessionEvents = 40000;

// A parser that a copy does not share: it holds buffers, never what was read,
// so a copy starts with a parser of its own.
struct OwnParser {
  simdjson::dom::parser parser;

  OwnParser() = default;
  OwnParser(const OwnParser&) {}
  OwnParser& operator=(const OwnParser&) { return *this; }
  OwnParser(OwnParser&&) = default;
  OwnParser& operator=(OwnParser&&) = default;

  void release() { parser = simdjson::dom::parser{}; }
};

// The state every transcript reader keeps: lines are fed in order, and the
// state can be kept and fed the lines a growing file appended later, which
// gives the same result as reading the whole file again. A copy carries
// everything read so far.
class LinesReader {
 public:
  virtual ~LinesReader() = default;

  // Every complete line of `text` (followed by simdjson::SIMDJSON_PADDING
  // readable bytes), and the unfinished last one too when `final` is set;
  // answers the bytes consumed. Lines need not be valid UTF-8.
  virtual std::size_t feed(std::string_view text, bool final) = 0;

  // A reader of the same kind holding the same state.
  virtual std::unique_ptr<LinesReader> clone() const = 0;

  // The session as read so far.
  ParsedSession result() const { return read_; }

  // For keeping a reader between reads of a growing file without holding the
  // events twice: take_result() answers the same as result() but moves the
  // events, usage samples and prompt times out of the reader; restore() puts
  // a copy of them back (from that result) before more lines are fed.
  ParsedSession take_result() {
    ParsedSession p;
    p.summary = read_.summary;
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

  // Frees the parser's buffers while the reader waits to be fed again.
  virtual void release_buffers() { own_.release(); }

 protected:
  LinesReader() = default;
  LinesReader(const LinesReader&) = default;
  LinesReader& operator=(const LinesReader&) = default;

  simdjson::dom::parser& parser() { return own_.parser; }

  // Called before and after each line: the line's events are bounded by
  // line_full(), the session's by line_done().
  void line_begun() { line_start_ = read_.events.size(); }
  bool line_full() const { return line_room() == 0; }
  std::size_t line_room() const {
    const std::size_t made = read_.events.size() - line_start_;
    return made >= kMaxLineEvents ? 0 : kMaxLineEvents - made;
  }
  void line_done();

  ParsedSession read_;

 private:
  OwnParser own_;
  std::size_t line_start_ = 0;
};

}  // namespace zelto
