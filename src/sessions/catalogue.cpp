#include "sessions/catalogue.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>

#include "sessions/pictures.hpp"
#include "sessions/readers/databases.hpp"
#include "sessions/readers/readers.hpp"
#include "sessions/resume.hpp"
#include "sessions/session_detail.hpp"
#include "store/paths.hpp"
#include "store/store.hpp"
#include "util/text.hpp"

namespace zelto {

namespace {

// However small the cache of opened sessions, an opened session's events
// may take this much.
constexpr std::size_t kMinSessionEventBytes = std::size_t{64} << 10;

// Cold parses run on at most this many threads; each reads its file in
// pieces, so memory stays bounded by the thread count.
constexpr unsigned kMaxParseThreads = 8;

std::vector<std::string_view> path_pieces(std::string_view path) {
  std::vector<std::string_view> pieces;
  std::size_t i = 0;
  bool first = true;
  if (!path.empty() && path[0] == '/') pieces.push_back("/");
  while (i < path.size()) {
    const auto next = path.find('/', i);
    const std::string_view piece = path.substr(i, next == std::string_view::npos ? next : next - i);
    if (!piece.empty() && !(piece == "." && !(first && path[0] != '/'))) pieces.push_back(piece);
    if (!piece.empty()) first = false;
    if (next == std::string_view::npos) break;
    i = next + 1;
  }
  return pieces;
}

using Clock = Catalogue::Clock;
using Key = std::pair<std::string, std::string>;  // source id, path text
using ReadResult = tl::expected<ParsedSession, std::string>;

tl::unexpected<std::string> no_reader(std::string_view source) {
  return tl::make_unexpected("Zelto has no reader for the source \"" +
                             cut_chars(lossy_utf8(source), 80) + "\".");
}

std::size_t session_bytes(const ParsedSession& p) {
  std::size_t n = sizeof(ParsedSession);
  for (const auto& e : p.events) n += event_bytes(e);
  for (const auto& a : p.artifacts) n += sizeof(Artifact) + a.name.size() + a.content.size();
  n += p.usage_samples.size() * sizeof(UsageSample) + p.prompt_times.size() * sizeof(std::int64_t);
  return n;
}

// Holds a session read whole to the bound on its events, as the line
// readers hold theirs: when its events cost more (event_cost, what they
// take held and written out), it keeps its first events (a quarter of the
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

struct Catalogue::Cache {
  // What the cache holds of one session at one depth.
  struct Slot {
    Stamp stamp;
    Clock::time_point stored;
    ParsedSessionPtr session;
    std::unique_ptr<Resume> resume;
    // Sessions with their events only: their bytes, their place in the order
    // of use and the detail the page was last given.
    std::size_t bytes = 0;       // of the session and its written detail
    std::size_t base_bytes = 0;  // of the session alone
    std::list<Key>::iterator used;
    std::size_t settled = 0;     // the session's leading events from complete lines
    // The detail the page was last given, written out, the session it was
    // made from, and what a later reading must match to extend it instead
    // of writing it anew: every reading since went on from the one before
    // (`chain`), none dropped events, and the events it holds as settled
    // are the same.
    WrittenDetail reply;
    // The session the reply was made from. A weak reference, not its
    // address: a session read again after an append may be allocated where
    // the freed one stood, and must not pass for it.
    std::weak_ptr<const ParsedSession> reply_for;
    // The events the reply's session dropped and where: the note that marks
    // them stands in the reply's text, so a reading with another gap writes
    // the detail anew.
    std::uint64_t reply_dropped = 0;
    std::size_t reply_gap_at = 0;
    bool chain = false;

    std::size_t reply_bytes() const { return reply.text ? reply.text->size() : 0; }
  };

  // How one reading went, for the detail kept beside the session.
  struct ReadInfo {
    bool resumed = false;
    bool extendable = false;  // read by lines with no side files added after
    std::size_t settled = 0;
  };

  // Whether a cached reading serves for the stamp: the same stamp, or a
  // database session read less than 20 seconds ago.
  static bool fresh(const SessionSource& row, const Slot& slot, const Stamp& stamp, Clock::time_point now) {
    const bool young =
        row.database && std::chrono::duration_cast<std::chrono::seconds>(now - slot.stored).count() <= 19;
    return slot.stamp == stamp || young;
  }

