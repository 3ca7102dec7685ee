#include "sessions/parse_cache.hpp"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <set>

#include "sessions/readers/databases.hpp"
#include "sessions/readers/event_bound.hpp"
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

// The bytes the reader kept beside a session holds of its own. A reader
// that lent its events to the session holds none; one that did not read the
// transcript's unfinished last line into a copy of itself, which gave the
// session, and still holds the events before that line: the session's
// lasting events, and its usage samples and prompt times.
std::size_t kept_reader_bytes(const LastReading& last, std::size_t lasting_events) {
  if (!last.session || !last.resume || !last.resume->reader || last.resume->lent) return 0;
  const ParsedSession& p = *last.session;
  std::size_t n = 0;
  for (std::size_t i = 0; i < std::min(lasting_events, p.events.size()); ++i) n += event_bytes(p.events[i]);
  return n + p.usage_samples.size() * sizeof(UsageSample) + p.prompt_times.size() * sizeof(std::int64_t);
}

// The summary-level copy of a session read whole: what the list, the usage
// estimate and the attention level read, without the events.
ParsedSession summary_of(const ParsedSession& full) {
  ParsedSession p;
  p.summary = full.summary;
  p.usage_samples = full.usage_samples;
  p.prompt_times = full.prompt_times;
  return p;
}

}  // namespace

bool ParseCache::serves_stamp(const SessionSource& row, const KeptReading& kept, const Stamp& stamp,
                              Clock::time_point now) {
  const bool young = row.database && now - kept.read_at < kDatabaseReuse;
  return kept.stamp == stamp || young;
}

ParseCache::Reading ParseCache::read(const SessionSource& row, const fs::path& path, ReadFor for_what,
                                     LastReading& last, bool listed) {
  Reading out{no_reader_for(row.id)};
  // The settings as they stand now, for the sources that read them.
  const std::shared_ptr<const Settings> settings =
      (listed && row.read_in_folders) || row.label ? this->settings() : nullptr;
  if (row.lines) {
    std::unique_ptr<LinesReader> new_reader = row.lines();
    if (for_what == ReadFor::List) new_reader->read_summary_only();
    if (bounds_.session_event_bytes) new_reader->set_event_budget(bounds_.session_event_bytes);
    // The reading with events notes where the pictures are, so that they
    // are saved without reading the transcript again.
    LinesResult r = read_lines(path, std::move(new_reader), last, bounds_.read_bytes,
                               for_what == ReadFor::Opening ? row.picture_lines : PictureFinder{});
    bytes_ += r.read.bytes;
    for (std::uint64_t p = peak_.load(); r.read.peak > p && !peak_.compare_exchange_weak(p, r.read.peak);) {
    }
    if (r.session) ++(r.resumed ? resumed_ : full_reads_);
    out.session = std::move(r.session);
    out.resume = std::move(r.resume);
    out.went_on_by_lines = r.resumed && !row.finish;
    out.lasting_events = r.lasting_events;
    out.pictures = std::move(r.pictures);
  } else if (row.read) {
    out.session = listed && row.read_in_folders ? row.read_in_folders(*settings, path.native())
                                                : row.read(path.native());
    if (out.session) ++full_reads_;
    // Read whole, its events are held to the bound here, once its notices
    // are noted.
    if (out.session && bounds_.session_event_bytes) {
      watch_limit_notices(*out.session, 0);
      EventBound::fit(*out.session, bounds_.session_event_bytes);
    }
  }
  if (out.session && row.finish) row.finish(path, *out.session);
  if (out.session && row.label) out.session->summary.source_label = row.label(*settings, path);
  return out;
}

std::shared_ptr<const Settings> ParseCache::settings() const {
  std::shared_ptr<const Settings> s = settings_ ? settings_() : nullptr;
  return s ? s : std::make_shared<const Settings>();
}

ParseCache::ReadResult ParseCache::read_once(const SessionSource& row, const fs::path& path) {
  LastReading none;
  return std::move(read(row, path, ReadFor::Opening, none, /*listed=*/false).session);
}

