#include "sessions/parse.hpp"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <future>
#include <iterator>
#include <list>
#include <map>
#include <typeinfo>
#include <memory>
#include <mutex>
#include <set>

#include "sessions/catalogue.hpp"
#include "sessions/readers/codex.hpp"
#include "sessions/readers/databases.hpp"
#include "sessions/readers/dom_read.hpp"
#include "sessions/readers/file_text.hpp"
#include "sessions/readers/lines_reader.hpp"
#include "sessions/usage_limits.hpp"
#include "store/paths.hpp"
#include "util/io.hpp"
#include "util/file.hpp"
#include "util/sat.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace zelto {

namespace {

using Clock = Catalogue::Clock;

// How many bytes at the start of a file and before the point where reading
// stopped are compared to decide that the file only grew.
constexpr std::size_t kWindow = 4096;

// What it takes to read on in a transcript that grew: the reader as it
// stood after the last complete line, and marks to recognise the same file.
struct Resume {
  dev_t dev = 0;
  ino_t ino = 0;
  std::uint64_t offset = 0;  // bytes of complete lines read (or passed over)
  std::string head;          // the file's first bytes (up to kWindow)
  std::string before;        // the bytes just before `offset` (up to kWindow)
  // The reader's events live in the cached session (moved out, not copied).
  bool events_taken = false;
  std::unique_ptr<LinesReader> reader;