  std::mutex mu;
  // Every session summarised, never pruned: a summary with the reader's state
  // to read on from is small.
  std::map<Key, Slot> summaries;
  // Sessions with their events, for the sessions that were opened: bounded by
  // bytes, the least recently used leaving first.
  std::map<Key, Slot> full;
  std::list<Key> used;  // most recently used first
  std::size_t full_bytes = 0;
  std::size_t budget = kEventCacheBytes;
  std::size_t session_event_bytes = 0;  // 0: the readers' own bound
  // One read in flight per key and depth; callers that miss meanwhile wait.
  std::map<std::pair<Key, Depth>, std::shared_future<ParsedSessionPtr>> in_flight;
  std::uint64_t read_bytes = kSessionReadBytes;
  // Values made from sessions with their events (search's texts), by key:
  // bounded by bytes, the least recently used leaving first.
  struct Made {
    Stamp stamp;
    std::shared_ptr<const void> value;
    std::size_t bytes = 0;
    std::list<Key>::iterator used;
  };
  std::map<Key, Made> made;
  std::list<Key> made_used;  // most recently used first
  std::size_t made_bytes = 0;
  std::size_t made_budget = kKeptSearchBytes;

  void drop_made(std::map<Key, Made>::iterator it) {
    made_bytes -= it->second.bytes;
    made_used.erase(it->second.used);
    made.erase(it);
  }
  std::atomic<std::uint64_t> full_reads{0}, resumed{0}, bytes{0}, peak{0}, details{0};

  std::map<Key, Slot>& table(Depth d) { return d == Depth::Summary ? summaries : full; }

  void count(const LineStreamResult& read) {
    bytes += read.bytes;
    for (std::uint64_t p = peak.load(); read.peak > p && !peak.compare_exchange_weak(p, read.peak);) {
    }
  }

  // Marks a session with events as just used.
  void touch(Slot& slot) { used.splice(used.begin(), used, slot.used); }

  void drop_full(std::map<Key, Slot>::iterator it) {
    full_bytes -= it->second.bytes;
    used.erase(it->second.used);
    full.erase(it);
  }

  // Stores a session with events, then lets the least recently used others
  // go while the whole is over the budget. Callers hold `mu`.
  void store_full(const Key& key, Slot& slot, ParsedSessionPtr session) {
    full_bytes -= slot.bytes;
    slot.base_bytes = session ? session_bytes(*session) : 0;
    slot.bytes = slot.base_bytes + slot.reply_bytes();
    full_bytes += slot.bytes;
    slot.session = std::move(session);
    used.splice(used.begin(), used, slot.used);
    fit(key);
  }

  // Lets the least recently used sessions other than `key` go while the
  // whole is over the budget.
  void fit(const Key& key) {
    while (full_bytes > budget && used.size() > 1) {
      const Key& last = used.back();
      if (last == key) break;
      drop_full(full.find(last));
    }
  }

