// The bounds on a session's events, and the one tally of the events they
// leave out (DroppedEvents, which the summary's counts and prompts include
// and the detail's note "N events left out here" reports). Three bounds
// keep a session's first events and its newest and count those between:
// - by bytes, line by line, as the JSON Lines readers read
//   (LinesReader::set_event_budget);
// - by bytes, once, on a session read whole (fit_event_bytes), which the
//   catalogue applies to every source that is not read by lines;
// - by count, as the readers of whole files that come from outside (chat
//   exports) push their turns (BoundedEvents): a file of millions of
//   one-line turns must not become millions of events in memory and in
//   every reply.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "sessions/readers/model.hpp"

namespace zelto {

// Counts an event that leaves the session in `d`. The variant that takes
// the event as changeable may move its text out (it is about to be erased).
void count_left_out(DroppedEvents& d, const SessionEvent& e);
void count_left_out(DroppedEvents& d, SessionEvent& e);
// Takes an event counted by count_left_out back (it returned to the
// session); the first and last user texts stay as they were.
void uncount_left_out(DroppedEvents& d, const SessionEvent& e);

// Holds a session read whole to `budget` bytes of events (event_cost, what
// they take held and serialized): when its events cost more, it keeps its
// first events (a quarter of the bound) and its newest ones, and the events
// between are only counted in `dropped`, widening the gap its reader may
// have left already.
void fit_event_bytes(ParsedSession& s, std::size_t budget);

// The events a bounded session keeps: its first ones, which hold the goal,
// and its newest ones.
inline constexpr std::size_t kKeptFirstEvents = 2000;
inline constexpr std::size_t kKeptNewestEvents = 38000;

// Collects a session's events, keeping the first `first` and the newest
// `newest` of them. The ones between are only counted (ParsedSession's
// `dropped`), so the summary's counts stay exact; the newest user prompt is
// kept too, just before the newest events, when it fell between. Each event
// costs constant time on average.
class BoundedEvents {
 public:
  explicit BoundedEvents(std::size_t first = kKeptFirstEvents, std::size_t newest = kKeptNewestEvents);

  // The model's push_event, followed by the bound.
  void push(EventKind kind, std::string_view text, std::size_t cap);
  // Whether any event was pushed at all.
  bool any() const { return !events_.empty(); }
  // Moves the kept events and the counts of the dropped ones into `out`.
  void finish(ParsedSession& out);

 private:
  void drop_between();

  std::size_t first_;
  std::size_t newest_;
  std::vector<SessionEvent> events_;
  DroppedEvents dropped_;
  std::optional<SessionEvent> held_user_;  // the newest user event dropped so far
};

}  // namespace zelto
