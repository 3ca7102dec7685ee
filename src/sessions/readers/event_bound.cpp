#include "sessions/readers/event_bound.hpp"

#include <algorithm>
#include <iterator>

#include "util/text.hpp"

namespace zelto {

namespace {

void count(DroppedEvents& d, const SessionEvent& e, int sign) {
  const auto step = [sign](std::uint64_t& n, std::uint64_t by) { n = sign > 0 ? n + by : n - by; };
  step(d.events, 1);
  step(d.text_bytes, e.text.size());
  switch (e.kind) {
    case EventKind::User:
      step(d.users, 1);
      // The first and newest user texts dropped stand in the summary's
      // prompts when no kept event comes before (or after) them.
      if (sign > 0) {
        if (d.users == 1) d.first_user = cut_chars(e.text, 400);
        d.last_user = cut_chars(e.text, 400);
      }
      break;
    case EventKind::Assistant: step(d.assistants, 1); break;
    case EventKind::Tool:
    case EventKind::Todo:
    case EventKind::Task: step(d.tools, 1); break;
    case EventKind::Image: step(d.images, 1); break;
    default: break;
  }
}

}  // namespace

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
  for (auto it = from; it != to; ++it) count(dropped_, *it, +1);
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
      count(dropped_, *held_user_, -1);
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