  // Reads the session with its source's reader, going on from `resume`
  // when the source's reader can.
  ReadResult read(const SessionSource& row, const fs::path& path, Depth depth,
                  std::unique_ptr<Resume>& resume, ParsedSessionPtr& previous, ReadInfo* info = nullptr) {
    ReadResult session = no_reader(row.id);
    if (row.lines) {
      std::unique_ptr<LinesReader> fresh = row.lines();
      if (depth == Depth::Summary) fresh->read_summary_only();
      if (session_event_bytes) fresh->set_event_budget(session_event_bytes);
      LinesResult r = read_lines(path, std::move(fresh), std::move(resume), previous, read_bytes);
      resume = std::move(r.resume);
      count(r.read);
      if (info) *info = {r.resumed, !row.finish, r.settled};
      if (r.session) ++(r.resumed ? resumed : full_reads);
      // A file read only in part says so in its summary.
      if (r.session && r.cut) r.session->summary.listing = read_in_part(r.reached, r.size);
      session = std::move(r.session);
    } else if (row.read) {
      session = row.read(path.native());
      if (session) ++full_reads;
      // Read whole, its events are held to the bound here.
      if (session && session_event_bytes) fit_events(*session, session_event_bytes);
    }
    if (session && row.finish) row.finish(path, *session);
    return session;
  }
};

Catalogue::Catalogue() : Catalogue(Parts{}) {}
Catalogue::Catalogue(Parts parts) : parts_(std::move(parts)), cache_(std::make_unique<Cache>()) {
  if (parts_.event_cache_bytes) cache_->budget = parts_.event_cache_bytes;
  // An opened session is held with its written detail: half the cache each
  // lets both fit, whatever the session's texts (see event_cost).
  cache_->session_event_bytes = parts_.session_event_bytes
                                    ? parts_.session_event_bytes
                                    : std::min(kMaxSessionEventBytes,
                                               std::max(cache_->budget / 2, kMinSessionEventBytes));
  if (parts_.session_read_bytes) cache_->read_bytes = parts_.session_read_bytes;
  if (parts_.kept_bytes) cache_->made_budget = parts_.kept_bytes;
}
Catalogue::~Catalogue() = default;

const SessionSource* Catalogue::source(std::string_view id) const {
  for (const auto& s : parts_.sources) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

std::optional<Json> Catalogue::setting(std::string_view pointer) const {
  return parts_.settings ? parts_.settings(pointer) : store_pointer(pointer);
}

std::set<std::string> Catalogue::disabled_sources() const {
  std::set<std::string> out;
  const auto v = setting("/watch/sources");
  if (!v || !v->is_object()) return out;
  for (auto it = v->begin(); it != v->end(); ++it) {
    if (it.value().is_boolean() && !it.value().get<bool>()) out.insert(it.key());
  }
  return out;
}

std::vector<ScanEntry> Catalogue::scan() { return scan(roots(), disabled_sources()); }

std::vector<ScanEntry> Catalogue::scan(const ScanRoots& roots,
                                       const std::set<std::string>& disabled) const {
  // The sources in the scan's order: by step, then as the table lists them.
  std::vector<const SessionSource*> order;
  for (const auto& s : parts_.sources) order.push_back(&s);
  std::stable_sort(order.begin(), order.end(), [](const SessionSource* a, const SessionSource* b) {
    return a->scan_step < b->scan_step;
  });
  const ScanContext context{roots, *this};
  std::vector<ScanEntry> out;
  for (const SessionSource* s : order) {
    // A disabled source is skipped entirely: none of its folders is read.
    if (disabled.count(s->id)) continue;
    if (s->files) keep_newest(s->id, s->files(context), s->keep, out);
    if (s->list) {
      for (auto& e : s->list(context)) {
        e.source = s->id;
        // A lister may leave the stamp to the catalogue.
        if (e.stamp == FileStamp{}) e.stamp = stamp(s->id, e.path);
        out.push_back(std::move(e));
      }
    }
  }
  return out;
}

std::vector<Shot> Catalogue::pictures(std::string_view source, const fs::path& path) const {
  const SessionSource* row = this->source(source);
  if (!row || !row->pictures) return {};
  return row->pictures(path);
}

namespace {

// Runs `one` for every entry on a few threads; the results in entry order.
// The largest files are taken first, so that a long transcript met last does
// not leave one thread reading it while the others wait.
template <class One>
std::vector<ParsedSessionPtr> for_entries(const std::vector<ScanEntry>& entries, One&& one) {
  std::vector<ParsedSessionPtr> out(entries.size());
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  const unsigned threads =
      static_cast<unsigned>(std::min<std::size_t>({hw, kMaxParseThreads, entries.size()}));
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return entries[a].stamp.size > entries[b].stamp.size;
  });
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t k; (k = next++) < order.size();) {
      const std::size_t i = order[k];
      out[i] = one(entries[i]);
    }
  };
  if (threads <= 1) {
    work();
    return out;
  }
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  return out;
}

}  // namespace

std::vector<ParsedSessionPtr> Catalogue::parse_entries(const std::vector<ScanEntry>& entries) {
  return for_entries(entries, [this](const ScanEntry& e) { return parse(e.source, e.path, &e.stamp); });
}

std::vector<ParsedSessionPtr> Catalogue::summarize_entries(const std::vector<ScanEntry>& entries) {
  return for_entries(entries, [this](const ScanEntry& e) { return summarize(e.source, e.path, &e.stamp); });
}

std::vector<SessionSummary> Catalogue::list_summaries() { return list_summaries(scan()); }