  // Bytes read past: the marks follow them.
  void consumed(std::string_view bytes) {
    if (head.size() < kWindow) head.append(bytes.substr(0, kWindow - head.size()));
    if (bytes.size() >= kWindow) {
      before.assign(bytes.substr(bytes.size() - kWindow));
    } else {
      before.append(bytes);
      if (before.size() > kWindow) before.erase(0, before.size() - kWindow);
    }
    offset += bytes.size();
  }
};

using Key = std::pair<std::string, std::string>;  // source id, path text

bool read_exact(int fd, char* out, std::size_t n, off_t at) {
  while (n > 0) {
    const ssize_t got = pread_some(fd, out, n, at);
    if (got <= 0) return false;
    out += got;
    n -= static_cast<std::size_t>(got);
    at += got;
  }
  return true;
}

bool same_bytes(int fd, const std::string& expect, std::uint64_t at) {
  std::string got(expect.size(), '\0');
  return read_exact(fd, got.data(), got.size(), static_cast<off_t>(at)) && got == expect;
}

bool ascii_blank(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

using ReadResult = tl::expected<ParsedSession, std::string>;

bool same_kind(const LinesReader& a, const LinesReader& b) { return typeid(a) == typeid(b); }

struct LinesResult {
  ReadResult session = tl::make_unexpected(std::string());
  std::unique_ptr<Resume> resume;
  bool resumed = false;
  // The leading events of the result that come from complete lines: a
  // reading that goes on from here keeps them as they are.
  std::size_t settled = 0;
  LineStreamResult read;
};

template <class T>
void fit_with_room(std::vector<T>& items) {
  const std::size_t want = items.size() + items.size() / 8 + 16;
  if (items.capacity() <= want) return;
  std::vector<T> fitted;
  fitted.reserve(want);
  std::move(items.begin(), items.end(), std::back_inserter(fitted));
  items = std::move(fitted);
}

// Whether an unfinished last line could give anything: the readers pass over
// a line that is not JSON, which is what a line still being written is.
bool tail_may_count(std::string_view padded_tail) {
  std::string_view t = padded_tail;
  if (t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);  // a first line's byte-order mark
  bool counts = false;
  dom_read::parse_line(thread_parser(0), t, [&](const simdjson::dom::element&) { counts = true; });
  return counts;
}

// Reads a JSON Lines transcript with the reader `fresh`, or goes on with the
// reader of `old` when the file is the same one and only grew since. Going
// on, the events of `previous` (the last result) are moved back into the
// reader when nothing else holds that result, and `previous` is then reset;
// otherwise they are copied.
LinesResult read_lines(const fs::path& path, std::unique_ptr<LinesReader> fresh,
                       std::unique_ptr<Resume> old, ParsedSessionPtr& previous) {
  LinesResult out;
  auto file = open_regular_nonblocking(path.string());
  if (!file) {
    out.session = tl::make_unexpected(open_error_text(file.error()));
    out.resume = std::move(old);
    return out;
  }
  const int fd = file->fd();
  const struct stat& st = file->st();

  auto state = std::make_unique<Resume>();
  state->dev = st.st_dev;
  state->ino = st.st_ino;
  std::unique_ptr<LinesReader> reader = std::move(fresh);
  const bool can_resume =
      old && old->reader && same_kind(*old->reader, *reader) && old->dev == st.st_dev &&
      old->ino == st.st_ino && static_cast<std::uint64_t>(st.st_size) >= old->offset &&
      (!old->events_taken || previous) && same_bytes(fd, old->head, 0) &&
      same_bytes(fd, old->before, old->offset - old->before.size());
  if (can_resume) {
    reader = std::move(old->reader);
    if (old->events_taken) {
      if (previous.use_count() == 1) {
        // Ours alone: the cached result was made here as a mutable object
        // and no one else can reach it, so its events move back.
        reader->restore(std::move(const_cast<ParsedSession&>(*previous)));
        previous.reset();
      } else {
        reader->restore(*previous);
      }
    }
    state->offset = old->offset;
    state->head = std::move(old->head);
    state->before = std::move(old->before);
    out.resumed = true;
  }
  old.reset();

  std::optional<ParsedSession> with_tail;
  LineSink sink;
  // The readers take lines as stored (the padding after them is in the
  // buffer) and replace invalid UTF-8 line by line, which gives what
  // replacing it in the whole file gives.
  sink.lines = [&](std::string_view run) {
    reader->feed(run, false);
    state->consumed(run);
    return true;
  };
  sink.skipped = [&](std::string_view bytes) { state->consumed(bytes); };
  sink.tail = [&](std::string_view tail) {
    if (ascii_blank(tail) || !tail_may_count(tail)) return;
    // An unfinished last line that reads as JSON is read into a copy, so
    // that the kept reader stops at the last complete line and reads it
    // again once it is whole.
    auto fork = reader->clone();
    const simdjson::padded_string fixed = padded_text(tail);
    fork->feed(std::string_view(fixed.data(), fixed.size()), true);
    with_tail = fork->take_result();
  };
  const LineStreamResult read = stream_lines(fd, state->offset, sink);
  out.read = read;
  trim_thread_parsers();
  if (read.error != 0) {
    out.session = tl::make_unexpected(open_error_text(read.error));
    return out;
  }
  if (with_tail) {
    out.session = std::move(*with_tail);
    out.settled = reader->events_held();
    state->events_taken = false;
  } else {
    out.session = reader->take_result();
    out.settled = out.session->events.size();
    state->events_taken = true;
  }
  if (!out.resumed) {
    // A first read keeps what it holds and an eighth more, not the up to
    // twice as much that growing by doubling leaves: the lines a live
    // session appends next then fit without moving every event.
    fit_with_room(out.session->events);
    fit_with_room(out.session->usage_samples);
    fit_with_room(out.session->prompt_times);
  }
  state->reader = std::move(reader);
  out.resume = std::move(state);
  return out;
}

tl::unexpected<std::string> no_reader(std::string_view source) {
  return tl::make_unexpected("Zelto has no reader for the source \"" +
                             cut_chars(lossy_utf8(source), 80) + "\".");
}

void complete_with(ParsedSession& p, const std::function<void(SessionSummary&)>& own,
                   std::string_view source, const std::string& path_text, const Stamp& stamp);

}  // namespace

namespace {

// What the cache holds of one session at one depth.
struct Slot {
  Stamp stamp;
  Clock::time_point stored;
  ParsedSessionPtr session;
  std::unique_ptr<Resume> resume;
  // Sessions with their events only: their bytes, their place in the order
  // of use and the detail the page was last given.
  std::size_t bytes = 0;       // of the session, twice that with a detail
  std::size_t base_bytes = 0;  // of the session alone
  std::list<Key>::iterator used;
  std::size_t settled = 0;     // the session's leading events from complete lines
  // The detail the page was last given, the session it was made from, and
  // what a later reading must match to extend it instead of making it anew:
  // every reading since went on from the one before (`chain`), none dropped
  // events, and the events up to `reply_settled` are the same.
  std::shared_ptr<const Json> reply;
  // The session the reply was made from. A weak reference, not its address:
  // a session read again after an append may be allocated where the freed
  // one stood, and must not pass for it.
  std::weak_ptr<const ParsedSession> reply_for;
  std::size_t reply_settled = 0;
  std::uint64_t reply_dropped = 0;
  bool chain = false;
};

// How one reading went, for the detail kept beside the session.
struct ReadInfo {
  bool resumed = false;
  bool extendable = false;  // read by lines with no side files added after
  std::size_t settled = 0;
};

std::size_t session_bytes(const ParsedSession& p) {
  std::size_t n = sizeof(ParsedSession);
  for (const auto& e : p.events) n += event_bytes(e);
  for (const auto& a : p.artifacts) n += sizeof(Artifact) + a.name.size() + a.content.size();
  n += p.usage_samples.size() * sizeof(UsageSample) + p.prompt_times.size() * sizeof(std::int64_t);
  return n;
}

// Whether a cached reading serves for the stamp: the same stamp, or a
// database session read less than 20 seconds ago.
bool fresh(const SessionSource& row, const Slot& slot, const Stamp& stamp, Clock::time_point now) {
  const bool young =
      row.database && std::chrono::duration_cast<std::chrono::seconds>(now - slot.stored).count() <= 19;
  return slot.stamp == stamp || young;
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
  // One read in flight per key and depth; callers that miss meanwhile wait.
  std::map<std::pair<Key, Depth>, std::shared_future<ParsedSessionPtr>> in_flight;
  // Values made from sessions with their events (search's texts), by key.
  struct Made {
    Stamp stamp;
    std::shared_ptr<const void> value;
  };
  std::map<Key, Made> made;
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
    slot.bytes = slot.base_bytes * (slot.reply ? 2 : 1);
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
      LinesResult r = read_lines(path, std::move(fresh), std::move(resume), previous);
      resume = std::move(r.resume);
      count(r.read);
      if (info) *info = {r.resumed, !row.finish, r.settled};
      if (r.session) ++(r.resumed ? resumed : full_reads);
      session = std::move(r.session);
    } else if (row.read) {
      session = row.read(path_text(path));
      if (session) ++full_reads;
    }
    if (session && row.finish) row.finish(path, *session);
    return session;
  }
};

