// A per-session bound on events for readers of whole files that come from
// outside (chat exports): a file of millions of one-line turns must not
// become millions of events in memory and in every reply.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "sessions/readers/model.hpp"

namespace zelto {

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