std::vector<SessionSummary> Catalogue::list_summaries(const std::vector<ScanEntry>& entries) {
  const auto sessions = summarize_entries(entries);
  std::vector<SessionSummary> out;
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    const auto& s = sessions[i];
    if (!s || s->summary.user_turns == 0) continue;
    out.push_back(s->summary);
    // The list's own word on a store it read only in part; else the
    // reading's on a file it read only in part.
    if (entries[i].listing) out.back().listing = entries[i].listing;
  }
  std::stable_sort(out.begin(), out.end(), [](const SessionSummary& a, const SessionSummary& b) {
    return a.updated > b.updated;
  });
  return out;
}

tl::expected<std::shared_ptr<const std::string>, std::string> Catalogue::load(std::string_view id, bool with_images) {
  const auto bar = id.find('|');
  if (bar == std::string_view::npos) return tl::make_unexpected(std::string("Bad session id."));
  return load(id, with_images, scan());
}

tl::expected<std::shared_ptr<const std::string>, std::string> Catalogue::load(
    std::string_view id, bool with_images, const std::vector<ScanEntry>& entries) {
  const auto bar = id.find('|');
  if (bar == std::string_view::npos) return tl::make_unexpected(std::string("Bad session id."));
  const std::string_view wanted = id.substr(bar + 1);
  const ScanEntry* entry = nullptr;
  for (const auto& e : entries) {
    // Compared as the id shows the path: the bytes of a name that is not
    // valid UTF-8 stand escaped in the id.
    if (same_session_path(session_path_text(e.path), wanted)) {
      entry = &e;
      break;
    }
  }
  if (!entry) {
    return tl::make_unexpected(std::string("That session is outside the folders Zelto reads."));
  }
  // The listed entry's own path is read, so the session read is exactly the
  // one that was listed, whatever spelling the id used.
  const auto session = parse(entry->source, entry->path, &entry->stamp);
  if (!session) return tl::make_unexpected(std::string("Could not read the session."));
  std::shared_ptr<const std::string> text = detail(entry->source, entry->path, session);
  if (with_images) text = detail_with_pictures(std::move(text), pictures(entry->source, entry->path));
  return text;
}

Stamp Catalogue::stamp(std::string_view source, const fs::path& path) const {
  const SessionSource* row = this->source(source);
  if (!row || !row->database) return file_stamp(path);
  const std::string& id = path.native();
  if (!split_database_id(id)) return {};
  return database_stamp(id);
}

tl::expected<ParsedSession, std::string> Catalogue::read(std::string_view source,
                                                         const fs::path& path) const {
  const SessionSource* row = this->source(source);
  if (!row) return no_reader(source);
  std::unique_ptr<Resume> none;
  ParsedSessionPtr no_previous;
  return cache_->read(*row, path, Depth::Full, none, no_previous);
}

ParsedSessionPtr Catalogue::parse(std::string_view source, const fs::path& path, const Stamp* known) {
  return cached(Depth::Full, source, path, known);
}

ParsedSessionPtr Catalogue::summarize(std::string_view source, const fs::path& path, const Stamp* known) {
  const SessionSource* row = this->source(source);
  if (!row || !row->readable()) return nullptr;
  if (row->lines && row->summary_reading) return cached(Depth::Summary, source, path, known);
  // Read whole once; the summary stays when the events leave the cache.
  const Stamp stamp = known ? *known : this->stamp(source, path);
  const Key key{std::string(source), session_path_text(path)};
  Cache& c = *cache_;
  {
    std::lock_guard lock(c.mu);
    const auto it = c.summaries.find(key);
    if (it != c.summaries.end() && it->second.session && Cache::fresh(*row, it->second, stamp, parts_.now())) {
      return it->second.session;
    }
  }
  // Read whole for the summary only: the events are not kept, unless the
  // session is held with its events already.
  ParsedSessionPtr whole;
  {
    std::lock_guard lock(c.mu);
    const auto it = c.full.find(key);
    if (it != c.full.end() && it->second.session && Cache::fresh(*row, it->second, stamp, parts_.now())) {
      whole = it->second.session;
    }
  }
  if (!whole) {
    std::unique_ptr<Resume> none;
    ParsedSessionPtr no_previous;
    ReadResult read = no_reader(source);
    try {
      read = c.read(*row, path, Depth::Full, none, no_previous);
    } catch (...) {
      return nullptr;  // out of memory and the like: read as unreadable
    }
    if (!read) return nullptr;
    complete_summary(*read, row->complete, source, key.second, stamp);
    read->events = {};
    whole = std::make_shared<const ParsedSession>(std::move(*read));
  }
  ParsedSessionPtr brief = summary_of(*whole);
  std::lock_guard lock(c.mu);
  Cache::Slot& slot = c.summaries[key];
  slot.stamp = stamp;
  slot.stored = parts_.now();
  slot.session = brief;
  return brief;
}