ParsedSessionPtr ParseCache::lookup(const SessionSource& row, const SessionKey& key, const fs::path& path,
                                    ReadFor for_what, const Stamp& stamp, Clock::time_point now,
                                    std::string* failure) {
  std::promise<ParsedSessionPtr> promise;
  Holds::iterator it;
  KeptReading* kept = nullptr;
  {
    std::unique_lock lock(mu_);
    it = holds_.try_emplace(key).first;
    SessionHold& hold = it->second;
    kept = for_what == ReadFor::List ? &hold.listed : static_cast<KeptReading*>(&hold.opened);
    if (kept->is_running()) {
      if (waiting) waiting(key);
      if (for_what == ReadFor::Opening) hold.opened.awaited = true;
      std::shared_future<ParsedSessionPtr> pending = kept->running;
      lock.unlock();
      return pending.get();
    }
    if (kept->last && serves_stamp(row, *kept, stamp, now)) {
      if (for_what == ReadFor::Opening && hold.opened.counted) {
        used_.splice(used_.begin(), used_, hold.opened.used);  // just used
      }
      return kept->last.session.share();
    }
    kept->running = promise.get_future().share();
  }

  // The reading goes on in the hold: until it is kept, no one else touches
  // `kept->last`, and a map node stays where it is.
  Reading reading;
  OwnedShared<ParsedSession> session;
  try {
    reading = read(row, path, for_what, kept->last);
    if (reading.session) {
      complete_summary(*reading.session, row.complete, key.first, key.second, stamp);
      session = OwnedShared<ParsedSession>(std::move(*reading.session));
    } else if (failure) {
      *failure = reading.session.error();
    }
  } catch (...) {
    session.reset();  // out of memory and the like: read as unreadable
  }
  ParsedSessionPtr result = session.share();
  {
    std::lock_guard lock(mu_);
    try {
      if (keeping) keeping(key);
      if (session) {
        keep_reading(key, it->second, for_what, stamp, now, session, reading);
      } else {
        kept_after_failure(it, for_what);
      }
    } catch (...) {
      // Out of memory and the like: the reading goes, it is answered as
      // unreadable, and the next lookup reads the session again.
      forget(it, for_what);
      result = nullptr;
    }
    // Its callers are answered whatever happened, so that no later lookup
    // waits on a reading that ended.
    kept->running = {};
    erase_if_empty(it);
  }
  // A replaced session (now in `session`) is freed outside the lock.
  session.reset();
  promise.set_value(result);
  return result;
}

void ParseCache::keep_reading(const SessionKey& key, SessionHold& hold, ReadFor for_what, const Stamp& stamp,
                              Clock::time_point now, OwnedShared<ParsedSession>& session, Reading& reading) {
  KeptReading& kept = for_what == ReadFor::List ? hold.listed : static_cast<KeptReading&>(hold.opened);
  if (for_what == ReadFor::Opening && !hold.opened.counted) {
    used_.push_front(key);
    hold.opened.used = used_.begin();
    hold.opened.counted = true;
  }
  // The session and where the next reading goes on from are kept together
  // (a reader that lent its events lent them to this session); the one
  // replaced goes back to the caller, to be freed outside the lock.
  assert(!reading.resume || !reading.resume->lent || session);
  std::swap(kept.last.session, session);
  kept.last.resume = std::move(reading.resume);
  kept.stamp = stamp;
  kept.read_at = now;
  if (for_what == ReadFor::List) return;
  OpenedReading& opened = hold.opened;
  opened.detail.grown_by_lines = opened.detail.grown_by_lines && reading.went_on_by_lines;
  opened.lasting_events = reading.lasting_events;
  opened.pictures = std::move(reading.pictures);
  recount(opened, session_bytes(*opened.last.session) + kept_reader_bytes(opened.last, opened.lasting_events));
  used_.splice(used_.begin(), used_, opened.used);
  fit(key);
}

void ParseCache::kept_after_failure(Holds::iterator it, ReadFor for_what) {
  // Unreadable this time: the last reading stays for the stamp it had, as
  // far as the failed reading left it (read_lines); one whose events went
  // into the failed reading goes.
  if (for_what == ReadFor::List) return;
  OpenedReading& opened = it->second.opened;
  // One whose events were let go while it ran is not held either.
  if (!opened.last || !opened.counted) {
    let_go_events(opened);
    opened.last = {};
  }
}

void ParseCache::recount(OpenedReading& opened, std::size_t base_bytes) {
  assert(opened.counted);
  opened_bytes_ -= opened.bytes;
  opened.base_bytes = base_bytes;
  opened.bytes = opened.base_bytes + opened.detail.bytes();
  opened_bytes_ += opened.bytes;
}

