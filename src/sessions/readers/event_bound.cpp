#include "sessions/readers/event_bound.hpp"

#include <algorithm>
#include <iterator>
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

}  // namespace

// The first and newest user texts dropped stand in the summary's prompts
// when no kept event comes before (or after) them.
void count_left_out(DroppedEvents& d, const SessionEvent& e) {
  count_kinds<+1>(d, e);
  if (e.kind != EventKind::User) return;
  if (d.users == 1) d.first_user = cut_chars(e.text, 400);
  d.last_user = cut_chars(e.text, 400);
}

void count_left_out(DroppedEvents& d, SessionEvent& e) {
  count_kinds<+1>(d, e);
  if (e.kind != EventKind::User) return;
  if (d.users == 1) d.first_user = cut_chars(e.text, 400);
  // The event leaves: a text that the cut leaves as it is moves over.
  const std::string_view t = trim_ws(e.text);
  if (t.size() == e.text.size() && t.size() <= 400) {
    d.last_user = std::move(e.text);
  } else {
    d.last_user = cut_chars(e.text, 400);
  }
}

void uncount_left_out(DroppedEvents& d, const SessionEvent& e) { count_kinds<-1>(d, e); }

void fit_event_bytes(ParsedSession& s, std::size_t budget) {
  std::vector<SessionEvent>& events = s.events;
  const std::size_t n = events.size();
  std::vector<std::size_t> cost(n);
  std::size_t total = 0;
  for (std::size_t i = 0; i < n; ++i) total += cost[i] = event_cost(events[i]);
  if (total <= budget) return;
  DroppedEvents& d = s.dropped;
  const bool had_gap = d.events != 0;
  const std::size_t gap = had_gap ? std::min(d.at, n) : n;
  std::size_t head = 0, held = 0;
  while (head < gap && held + cost[head] <= budget / 4) held += cost[head++];
  // The newest event always stays; the events kept after the gap come from
  // behind the old one, so that one gap stays.
  const std::size_t floor = had_gap ? gap : head;
  std::size_t tail = n;
  while (tail > floor && (tail == n || held + cost[tail - 1] <= budget)) held += cost[--tail];
  if (tail <= head) return;
  DroppedEvents before, after;  // dropped in front of the old gap, and behind it
  for (std::size_t i = head; i < tail; ++i) count_left_out(i < gap ? before : after, std::as_const(events[i]));
  DroppedEvents merged;
  for (const DroppedEvents* part : {&before, &d, &after}) {
    if (part->users != 0) {
      if (merged.users == 0) merged.first_user = part->first_user;
      merged.last_user = part->last_user;
    }
    merged.events += part->events;
    merged.users += part->users;
    merged.assistants += part->assistants;
    merged.tools += part->tools;
    merged.images += part->images;
    merged.text_bytes += part->text_bytes;
  }
  merged.at = head;
  d = std::move(merged);
  events.erase(events.begin() + static_cast<std::ptrdiff_t>(head), events.begin() + static_cast<std::ptrdiff_t>(tail));
}

BoundedEvents::BoundedEvents(std::size_t first, std::size_t newest)
    : first_(first), newest_(std::max<std::size_t>(newest, 1)) {}

void BoundedEvents::push(EventKind kind, std::string_view text, std::size_t cap) {
  push_event(events_, kind, std::nullopt, text, cap);
  // Dropping waits until the newest part has doubled, so that each drop
  // moves no more events than were pushed since the last one.
  if (events_.size() >= first_ + 2 * newest_) drop_between();
}

void BoundedEvents::drop_between() {
  const auto from = events_.begin() + static_cast<std::ptrdiff_t>(first_);
  const auto to = events_.end() - static_cast<std::ptrdiff_t>(newest_);
  for (auto it = from; it != to; ++it) count_left_out(dropped_, std::as_const(*it));
  const auto last_user = std::find_if(std::make_reverse_iterator(to), std::make_reverse_iterator(from),
                                      [](const SessionEvent& e) { return e.kind == EventKind::User; });
  if (last_user != std::make_reverse_iterator(from)) held_user_ = std::move(*last_user);
  events_.erase(from, to);
}

void BoundedEvents::finish(ParsedSession& out) {
  if (events_.size() > first_ + newest_) drop_between();
  if (held_user_) {
    const auto newest = events_.begin() + static_cast<std::ptrdiff_t>(std::min(first_, events_.size()));
    const bool user_after = std::any_of(newest, events_.end(),
                                        [](const SessionEvent& e) { return e.kind == EventKind::User; });
    if (!user_after) {
      uncount_left_out(dropped_, *held_user_);
      events_.insert(newest, std::move(*held_user_));
    }
    held_user_.reset();
  }
  // The dropped events stood between the first ones and the newest.
  if (dropped_.events != 0) dropped_.at = std::min(first_, events_.size());
  out.events = std::move(events_);
  out.dropped = dropped_;
  events_.clear();
  dropped_ = {};
}

}  // namespace zelto