ParsedSessionPtr Catalogue::cached(Depth depth, std::string_view source, const fs::path& path,
                                   const Stamp* known) {
  const SessionSource* row = this->source(source);
  if (!row || !row->readable()) return nullptr;
  const Stamp stamp = known ? *known : this->stamp(source, path);
  const std::string text = session_path_text(path);
  const Key key{std::string(source), text};
  Cache& c = *cache_;
  std::map<Key, Cache::Slot>& table = c.table(depth);

  std::promise<ParsedSessionPtr> promise;
  std::unique_ptr<Resume> resume;
  ParsedSessionPtr previous;
  {
    std::unique_lock lock(c.mu);
    const auto it = table.find(key);
    if (it != table.end() && it->second.session && Cache::fresh(*row, it->second, stamp, parts_.now())) {
      if (depth == Depth::Full) c.touch(it->second);
      return it->second.session;
    }
    if (const auto f = c.in_flight.find({key, depth}); f != c.in_flight.end()) {
      std::shared_future<ParsedSessionPtr> pending = f->second;
      lock.unlock();
      return pending.get();
    }
    c.in_flight.emplace(std::make_pair(key, depth), promise.get_future().share());
    if (it != table.end()) {
      // The slot gives up its result while the file is read on, so that
      // reading on can take the result's events back instead of copying
      // them; callers meanwhile wait for the read in flight.
      resume = std::move(it->second.resume);
      previous = std::move(it->second.session);
    }
  }

  ParsedSessionPtr result;
  Cache::ReadInfo info;
  try {
    if (auto session = c.read(*row, path, depth, resume, previous, &info)) {
      complete_summary(*session, row->complete, source, text, stamp);
      result = std::make_shared<ParsedSession>(std::move(*session));
    }
  } catch (...) {
    result = nullptr;  // out of memory and the like: read as unreadable
  }

  {
    std::lock_guard lock(c.mu);
    auto it = table.find(key);
    if (result) {
      if (it == table.end()) {
        it = table.emplace(key, Cache::Slot{}).first;
        if (depth == Depth::Full) {
          c.used.push_front(key);
          it->second.used = c.used.begin();
        }
      }
      Cache::Slot& slot = it->second;
      slot.stamp = stamp;
      slot.stored = parts_.now();
      slot.resume = std::move(resume);
      if (depth == Depth::Full) {
        slot.chain = slot.chain && info.resumed && info.extendable;
        slot.settled = info.settled;
        c.store_full(key, slot, result);
      } else {
        slot.session = result;
      }
    } else if (it != table.end()) {
      if (previous) {
        // Unreadable this time: the last result stays for the stamp it had.
        it->second.session = std::move(previous);
        it->second.resume = std::move(resume);
      } else if (depth == Depth::Full) {
        c.drop_full(it);  // its events went into the failed read
      } else {
        table.erase(it);
      }
    }
    c.in_flight.erase({key, depth});
  }
  previous.reset();
  promise.set_value(result);
  return result;
}

std::shared_ptr<const std::string> Catalogue::detail(std::string_view source, const fs::path& path,
                                                     const ParsedSessionPtr& session) {
  const Key key{std::string(source), session_path_text(path)};
  Cache& c = *cache_;
  WrittenDetail old;
  std::size_t settled = 0;
  {
    std::lock_guard lock(c.mu);
    const auto it = c.full.find(key);
    if (it != c.full.end() && it->second.session == session) {
      Cache::Slot& slot = it->second;
      settled = slot.settled;
      if (slot.reply.text && slot.reply_for.lock() == session) return slot.reply.text;
      if (slot.reply.text && slot.chain && session->dropped.events == slot.reply_dropped &&
          session->dropped.at == slot.reply_gap_at &&
          session->events.size() >= slot.reply.settled) {
        // The session grew from the one the detail was made from: the
        // detail is extended with the new events only.
        old = std::move(slot.reply);
        slot.reply = {};
      }
    }
  }
  const WrittenDetail made =
      old.text ? extend_session_detail(std::move(old), *session, settled) : write_session_detail(*session, settled);
  std::lock_guard lock(c.mu);
  ++c.details;
  const auto it = c.full.find(key);
  // Kept only while the session it was made from is the cached one; its
  // text counts with the session's bytes.
  if (it != c.full.end() && it->second.session == session) {
    Cache::Slot& slot = it->second;
    slot.reply = made;
    slot.reply_for = session;
    slot.reply_dropped = session->dropped.events;
    slot.reply_gap_at = session->dropped.at;
    slot.chain = true;
    c.full_bytes -= slot.bytes;
    slot.bytes = slot.base_bytes + slot.reply_bytes();
    c.full_bytes += slot.bytes;
    c.fit(key);
  }
  return made.text;
}