ParsedSessionPtr ParseCache::whole_summary(const SessionSource& row, const SessionKey& key, const fs::path& path,
                                           const Stamp& stamp, Clock::time_point now) {
  std::promise<ParsedSessionPtr> listing, opening;
  Holds::iterator it;
  ParsedSessionPtr whole;    // the session held with its events, when it serves
  bool marks_opened = false;  // the reading runs under the opened mark too
  for (;;) {
    std::unique_lock lock(mu_);
    it = holds_.try_emplace(key).first;
    SessionHold& hold = it->second;
    if (hold.listed.is_running()) {
      if (waiting) waiting(key);
      std::shared_future<ParsedSessionPtr> pending = hold.listed.running;
      lock.unlock();
      return pending.get();
    }
    if (hold.listed.last && serves_stamp(row, hold.listed, stamp, now)) return hold.listed.last.session.share();
    if (hold.opened.is_running()) {
      if (waiting) waiting(key);
      std::shared_future<ParsedSessionPtr> pending = hold.opened.running;
      lock.unlock();
      if (!pending.get()) return nullptr;
      continue;  // that reading is kept now: its summary serves when its stamp does
    }
    // Read whole for the summary only: the events are not kept, unless the
    // session is held with its events already.
    if (hold.opened.last && serves_stamp(row, hold.opened, stamp, now)) {
      whole = hold.opened.last.session.share();
    } else {
      hold.opened.running = opening.get_future().share();
      hold.opened.awaited = false;
      marks_opened = true;
    }
    hold.listed.running = listing.get_future().share();
    break;
  }

  // As in `lookup`: until the reading is kept, it alone touches the hold's
  // readings it marked.
  Reading reading;
  OwnedShared<ParsedSession> full, brief;
  try {
    if (!whole) {
      LastReading none;
      reading = read(row, path, ReadFor::Opening, none);
      if (reading.session) {
        complete_summary(*reading.session, row.complete, key.first, key.second, stamp);
        full = OwnedShared<ParsedSession>(std::move(*reading.session));
        whole = full.share();
      }
    }
    if (whole) brief = OwnedShared<ParsedSession>(summary_of(*whole));
  } catch (...) {
    full.reset();  // out of memory and the like: read as unreadable
    brief.reset();
  }
  ParsedSessionPtr out = brief.share();
  ParsedSessionPtr opened_out = full.share();
  {
    std::lock_guard lock(mu_);
    SessionHold& hold = it->second;
    hold.listed.running = {};
    if (marks_opened) hold.opened.running = {};
    try {
      if (brief) {
        std::swap(hold.listed.last.session, brief);
        hold.listed.last.resume.reset();
        hold.listed.stamp = stamp;
        hold.listed.read_at = now;
      }
      // A load waited for this reading: the hold keeps its events, as that
      // load's own reading would have. Otherwise what the opened reading
      // held stays, unless its events were let go meanwhile.
      if (marks_opened && full && hold.opened.awaited) {
        keep_reading(key, hold, ReadFor::Opening, stamp, now, full, reading);
      } else if (marks_opened) {
        kept_after_failure(it, ReadFor::Opening);
      }
    } catch (...) {
      // Out of memory and the like, keeping the events: the loads that
      // waited are answered as unreadable, and the next one reads again.
      forget(it, ReadFor::Opening);
      opened_out = nullptr;
    }
    erase_if_empty(it);
  }
  // Replaced sessions are freed outside the lock.
  full.reset();
  brief.reset();
  listing.set_value(out);
  if (marks_opened) opening.set_value(opened_out);
  return out;
}

std::shared_ptr<const std::string> ParseCache::detail(const SessionKey& key, const ParsedSessionPtr& session) {
  // The kept detail serves only the held session it was made from, read by
  // no reading that runs now.
  const auto opened_of = [&]() -> OpenedReading* {
    const auto it = holds_.find(key);
    if (it == holds_.end()) return nullptr;
    OpenedReading& opened = it->second.opened;
    return !opened.is_running() && opened.last.session.shares(session) ? &opened : nullptr;
  };
  WrittenDetail old;
  std::size_t lasting = 0;
  {
    std::lock_guard lock(mu_);
    if (OpenedReading* opened = opened_of()) {
      lasting = opened->lasting_events;
      if (opened->detail.serves(session)) return opened->detail.written.text.share();
      if (opened->detail.extendable_to(*session)) {
        old = std::move(opened->detail.written);
        opened->detail.written = {};
      }
    }
  }
  const bool extending = static_cast<bool>(old.text);
  WrittenDetail made =
      extending ? extend_session_detail(std::move(old), *session, lasting) : write_session_detail(*session, lasting);
  std::shared_ptr<const std::string> text = made.text.share();
  std::lock_guard lock(mu_);
  ++details_;
  if (extending) ++extended_;
  // Kept only while the session it was made from is the held one; its text
  // counts with the session's bytes.
  if (OpenedReading* opened = opened_of()) {
    opened->detail = {std::move(made), session, session->dropped.events, session->dropped.at, true};
    recount(*opened, opened->base_bytes);
    fit(key);
  }
  return text;
}

std::shared_ptr<const PictureLines> ParseCache::picture_lines(const SessionKey& key) const {
  std::lock_guard lock(mu_);
  const auto it = holds_.find(key);
  return it == holds_.end() ? nullptr : it->second.opened.pictures;
}

