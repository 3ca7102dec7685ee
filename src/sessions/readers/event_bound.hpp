// The bound on a session's events, and the one tally of the events it
// leaves out (DroppedEvents, which the summary's counts and prompts include
// and the detail's note "N events left out here" reports).
//
// A bounded session keeps its first events, which hold the goal, and its
// newest ones; the events between are dropped, oldest first, and only
// counted. One type, EventBound, does this for every reader, measured in
// events or in bytes (event_cost: what they take held and serialized):
// - the JSON Lines readers, line by line as they read: by bytes
//   (EventBound::lines), or, reading for the summary only, the newest few
//   events (EventBound::summary_only);
// - the readers of whole files that come from outside (chat exports), turn by
//   turn: by count (EventBound::turns), so that a file of millions of
//   one-line turns does not become millions of events in memory and in every
//   reply;
// - a session read whole, once, by bytes (EventBound::fit), which the
//   catalogue applies to every source that is not read by lines.
#pragma once

#include <cstddef>
#include <optional>

#include "sessions/readers/model.hpp"

namespace zelto {

// The events a session bounded by count keeps: its first ones and its newest.
inline constexpr std::size_t kKeptFirstEvents = 2000;
inline constexpr std::size_t kKeptNewestEvents = 38000;
// Reading for the summary only keeps this many of the newest events (the
// limit notices among the others were noted as they came: LimitNoticeWatch).
inline constexpr std::size_t kSummaryEvents = 6;

class EventBound {
 public:
  enum class Measure { Events, Bytes };
  struct Limits {
    Measure measure;
    // The first events are kept while together they take at most this
    // (none are kept for 0).
    std::size_t first;
    // Once the events take more than `most`, the middle is dropped until they
    // take at most `after_drop` (the newest event always stays). The room
    // between the two lets each drop move no more events than came since
    // the last one.
    std::size_t most;
    std::size_t after_drop;
    // The newest user prompt dropped comes back at the end, just before the
    // newest events, when none of those is a prompt.
    bool keeps_last_prompt = false;
  };

  // The JSON Lines readers' bound of `budget` bytes: the first events take a
  // quarter of it, and the middle goes a quarter at a time.
  static Limits lines(std::size_t budget);
  // Reading for the summary only: the newest few events; the rest are only
  // counted.
  static Limits summary_only();
  // The first `first` events and the newest `newest` ones; the middle goes
  // once the newest part has doubled.
  static Limits turns(std::size_t first = kKeptFirstEvents, std::size_t newest = kKeptNewestEvents);

  explicit EventBound(Limits limits);

  // The events of `s` from `from` on came in one piece (a line, a turn): they
  // join the first events while those have room, and the middle is dropped
  // when the events take more than the bound allows.
  void took(ParsedSession& s, std::size_t from);
  // The session is complete: the middle is dropped down to `after_drop`, and
  // the newest prompt dropped comes back when it should. Each event costs
  // constant time on average, from took() to here.
  void finish(ParsedSession& s);

  // Holds a session read whole to `budget` bytes of events: its first events
  // take at most a quarter of it, and the newest ones the rest. A gap its
  // reader left stays the one gap: the events dropped here widen it.
  static void fit(ParsedSession& s, std::size_t budget);

 private:
  std::size_t cost(const SessionEvent& e) const;
  // Drops events from `from` (the end of the first ones kept) on, oldest
  // first: all of them up to the gap of events dropped before (which stays
  // the one gap), then more until the events take at most `down_to` (the
  // newest event always stays). Each dropped event is counted in the
  // session's tally.
  void drop(ParsedSession& s, std::size_t from, std::size_t down_to);

  Limits limits_;
  std::size_t cost_ = 0;  // of the events the session holds
  bool head_open_;        // the first events kept may still grow
  std::optional<SessionEvent> held_prompt_;  // the newest prompt dropped so far
};

}  // namespace zelto