std::shared_ptr<const void> Catalogue::kept(const ScanEntry& entry,
                                            const std::function<KeptValue(const ParsedSession&)>& make) {
  const Key key{entry.source, session_path_text(entry.path)};
  Cache& c = *cache_;
  {
    std::lock_guard lock(c.mu);
    const auto it = c.made.find(key);
    if (it != c.made.end()) {
      if (it->second.stamp == entry.stamp) {
        c.made_used.splice(c.made_used.begin(), c.made_used, it->second.used);
        return it->second.value;
      }
      c.drop_made(it);  // made from an older version of the file
    }
  }
  const ParsedSessionPtr session = parse(entry.source, entry.path, &entry.stamp);
  if (!session) return nullptr;
  KeptValue made = make(*session);
  std::lock_guard lock(c.mu);
  if (const auto it = c.made.find(key); it != c.made.end()) c.drop_made(it);
  // A value larger than the whole bound is answered, not kept.
  if (!made.value || made.bytes > c.made_budget) return made.value;
  c.made_used.push_front(key);
  c.made[key] = {entry.stamp, made.value, made.bytes, c.made_used.begin()};
  c.made_bytes += made.bytes;
  while (c.made_bytes > c.made_budget && c.made_used.back() != key) c.drop_made(c.made.find(c.made_used.back()));
  return made.value;
}

void Catalogue::keep_only(const std::vector<ScanEntry>& entries) {
  std::set<Key> listed;
  for (const auto& e : entries) listed.insert({e.source, session_path_text(e.path)});
  Cache& c = *cache_;
  std::lock_guard lock(c.mu);
  for (auto it = c.made.begin(); it != c.made.end();) {
    const auto next = std::next(it);
    if (!listed.count(it->first)) c.drop_made(it);
    it = next;
  }
}

std::size_t Catalogue::kept_values() const {
  std::lock_guard lock(cache_->mu);
  return cache_->made.size();
}

std::size_t Catalogue::kept_bytes() const {
  std::lock_guard lock(cache_->mu);
  return cache_->made_bytes;
}

std::vector<std::string> Catalogue::cached_working_folders() const {
  std::vector<std::string> out;
  std::lock_guard lock(cache_->mu);
  for (const auto* table : {&cache_->summaries, &cache_->full}) {
    for (const auto& [key, slot] : *table) {
      if (slot.session && slot.session->summary.cwd) out.push_back(*slot.session->summary.cwd);
    }
  }
  return out;
}

ParseCounters Catalogue::counters() const {
  return {cache_->full_reads.load(), cache_->resumed.load(), cache_->bytes.load(), cache_->peak.load(),
          cache_->details.load()};
}

std::size_t Catalogue::cached_sessions() const {
  std::lock_guard lock(cache_->mu);
  std::set<Key> keys;
  for (const auto& [key, slot] : cache_->summaries) keys.insert(key);
  for (const auto& [key, slot] : cache_->full) keys.insert(key);
  return keys.size();
}

std::size_t Catalogue::opened_sessions() const {
  std::lock_guard lock(cache_->mu);
  return cache_->full.size();
}

std::size_t Catalogue::event_cache_bytes() const {
  std::lock_guard lock(cache_->mu);
  return cache_->full_bytes;
}

void Catalogue::clear_cache() {
  std::lock_guard lock(cache_->mu);
  cache_->summaries.clear();
  cache_->full.clear();
  cache_->made.clear();
  cache_->made_used.clear();
  cache_->made_bytes = 0;
  cache_->used.clear();
  cache_->full_bytes = 0;
}


bool same_session_path(std::string_view a, std::string_view b) {
  return path_pieces(a) == path_pieces(b);
}

}  // namespace zelto
