#include "sessions/parse_cache.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

#include "sessions/readers/no_reader.hpp"
#include "util/text.hpp"

namespace zelto {

namespace {

std::size_t session_bytes(const ParsedSession& p) {
  std::size_t n = sizeof(ParsedSession);
  for (const auto& e : p.events) n += event_bytes(e);
  for (const auto& a : p.artifacts) n += sizeof(Artifact) + a.name.size() + a.content.size();
  n += p.usage_samples.size() * sizeof(UsageSample) + p.prompt_times.size() * sizeof(std::int64_t);
  return n;
}

// Holds a session read whole to the bound on its events, as the line
// readers hold theirs: when its events cost more (event_cost, what they
// take held and serialized), it keeps its first events (a quarter of the
// bound) and its newest ones, and the events between are only counted in
// `dropped`, widening the gap its reader may have left already.
void fit_events(ParsedSession& s, std::size_t budget) {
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
  const auto count = [](DroppedEvents& c, const SessionEvent& e) {
    ++c.events;
    c.text_bytes += e.text.size();
    switch (e.kind) {
      case EventKind::User:
        if (c.users++ == 0) c.first_user = cut_chars(e.text, 400);
        c.last_user = cut_chars(e.text, 400);
        break;
      case EventKind::Assistant: ++c.assistants; break;
      case EventKind::Tool:
      case EventKind::Todo:
      case EventKind::Task: ++c.tools; break;
      case EventKind::Image: ++c.images; break;
      default: break;
    }
  };
  for (std::size_t i = head; i < tail; ++i) count(i < gap ? before : after, events[i]);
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

// The summary's note on a transcript read only in part: how far of how much.
std::string read_in_part(std::uint64_t reached, std::uint64_t size) {
  const auto amount = [](std::uint64_t bytes) {
    constexpr double kMiB = 1024.0 * 1024.0;
    char buf[32];
    if (bytes >= (std::uint64_t{1} << 30)) {
      std::snprintf(buf, sizeof buf, "%.1f GiB", static_cast<double>(bytes) / (kMiB * 1024.0));
    } else {
      std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(bytes) / kMiB);
    }
    return std::string(buf);
  };
  return "incomplete: " + amount(reached) + " of " + amount(size) + " read";
}

// The summary-level copy of a session read whole: what the list, the usage
// estimate and the attention level read, without the events.
ParsedSessionPtr summary_of(const ParsedSession& full) {
  auto p = std::make_shared<ParsedSession>();
  p->summary = full.summary;
  p->usage_samples = full.usage_samples;
  p->prompt_times = full.prompt_times;
  return p;
}

}  // namespace

bool ParseCache::fresh(const SessionSource& row, const HeldReading& held, const Stamp& stamp,
                       Clock::time_point now) {
  const bool young = row.database && now - held.stored < std::chrono::seconds(20);
  return held.stamp == stamp || young;
}

ParseCache::Reading ParseCache::read(const SessionSource& row, const fs::path& path, Depth depth,
                                     std::unique_ptr<Resume> resume, ParsedSessionPtr previous) {
  Reading out{no_reader_for(row.id)};
  if (row.lines) {
    std::unique_ptr<LinesReader> fresh = row.lines();
    if (depth == Depth::Summary) fresh->read_summary_only();
    if (bounds_.session_event_bytes) fresh->set_event_budget(bounds_.session_event_bytes);
    // Resuming, the reader takes the last session's events back when
    // nothing else holds that session, and then lets it go.
    LinesResult r = read_lines(path, std::move(fresh), std::move(resume), previous, bounds_.read_bytes);
    bytes_ += r.read.bytes;
    for (std::uint64_t p = peak_.load(); r.read.peak > p && !peak_.compare_exchange_weak(p, r.read.peak);) {
    }
    if (r.session) ++(r.resumed ? resumed_ : full_reads_);
    // A file read only in part says so in its summary.
    if (r.session && (r.cut || r.skipped != 0)) {
      r.session->summary.listing = read_in_part(r.reached - r.skipped, r.size);
    }
    out.session = std::move(r.session);
    out.resume = std::move(r.resume);
    out.resumed = r.resumed;
    out.by_lines = !row.finish;
    out.settled = r.settled;
  } else if (row.read) {
    out.session = row.read(path.native());
    if (out.session) ++full_reads_;
    // Read whole, its events are held to the bound here.
    if (out.session && bounds_.session_event_bytes) fit_events(*out.session, bounds_.session_event_bytes);
  }
  if (out.session && row.finish) row.finish(path, *out.session);
  if (out.session && row.label) {
    const std::shared_ptr<const Settings> settings = settings_ ? settings_() : nullptr;
    out.session->summary.source_label = row.label(settings ? *settings : Settings{}, path);
  }
  out.previous = std::move(previous);
  return out;
}

ParseCache::ReadResult ParseCache::read_once(const SessionSource& row, const fs::path& path) {
  return std::move(read(row, path, Depth::Full, nullptr, nullptr).session);
}

ParsedSessionPtr ParseCache::fresh_session(const SessionSource& row, const SessionKey& key, Depth depth,
                                           const Stamp& stamp, Clock::time_point now) {
  if (depth == Depth::Summary) {
    const auto it = summaries_.find(key);
    if (it != summaries_.end() && it->second.session && fresh(row, it->second, stamp, now)) return it->second.session;
    return nullptr;
  }
  const auto it = opened_.find(key);
  if (it == opened_.end() || !it->second.session || !fresh(row, it->second, stamp, now)) return nullptr;
  used_.splice(used_.begin(), used_, it->second.used);  // just used
  return it->second.session;
}

ParsedSessionPtr ParseCache::lookup(const SessionSource& row, const SessionKey& key, const fs::path& path,
                                    Depth depth, const Stamp& stamp, Clock::time_point now) {
  std::promise<ParsedSessionPtr> promise;
  std::unique_ptr<Resume> resume;
  ParsedSessionPtr previous;
  InFlight::iterator flight;
  {
    std::unique_lock lock(mu_);
    if (ParsedSessionPtr hit = fresh_session(row, key, depth, stamp, now)) return hit;
    if (const auto f = in_flight_.find({key, depth}); f != in_flight_.end()) {
      std::shared_future<ParsedSessionPtr> pending = f->second;
      lock.unlock();
      return pending.get();
    }
    flight = in_flight_.emplace(std::make_pair(key, depth), promise.get_future().share()).first;
    // The reading in flight takes the slot's last reading, so that resuming
    // can take its events back instead of copying them; callers wait for
    // it meanwhile, and the slot gets what the reading gives.
    HeldReading* held = nullptr;
    if (depth == Depth::Summary) {
      if (const auto it = summaries_.find(key); it != summaries_.end()) held = &it->second;
    } else if (const auto it = opened_.find(key); it != opened_.end()) {
      held = &it->second;
    }
    if (held) {
      resume = std::move(held->resume);
      previous = std::move(held->session);
    }
  }

  Reading reading;
  ParsedSessionPtr result;
  try {
    reading = read(row, path, depth, std::move(resume), std::move(previous));
    if (reading.session) {
      complete_summary(*reading.session, row.complete, key.first, key.second, stamp);
      result = std::make_shared<ParsedSession>(std::move(*reading.session));
    }
  } catch (...) {
    result = nullptr;  // out of memory and the like: read as unreadable
  }

  {
    std::lock_guard lock(mu_);
    try {
      if (keeping) keeping(key);
      if (depth == Depth::Summary) {
        keep_summary(key, stamp, now, reading, result);
      } else {
        keep_opened(key, stamp, now, reading, result);
      }
    } catch (...) {
      // Out of memory and the like: the slot goes, the reading is answered
      // as unreadable, and the next lookup reads the session again.
      forget(key, depth);
      result = nullptr;
    }
    // The entry in flight goes and its callers are answered whatever
    // happened, so that no later lookup waits on a promise never kept.
    in_flight_.erase(flight);
  }
  reading.previous.reset();  // a replaced session is freed outside the lock
  promise.set_value(result);
  return result;
}

void ParseCache::keep_summary(const SessionKey& key, const Stamp& stamp, Clock::time_point now, Reading& reading,
                              ParsedSessionPtr result) {
  if (result) {
    SummarySlot& slot = summaries_[key];
    slot.stamp = stamp;
    slot.stored = now;
    slot.resume = std::move(reading.resume);
    slot.session = std::move(result);
    return;
  }
  const auto it = summaries_.find(key);
  if (it == summaries_.end()) return;
  if (reading.previous) {
    // Unreadable this time: the last result stays for the stamp it had.
    it->second.session = std::move(reading.previous);
    it->second.resume = std::move(reading.resume);
  } else {
    summaries_.erase(it);
  }
}

void ParseCache::keep_opened(const SessionKey& key, const Stamp& stamp, Clock::time_point now, Reading& reading,
                             ParsedSessionPtr result) {
  auto it = opened_.find(key);
  if (!result) {
    if (it == opened_.end()) return;
    if (reading.previous) {
      // Unreadable this time: the last result stays for the stamp it had.
      it->second.session = std::move(reading.previous);
      it->second.resume = std::move(reading.resume);
    } else {
      drop_opened(it);  // its events went into the failed reading
    }
    return;
  }
  if (it == opened_.end()) {
    // A new slot has its place in the order of use before it counts as
    // held, so that one failing to be made leaves neither behind.
    used_.push_front(key);
    try {
      it = opened_.emplace(key, OpenedSlot{}).first;
    } catch (...) {
      used_.pop_front();
      throw;
    }
    it->second.used = used_.begin();
  }
  OpenedSlot& slot = it->second;
  slot.stamp = stamp;
  slot.stored = now;
  slot.resume = std::move(reading.resume);
  slot.detail.chain = slot.detail.chain && reading.went_on();
  slot.settled = reading.settled;
  opened_bytes_ -= slot.bytes;
  slot.base_bytes = session_bytes(*result);
  slot.bytes = slot.base_bytes + slot.detail.bytes();
  opened_bytes_ += slot.bytes;
  slot.session = std::move(result);
  used_.splice(used_.begin(), used_, slot.used);
  fit(key);
}

ParsedSessionPtr ParseCache::whole_summary(const SessionSource& row, const SessionKey& key, const fs::path& path,
                                           const Stamp& stamp, Clock::time_point now) {
  ParsedSessionPtr whole;
  {
    std::lock_guard lock(mu_);
    const auto it = summaries_.find(key);
    if (it != summaries_.end() && it->second.session && fresh(row, it->second, stamp, now)) {
      return it->second.session;
    }
    // Read whole for the summary only: the events are not kept, unless the
    // session is held with its events already.
    const auto opened = opened_.find(key);
    if (opened != opened_.end() && opened->second.session && fresh(row, opened->second, stamp, now)) {
      whole = opened->second.session;
    }
  }
  if (!whole) {
    ReadResult read = no_reader_for(row.id);
    try {
      read = read_once(row, path);
    } catch (...) {
      return nullptr;  // out of memory and the like: read as unreadable
    }
    if (!read) return nullptr;
    complete_summary(*read, row.complete, key.first, key.second, stamp);
    read->events = {};
    whole = std::make_shared<const ParsedSession>(std::move(*read));
  }
  ParsedSessionPtr brief = summary_of(*whole);
  std::lock_guard lock(mu_);
  SummarySlot& slot = summaries_[key];
  slot.stamp = stamp;
  slot.stored = now;
  slot.session = brief;
  return brief;
}

std::shared_ptr<const std::string> ParseCache::detail(const SessionKey& key, const ParsedSessionPtr& session) {
  WrittenDetail old;
  std::size_t settled = 0;
  {
    std::lock_guard lock(mu_);
    const auto it = opened_.find(key);
    if (it != opened_.end() && it->second.session == session) {
      OpenedSlot& slot = it->second;
      settled = slot.settled;
      if (slot.detail.serves(session)) return slot.detail.written.text;
      if (slot.detail.extendable_to(*session)) {
        old = std::move(slot.detail.written);
        slot.detail.written = {};
      }
    }
  }
  const bool extending = static_cast<bool>(old.text);
  const WrittenDetail made =
      extending ? extend_session_detail(std::move(old), *session, settled) : write_session_detail(*session, settled);
  std::lock_guard lock(mu_);
  ++details_;
  if (extending) ++extended_;
  const auto it = opened_.find(key);
  // Kept only while the session it was made from is the cached one; its
  // text counts with the session's bytes.
  if (it != opened_.end() && it->second.session == session) {
    OpenedSlot& slot = it->second;
    slot.detail = {made, session, session->dropped.events, session->dropped.at, true};
    opened_bytes_ -= slot.bytes;
    slot.bytes = slot.base_bytes + slot.detail.bytes();
    opened_bytes_ += slot.bytes;
    fit(key);
  }
  return made.text;
}

void ParseCache::forget(const SessionKey& key, Depth depth) noexcept {
  if (depth == Depth::Summary) {
    if (const auto it = summaries_.find(key); it != summaries_.end()) summaries_.erase(it);
  } else if (const auto it = opened_.find(key); it != opened_.end()) {
    drop_opened(it);
  }
}

void ParseCache::drop_opened(std::map<SessionKey, OpenedSlot>::iterator it) {
  opened_bytes_ -= it->second.bytes;
  used_.erase(it->second.used);
  opened_.erase(it);
}

void ParseCache::fit(const SessionKey& key) {
  while (opened_bytes_ > bounds_.event_cache_bytes && used_.size() > 1) {
    const SessionKey& last = used_.back();
    if (last == key) break;
    drop_opened(opened_.find(last));
  }
}

std::shared_ptr<const void> ParseCache::kept(
    const SessionKey& key, const Stamp& stamp,
    const std::function<std::pair<std::shared_ptr<const void>, std::size_t>()>& make) {
  {
    std::lock_guard lock(mu_);
    const auto it = made_.find(key);
    if (it != made_.end()) {
      if (it->second.stamp == stamp) {
        made_used_.splice(made_used_.begin(), made_used_, it->second.used);
        return it->second.value;
      }
      drop_made(it);  // made from an older version of the file
    }
  }
  auto [value, bytes] = make();
  if (!value) return nullptr;
  std::lock_guard lock(mu_);
  if (const auto it = made_.find(key); it != made_.end()) drop_made(it);
  // A value larger than the whole bound is returned, not kept.
  if (bytes > bounds_.kept_bytes) return value;
  made_used_.push_front(key);
  made_[key] = {stamp, value, bytes, made_used_.begin()};
  made_bytes_ += bytes;
  while (made_bytes_ > bounds_.kept_bytes && made_used_.back() != key) drop_made(made_.find(made_used_.back()));
  return value;
}

void ParseCache::drop_made(std::map<SessionKey, Made>::iterator it) {
  made_bytes_ -= it->second.bytes;
  made_used_.erase(it->second.used);
  made_.erase(it);
}

void ParseCache::keep_only(const std::vector<SessionKey>& listed) {
  const std::set<SessionKey> keys(listed.begin(), listed.end());
  std::lock_guard lock(mu_);
  for (auto it = made_.begin(); it != made_.end();) {
    const auto next = std::next(it);
    if (!keys.count(it->first)) drop_made(it);
    it = next;
  }
}

std::size_t ParseCache::kept_values() const {
  std::lock_guard lock(mu_);
  return made_.size();
}

std::size_t ParseCache::kept_bytes() const {
  std::lock_guard lock(mu_);
  return made_bytes_;
}

std::vector<std::string> ParseCache::working_folders() const {
  std::vector<std::string> out;
  std::lock_guard lock(mu_);
  for (const auto& [key, slot] : summaries_) {
    if (slot.session && slot.session->summary.cwd) out.push_back(*slot.session->summary.cwd);
  }
  for (const auto& [key, slot] : opened_) {
    if (slot.session && slot.session->summary.cwd) out.push_back(*slot.session->summary.cwd);
  }
  return out;
}

ParseCounters ParseCache::counters() const {
  return {full_reads_.load(), resumed_.load(), bytes_.load(), peak_.load(), details_.load(), extended_.load()};
}

std::size_t ParseCache::sessions() const {
  std::lock_guard lock(mu_);
  std::set<SessionKey> keys;
  for (const auto& [key, slot] : summaries_) keys.insert(key);
  for (const auto& [key, slot] : opened_) keys.insert(key);
  return keys.size();
}

std::size_t ParseCache::opened_sessions() const {
  std::lock_guard lock(mu_);
  return opened_.size();
}

std::size_t ParseCache::opened_bytes() const {
  std::lock_guard lock(mu_);
  return opened_bytes_;
}

void ParseCache::clear() {
  std::lock_guard lock(mu_);
  summaries_.clear();
  opened_.clear();
  made_.clear();
  made_used_.clear();
  made_bytes_ = 0;
  used_.clear();
  opened_bytes_ = 0;
}

}  // namespace zelto
