// The catalogue's cache of the sessions it read. Two kinds of slot: a
// session read for the list holds its summary reading (never pruned), and
// a session opened with its events holds them together with the detail the
// page was last given (bounded by bytes, the least recently used leaving
// first). Both hold what it takes to resume the reading when the file grows.
// Beside them, the values made from sessions with their events (search's
// texts), bounded by bytes too.
#pragma once

#include <tl/expected.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sessions/readers/model.hpp"
#include "sessions/resume.hpp"
#include "sessions/session_detail.hpp"
#include "sessions/sources.hpp"
#include "sessions/summary.hpp"
#include "store/settings.hpp"

namespace zelto {

// The bytes the catalogue's sessions held with their events may take.
inline constexpr std::size_t kEventCacheBytes = std::size_t{64} << 20;
// The bytes of a transcript one reading reads: a larger file (a sparse file
// of many GB reads as zeros for minutes) is read this far, and its summary
// says so ("incomplete: 1.0 GiB of 32.0 GiB read"). A later reading of the
// file after it changed goes on from there.
inline constexpr std::uint64_t kSessionReadBytes = std::uint64_t{1} << 30;
// The bytes search keeps of the sessions' texts together.
inline constexpr std::size_t kKeptSearchBytes = std::size_t{256} << 20;

// A session in the cache: its source id and its path as text.
using SessionKey = std::pair<std::string, std::string>;

// The detail the page was last given, serialized, and what a later reading
// must match for it to be extended instead of written anew.
struct KeptDetail {
  WrittenDetail written;
  // The session it was made from. A weak reference, not its address: a
  // session read again after an append may be allocated where the freed one
  // stood, and must not pass for it.
  std::weak_ptr<const ParsedSession> made_from;
  // The events that session dropped and where: the note that marks them
  // stands in the text, so a reading with another gap writes it anew.
  std::uint64_t dropped = 0;
  std::size_t gap_at = 0;
  // Every reading since the one it was made from went on from the one
  // before by lines, with no side files added after the reader.
  bool chain = false;

  std::size_t bytes() const { return written.text ? written.text->size() : 0; }
  // Whether it is the detail of `session` itself.
  bool serves(const ParsedSessionPtr& session) const {
    return written.text && session && made_from.lock() == session;
  }
  // Whether it may be extended to the detail of `session`: it grew from the
  // session the detail was made from by readings that each went on from the
  // one before, with the same gap of dropped events (where nothing was
  // dropped there is no gap, and the reader's mark of where one would start
  // moves on with the events), and still holds every event the detail keeps
  // as written.
  bool extendable_to(const ParsedSession& session) const {
    return written.text && chain && session.dropped.events == dropped && (dropped == 0 || session.dropped.at == gap_at) &&
           session.events.size() >= written.settled;
  }
};

// A reading of a session as a slot holds it.
struct HeldReading {
  Stamp stamp;
  std::chrono::steady_clock::time_point stored;
  ParsedSessionPtr session;
  std::unique_ptr<Resume> resume;  // sources read by lines only
};

// A session read for its summary.
struct SummarySlot : HeldReading {};

// A session held with its events, and the detail the page was last given.
struct OpenedSlot : HeldReading {
  std::size_t bytes = 0;       // of the session and its kept detail
  std::size_t base_bytes = 0;  // of the session alone
  std::list<SessionKey>::iterator used;  // its place in the order of use
  std::size_t settled = 0;  // the session's leading events from complete lines
  KeptDetail detail;
};

// A catalogue's counters, for tests and benchmarks.
struct ParseCounters {
  std::uint64_t full_parses = 0;
  std::uint64_t resumed_parses = 0;
  std::uint64_t bytes_read = 0;
  std::uint64_t peak_buffer = 0;   // the largest read buffer one parse needed
  std::uint64_t details_made = 0;  // session details made for the page, written or extended
  std::uint64_t details_extended = 0;  // of those, the kept details extended with new events
};

class ParseCache {
 public:
  using Clock = std::chrono::steady_clock;
  using ReadResult = tl::expected<ParsedSession, std::string>;

  struct Bounds {
    std::size_t event_cache_bytes = kEventCacheBytes;
    std::size_t session_event_bytes = 0;  // 0: the readers' own bound
    std::uint64_t read_bytes = kSessionReadBytes;
    std::size_t kept_bytes = kKeptSearchBytes;
  };
  enum class Depth { Summary, Full };

  // `settings`: the settings the sources' labels read (SessionSource::label).
  ParseCache(Bounds bounds, std::function<std::shared_ptr<const Settings>()> settings)
      : bounds_(bounds), settings_(std::move(settings)) {}
  explicit ParseCache(Bounds bounds) : ParseCache(bounds, nullptr) {}

  // Runs under the cache's lock as a reading is about to be kept in its
  // slot; a test makes keeping fail here, as running out of memory would.
  std::function<void(const SessionKey&)> keeping;

