// What the JSON Lines transcript readers share: the session read so far and
// the parser, kept between reads of a growing file.
#pragma once

#include <simdjson.h>

#include <utility>

#include "sessions/model.hpp"

namespace zelto {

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
  // The session as read so far.
  ParsedSession result() const { return read_; }

  // For keeping a reader between reads of a growing file without holding the
  // events twice: take_result() answers the same as result() but moves the
  // events, usage samples and prompt times out of the reader; restore() puts
  // a copy of them back (from that result) before more lines are fed.
  ParsedSession take_result() {
    ParsedSession p;
    p.summary = read_.summary;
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
  void release_buffers() { own_.release(); }

 protected:
  simdjson::dom::parser& parser() { return own_.parser; }

  ParsedSession read_;

 private:
  OwnParser own_;
};

}  // namespace zelto