void ParseCache::let_go_events(OpenedReading& opened) {
  if (opened.counted) {
    opened_bytes_ -= opened.bytes;
    used_.erase(opened.used);
    opened.counted = false;
  }
  opened.bytes = opened.base_bytes = 0;
  opened.detail = {};
  opened.pictures = {};
  // A reading that runs owns `last` until it keeps its own result.
  if (!opened.is_running()) opened.last = {};
}

void ParseCache::forget(Holds::iterator it, ReadFor for_what) noexcept {
  SessionHold& hold = it->second;
  if (for_what == ReadFor::List) {
    hold.listed.last = {};
  } else {
    let_go_events(hold.opened);
    hold.opened.last = {};
  }
}

void ParseCache::erase_if_empty(Holds::iterator it) {
  if (it->second.empty()) holds_.erase(it);
}

void ParseCache::fit(const SessionKey& key) {
  while (opened_bytes_ > bounds_.event_cache_bytes && used_.size() > 1) {
    const SessionKey last = used_.back();
    if (last == key) break;
    const auto it = holds_.find(last);
    let_go_events(it->second.opened);
    erase_if_empty(it);
  }
}

std::shared_ptr<const void> ParseCache::made_value(
    const SessionKey& key, const Stamp& stamp,
    const std::function<std::pair<std::shared_ptr<const void>, std::size_t>()>& make) {
  {
    std::lock_guard lock(mu_);
    const auto it = made_values_.find(key);
    if (it != made_values_.end()) {
      if (it->second.stamp == stamp) {
        made_values_used_.splice(made_values_used_.begin(), made_values_used_, it->second.used);
        return it->second.value;
      }
      drop_made_value(it);  // made from an older version of the file
    }
  }
  auto [value, bytes] = make();
  if (!value) return nullptr;
  std::lock_guard lock(mu_);
  if (const auto it = made_values_.find(key); it != made_values_.end()) drop_made_value(it);
  // A value larger than the whole bound is returned, not kept.
  if (bytes > bounds_.made_values_bytes) return value;
  made_values_used_.push_front(key);
  made_values_[key] = {stamp, value, bytes, made_values_used_.begin()};
  made_values_bytes_ += bytes;
  while (made_values_bytes_ > bounds_.made_values_bytes && made_values_used_.back() != key) drop_made_value(made_values_.find(made_values_used_.back()));
  return value;
}

void ParseCache::drop_made_value(std::map<SessionKey, MadeValue>::iterator it) {
  made_values_bytes_ -= it->second.bytes;
  made_values_used_.erase(it->second.used);
  made_values_.erase(it);
}

void ParseCache::keep_only(const std::vector<SessionKey>& listed) {
  const std::set<SessionKey> keys(listed.begin(), listed.end());
  std::lock_guard lock(mu_);
  for (auto it = made_values_.begin(); it != made_values_.end();) {
    const auto next = std::next(it);
    if (!keys.count(it->first)) drop_made_value(it);
    it = next;
  }
}

std::size_t ParseCache::made_values() const {
  std::lock_guard lock(mu_);
  return made_values_.size();
}

std::size_t ParseCache::made_values_bytes() const {
  std::lock_guard lock(mu_);
  return made_values_bytes_;
}

std::vector<std::string> ParseCache::working_folders() const {
  std::vector<std::string> out;
  std::lock_guard lock(mu_);
  for (const bool opened : {false, true}) {
    for (const auto& [key, hold] : holds_) {
      const KeptReading& kept = opened ? static_cast<const KeptReading&>(hold.opened) : hold.listed;
      if (!kept.is_running() && kept.last && kept.last.session->summary.cwd) {
        out.push_back(*kept.last.session->summary.cwd);
      }
    }
  }
  return out;
}

ParseCounters ParseCache::counters() const {
  return {full_reads_.load(), resumed_.load(), bytes_.load(), peak_.load(), details_.load(), extended_.load()};
}

std::size_t ParseCache::sessions() const {
  std::lock_guard lock(mu_);
  std::size_t n = 0;
  for (const auto& [key, hold] : holds_) n += !hold.empty();
  return n;
}

std::size_t ParseCache::opened_sessions() const {
  std::lock_guard lock(mu_);
  return used_.size();
}

std::size_t ParseCache::opened_bytes() const {
  std::lock_guard lock(mu_);
  return opened_bytes_;
}

void ParseCache::clear() {
  std::lock_guard lock(mu_);
  for (auto it = holds_.begin(); it != holds_.end();) {
    const auto next = std::next(it);
    SessionHold& hold = it->second;
    let_go_events(hold.opened);
    if (!hold.listed.is_running()) hold.listed.last = {};
    erase_if_empty(it);
    it = next;
  }
  made_values_.clear();
  made_values_used_.clear();
  made_values_bytes_ = 0;
}

}  // namespace zelto