  // The completed session at `depth`: the cached one while it is fresh for
  // `stamp`, else read (on from the last reading where the source's reader
  // can) and kept. Nothing when it cannot be read. Callers that miss while
  // the same session is read wait for that reading.
  ParsedSessionPtr lookup(const SessionSource& row, const SessionKey& key, const fs::path& path, Depth depth,
                          const Stamp& stamp, Clock::time_point now);
  // The completed summary of a session read whole: the events are not kept,
  // unless the session is held with its events already.
  ParsedSessionPtr whole_summary(const SessionSource& row, const SessionKey& key, const fs::path& path,
                                 const Stamp& stamp, Clock::time_point now);
  // The reader's own result, not cached and not completed.
  ReadResult read_once(const SessionSource& row, const fs::path& path);

  // The detail of `session`, the cached opened session of `key`, serialized
  // once per reading and kept beside it; extended with the new events only
  // when the kept detail may be (KeptDetail::extendable_to).
  std::shared_ptr<const std::string> detail(const SessionKey& key, const ParsedSessionPtr& session);

  // The value kept for `key` while `stamp` holds, or one made by `make` and
  // kept (see Catalogue::kept).
  std::shared_ptr<const void> kept(const SessionKey& key, const Stamp& stamp,
                                   const std::function<std::pair<std::shared_ptr<const void>, std::size_t>()>& make);
  void keep_only(const std::vector<SessionKey>& listed);
  std::size_t kept_values() const;
  std::size_t kept_bytes() const;

  std::vector<std::string> working_folders() const;
  ParseCounters counters() const;
  std::size_t sessions() const;
  std::size_t opened_sessions() const;
  std::size_t opened_bytes() const;
  void clear();

 private:
  // What one reading of a session gives: the reader's result, what a later
  // reading goes on from, and how the reading went.
  struct Reading {
    ReadResult session;
    std::unique_ptr<Resume> resume;
    // The last reading's session, when this reading did not take its events.
    ParsedSessionPtr previous;
    bool resumed = false;
    bool by_lines = false;  // read by lines, with no side files added after
    std::size_t settled = 0;

    // Whether it went on from the last reading by lines alone: a kept
    // detail stays extendable only through such readings.
    bool went_on() const { return resumed && by_lines; }
  };
  // Reads the session with its source's reader, going on from `resume` and
  // the last reading's session when the reader can.
  Reading read(const SessionSource& row, const fs::path& path, Depth depth, std::unique_ptr<Resume> resume,
               ParsedSessionPtr previous);

  struct Made {
    Stamp stamp;
    std::shared_ptr<const void> value;
    std::size_t bytes = 0;
    std::list<SessionKey>::iterator used;
  };

  // Whether a cached reading serves for the stamp: the same stamp, or a
  // database session read less than 20 seconds ago.
  static bool fresh(const SessionSource& row, const HeldReading& held, const Stamp& stamp, Clock::time_point now);

  // Callers of the following hold `mu_`.
  ParsedSessionPtr fresh_session(const SessionSource& row, const SessionKey& key, Depth depth, const Stamp& stamp,
                                 Clock::time_point now);
  // Keeps what a reading gave in the session's slot: its result, or when
  // it could not read, the last reading it did not use up.
  void keep_summary(const SessionKey& key, const Stamp& stamp, Clock::time_point now, Reading& reading,
                    ParsedSessionPtr result);
  void keep_opened(const SessionKey& key, const Stamp& stamp, Clock::time_point now, Reading& reading,
                   ParsedSessionPtr result);
  void drop_opened(std::map<SessionKey, OpenedSlot>::iterator it);
  // Lets the session's slot at `depth` go (after keeping a reading failed).
  void forget(const SessionKey& key, Depth depth) noexcept;
  void drop_made(std::map<SessionKey, Made>::iterator it);
  // Lets the least recently used opened sessions other than `key` go while
  // the whole is over the bound.
  void fit(const SessionKey& key);

  Bounds bounds_;
  std::function<std::shared_ptr<const Settings>()> settings_;
  mutable std::mutex mu_;
  std::map<SessionKey, SummarySlot> summaries_;  // never pruned
  std::map<SessionKey, OpenedSlot> opened_;
  std::list<SessionKey> used_;  // opened sessions, most recently used first
  std::size_t opened_bytes_ = 0;
  // One reading in flight per key and depth; callers that miss meanwhile wait.
  using InFlight = std::map<std::pair<SessionKey, Depth>, std::shared_future<ParsedSessionPtr>>;
  InFlight in_flight_;
  std::map<SessionKey, Made> made_;
  std::list<SessionKey> made_used_;  // most recently used first
  std::size_t made_bytes_ = 0;
  std::atomic<std::uint64_t> full_reads_{0}, resumed_{0}, bytes_{0}, peak_{0}, details_{0}, extended_{0};
};

}  // namespace zelto
