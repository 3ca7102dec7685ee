#include "sessions/readers/event_bound.hpp"

#include <algorithm>
#include <utility>

#include "util/text.hpp"

namespace zelto {

namespace {

template <int Sign>
void count_kinds(DroppedEvents& d, const SessionEvent& e) {
  const auto step = [](std::uint64_t& n, std::uint64_t by) { n = Sign > 0 ? n + by : n - by; };
  step(d.events, 1);
  step(d.text_bytes, e.text.size());
  switch (e.kind) {
    case EventKind::User: step(d.users, 1); break;
    case EventKind::Assistant: step(d.assistants, 1); break;
    case EventKind::Tool:
    case EventKind::Todo:
    case EventKind::Task: step(d.tools, 1); break;
    case EventKind::Image: step(d.images, 1); break;
    default: break;
  }
}

// Counts an event that leaves the session, after those counted in `d`. The
// first and newest user texts dropped stand in the summary's prompts when no
// kept event comes before (or after) them. The event is about to be erased,
// so a text the cut leaves as it is moves over, unless `keep_text`.
void count_left_out(DroppedEvents& d, SessionEvent& e, bool keep_text) {
  count_kinds<+1>(d, e);
  if (e.kind != EventKind::User) return;
  if (d.users == 1) d.first_user = cut_chars(e.text, 400);
  const std::string_view t = trim_ws(e.text);
  if (!keep_text && t.size() == e.text.size() && t.size() <= 400) {
    d.last_user = std::move(e.text);
  } else {
    d.last_user = cut_chars(e.text, 400);
  }
}

// The tally of events dropped in front of those `after` counts, then those.
DroppedEvents joined(DroppedEvents before, const DroppedEvents& after) {
  if (after.users != 0) {
    if (before.users == 0) before.first_user = after.first_user;
    before.last_user = after.last_user;
  }
  before.events += after.events;
  before.users += after.users;
  before.assistants += after.assistants;
  before.tools += after.tools;
  before.images += after.images;
  before.text_bytes += after.text_bytes;
  return before;
}

}  // namespace

EventBound::Limits EventBound::lines(std::size_t budget) {
  return {Measure::Bytes, budget / 4, budget, budget - budget / 4};
}

EventBound::Limits EventBound::summary_only() {
  return {Measure::Events, 0, kSummaryEvents, kSummaryEvents};
}

EventBound::Limits EventBound::turns(std::size_t first, std::size_t newest) {
  newest = std::max<std::size_t>(newest, 1);
  return {Measure::Events, first, first + 2 * newest - 1, first + newest, true};
}

EventBound::EventBound(Limits limits) : limits_(limits), head_open_(limits.first != 0) {}

std::size_t EventBound::cost(const SessionEvent& e) const {
  return limits_.measure == Measure::Events ? 1 : event_cost(e);
}

void EventBound::took(ParsedSession& s, std::size_t from) {
  for (std::size_t i = from; i < s.events.size(); ++i) cost_ += cost(s.events[i]);
  if (head_open_) {
    // Nothing is dropped while the first events grow, so they are all there
    // is: they stop before the piece that would take them past their room.
    head_open_ = cost_ <= limits_.first;
    if (head_open_) s.dropped.at = s.events.size();
  }
  if (cost_ > limits_.most) drop(s, s.dropped.at, limits_.after_drop);
}

void EventBound::finish(ParsedSession& s) {
  if (cost_ > limits_.after_drop) drop(s, s.dropped.at, limits_.after_drop);
  if (!held_prompt_) return;
  std::vector<SessionEvent>& events = s.events;
  const auto newest = events.begin() + static_cast<std::ptrdiff_t>(std::min(s.dropped.at, events.size()));
  const bool prompt_after =
      std::any_of(newest, events.end(), [](const SessionEvent& e) { return e.kind == EventKind::User; });
  if (!prompt_after) {
    count_kinds<-1>(s.dropped, *held_prompt_);
    cost_ += cost(*held_prompt_);
    events.insert(newest, std::move(*held_prompt_));
  }
  held_prompt_.reset();
}

void EventBound::fit(ParsedSession& s, std::size_t budget) {
  // Read whole, the events are dropped once, down to the bound itself.
  EventBound bound({Measure::Bytes, budget / 4, budget, budget});
  for (const SessionEvent& e : s.events) bound.cost_ += bound.cost(e);
  if (bound.cost_ <= budget) return;
  // The first events end where they would take more than their room, or at
  // the gap the reader left.
  const std::size_t gap = s.dropped.events != 0 ? std::min(s.dropped.at, s.events.size()) : s.events.size();
  std::size_t head = 0;
  for (std::size_t held = 0; head < gap; ++head) {
    held += bound.cost(s.events[head]);
    if (held > budget / 4) break;
  }
  bound.drop(s, head, budget);
}

void EventBound::drop(ParsedSession& s, std::size_t from, std::size_t down_to) {
  std::vector<SessionEvent>& events = s.events;
  DroppedEvents& d = s.dropped;
  from = std::min(from, events.size());
  // The events counted so far stood at `d.at`. Those dropped in front of it
  // are counted apart and go first in the tally; they all go, and the kept
  // newest events come from behind it, so that one gap stays.
  const std::size_t gap = d.events != 0 ? std::clamp(d.at, from, events.size()) : from;
  DroppedEvents before;
  std::size_t end = from;
  while (end < gap || (end + 1 < events.size() && cost_ > down_to)) {
    SessionEvent& e = events[end];
    cost_ -= std::min(cost_, cost(e));
    const bool held = limits_.keeps_last_prompt && e.kind == EventKind::User;
    count_left_out(end < gap ? before : d, e, held);
    if (held) held_prompt_ = std::move(e);
    ++end;
  }
  if (end == from) return;
  if (before.events != 0) d = joined(std::move(before), d);
  d.at = from;
  events.erase(events.begin() + static_cast<std::ptrdiff_t>(from), events.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace zelto