Catalogue::Catalogue() : Catalogue(Parts{}) {}
Catalogue::Catalogue(Parts parts) : parts_(std::move(parts)), cache_(std::make_unique<Cache>()) {
  if (parts_.event_cache_bytes) cache_->budget = parts_.event_cache_bytes;
}
Catalogue::~Catalogue() = default;

Catalogue& Catalogue::shared() {
  static Catalogue* c = new Catalogue();  // outlives detached threads at exit
  return *c;
}

Stamp Catalogue::stamp(std::string_view source, const fs::path& path) const {
  const SessionSource* row = this->source(source);
  if (!row || !row->database) return file_stamp(path);
  const std::string id = path_text(path);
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
  const Key key{std::string(source), path_text(path)};
  Cache& c = *cache_;
  {
    std::lock_guard lock(c.mu);
    const auto it = c.summaries.find(key);
    if (it != c.summaries.end() && it->second.session && fresh(*row, it->second, stamp, parts_.now())) {
      return it->second.session;
    }
  }
  // Read whole for the summary only: the events are not kept, unless the
  // session is held with its events already.
  ParsedSessionPtr whole;
  {
    std::lock_guard lock(c.mu);
    const auto it = c.full.find(key);
    if (it != c.full.end() && it->second.session && fresh(*row, it->second, stamp, parts_.now())) {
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
    complete_with(*read, row->complete, source, key.second, stamp);
    read->events = {};
    whole = std::make_shared<const ParsedSession>(std::move(*read));
  }
  ParsedSessionPtr brief = summary_of(*whole);
  std::lock_guard lock(c.mu);
  Slot& slot = c.summaries[key];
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
  const std::string text = path_text(path);
  const Key key{std::string(source), text};
  Cache& c = *cache_;
  std::map<Key, Slot>& table = c.table(depth);

  std::promise<ParsedSessionPtr> promise;
  std::unique_ptr<Resume> resume;
  ParsedSessionPtr previous;
  {
    std::unique_lock lock(c.mu);
    const auto it = table.find(key);
    if (it != table.end() && it->second.session && fresh(*row, it->second, stamp, parts_.now())) {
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
  ReadInfo info;
  try {
    if (auto session = c.read(*row, path, depth, resume, previous, &info)) {
      complete_with(*session, row->complete, source, text, stamp);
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
        it = table.emplace(key, Slot{}).first;
        if (depth == Depth::Full) {
          c.used.push_front(key);
          it->second.used = c.used.begin();
        }
      }
      Slot& slot = it->second;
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

std::shared_ptr<const Json> Catalogue::detail(
    std::string_view source, const fs::path& path, const ParsedSessionPtr& session,
    const std::function<Json(const ParsedSession&)>& build,
    const std::function<void(Json&, const ParsedSession&, std::size_t)>& extend) {
  const Key key{std::string(source), path_text(path)};
  Cache& c = *cache_;
  std::shared_ptr<const Json> old;
  std::size_t keep = 0;
  {
    std::lock_guard lock(c.mu);
    const auto it = c.full.find(key);
    if (it != c.full.end() && it->second.session == session && it->second.reply) {
      Slot& slot = it->second;
      if (slot.reply_for.lock() == session) return slot.reply;
      if (slot.chain && session->dropped.events == slot.reply_dropped &&
          session->events.size() >= slot.reply_settled) {
        // The session grew from the one the detail was made from: the
        // detail is extended with the new events only.
        old = std::move(slot.reply);
        keep = slot.reply_settled;
      }
    }
  }
  std::shared_ptr<const Json> made;
  if (old) {
    Json grown = old.use_count() == 1 ? std::move(const_cast<Json&>(*old)) : *old;
    old.reset();
    extend(grown, *session, keep);
    made = std::make_shared<const Json>(std::move(grown));
  } else {
    made = std::make_shared<const Json>(build(*session));
  }
  std::lock_guard lock(c.mu);
  ++c.details;
  const auto it = c.full.find(key);
  // Kept only while the session it was made from is the cached one; it
  // counts as much again as the session's events.
  if (it != c.full.end() && it->second.session == session) {
    Slot& slot = it->second;
    slot.reply = made;
    slot.reply_for = session;
    slot.reply_settled = slot.settled;
    slot.reply_dropped = session->dropped.events;
    slot.chain = true;
    c.full_bytes -= slot.bytes;
    slot.bytes = 2 * slot.base_bytes;
    c.full_bytes += slot.bytes;
    c.fit(key);
  }
  return made;
}

std::shared_ptr<const void> Catalogue::kept(
    const ScanEntry& entry,
    const std::function<std::shared_ptr<const void>(const ParsedSession&)>& make) {
  const Key key{entry.source, path_text(entry.path)};
  Cache& c = *cache_;
  {
    std::lock_guard lock(c.mu);
    const auto it = c.made.find(key);
    if (it != c.made.end() && it->second.stamp == entry.stamp) return it->second.value;
  }
  const ParsedSessionPtr session = parse(entry.source, entry.path, &entry.stamp);
  if (!session) return nullptr;
  std::shared_ptr<const void> value = make(*session);
  std::lock_guard lock(c.mu);
  c.made[key] = {entry.stamp, value};
  return value;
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
  cache_->used.clear();
  cache_->full_bytes = 0;
}

bool is_sqlite_source(std::string_view source) {
  const SessionSource* row = default_source(source);
  return row && row->database;
}

Stamp session_stamp(std::string_view source, const fs::path& path) {
  return Catalogue::shared().stamp(source, path);
}

void complete_summary(ParsedSession& p, std::string_view source, const std::string& path_text,
                      const Stamp& stamp) {
  const SessionSource* row = default_source(source);
  complete_with(p, row ? row->complete : nullptr, source, path_text, stamp);
}

namespace {

void complete_with(ParsedSession& p, const std::function<void(SessionSummary&)>& own,
                   std::string_view source, const std::string& path_text, const Stamp& stamp) {
  SessionSummary& s = p.summary;
  s.source = std::string(source);
  s.path = path_text;
  s.id = s.source + "|" + path_text;
  if (s.updated == 0) s.updated = stamp.modified;
  s.size = stamp.size;

  // Events a session too large to hold dropped still count, in their place.
  const DroppedEvents& d = p.dropped;
  std::uint64_t users = d.users, assistants = d.assistants, tools = d.tools, images = d.images;
  std::string_view first_user, last_user;
  bool have_first = false;
  for (std::size_t i = 0; i <= p.events.size(); ++i) {
    if (i == d.at && d.users != 0) {
      if (!have_first) first_user = d.first_user;
      have_first = true;
      last_user = d.last_user;
    }
    if (i == p.events.size()) break;
    const SessionEvent& e = p.events[i];
    switch (e.kind) {
      case EventKind::User:
        ++users;
        if (!have_first) first_user = e.text;
        have_first = true;
        last_user = e.text;
        break;
      case EventKind::Assistant: ++assistants; break;
      case EventKind::Tool:
      case EventKind::Todo:
      case EventKind::Task: ++tools; break;
      case EventKind::Image: ++images; break;
      default: break;
    }
  }
  if (have_first) {
    s.first_prompt = cut_chars(first_user, 400);
    s.last_prompt = cut_chars(last_user, 400);
  }
  s.user_turns = sat_u32(users);
  s.assistant_turns = sat_u32(assistants);
  s.tool_calls = sat_u32(tools);
  s.images = sat_u32(images);

  if (!s.limit_hit) {
    const std::size_t n = p.events.size();
    for (std::size_t k = 0; k < 6 && k < n; ++k) {
      const SessionEvent& e = p.events[n - 1 - k];
      if (e.kind != EventKind::Note && e.kind != EventKind::Result &&
          e.kind != EventKind::Assistant && e.kind != EventKind::Error) {
        continue;
      }
      if (!has_limit_phrase(to_lower(e.text))) continue;
      s.limit_hit = true;
      s.limit_note = cut_chars(e.text, 180);
      s.limit_at = rfc3339_to_ms(e.ts).value_or(stamp.modified);
      if (!s.resets_at) s.resets_at = limit_reset_time(e.text, *s.limit_at);
      break;
    }
  }

  if (trim_ws(s.title).empty()) {
    std::string title;
    std::string_view rest = s.first_prompt;
    while (!rest.empty()) {
      const auto nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!trim_ws(line).empty()) {
        title = cut_chars(line, 90);
        break;
      }
      if (nl == std::string_view::npos) break;
      rest = rest.substr(nl + 1);
    }
    s.title = title.empty() ? "Untitled session" : title;
  }

  if (own) own(s);

  if (s.context_tokens == 0) {
    std::uint64_t bytes = p.dropped.text_bytes;
    for (const auto& e : p.events) bytes = sat_add(bytes, static_cast<std::uint64_t>(e.text.size()));
    s.context_tokens = bytes / 4;
  }
}

}  // namespace

ParsedSessionPtr parse_session(std::string_view source, const fs::path& path, const Stamp* known) {
  return Catalogue::shared().parse(source, path, known);
}

std::vector<std::string> cached_working_folders() { return Catalogue::shared().cached_working_folders(); }

ParseCounters parse_counters() { return Catalogue::shared().counters(); }

tl::expected<ParsedSession, std::string> read_session_uncached(std::string_view source,
                                                               const fs::path& path) {
  return Catalogue::shared().read(source, path);
}

void clear_parse_cache() { Catalogue::shared().clear_cache(); }

}  // namespace zelto
