// The catalogue's cache of the sessions it read: one SessionHold for each
// session (its source and path) owns everything read of it. Its reading for
// the list holds the summary (never let go); its reading with events, made
// when the session is opened, holds them together with the detail the page
// was last given (bounded by bytes over all sessions, the least recently
// used letting its events go first). Each reading keeps what it takes to go
// on when the file grows. Beside the holds, the values made from sessions
// with their events (search's texts), bounded by bytes too.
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
  bool grown_by_lines = false;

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
    return written.text && grown_by_lines && session.dropped.events == dropped &&
           (dropped == 0 || session.dropped.at == gap_at) && session.events.size() >= written.lasting;
  }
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
    std::size_t made_values_bytes = kKeptSearchBytes;
  };
  // What a reading is for: the list (sources that can read for the summary
  // only, keeping the newest few events), or opening the session with all
  // its events.
  enum class ReadFor { List, Opening };

  // `settings`: the settings the sources' labels and readers read
  // (SessionSource::label, SessionSource::read_in_folders).
  ParseCache(Bounds bounds, std::function<std::shared_ptr<const Settings>()> settings)
      : bounds_(bounds), settings_(std::move(settings)) {}
  explicit ParseCache(Bounds bounds) : ParseCache(bounds, nullptr) {}

  // Runs under the cache's lock as a reading is about to be kept in its
  // hold; a test makes keeping fail here, as running out of memory would.
  std::function<void(const SessionKey&)> keeping;
  // Runs under the cache's lock as a caller is about to wait for a reading
  // of the session that runs; a test learns from it that the caller waits.
  std::function<void(const SessionKey&)> waiting;

  // The completed session read `for_what`: the held one while it serves
  // `stamp`, else read (on from the last reading where the source's reader
  // can) and kept. Nothing when it cannot be read; then `failure`, when
  // given, says why if this call read it (the reader's sentence). Callers
  // that miss while the same reading runs wait for it.
  ParsedSessionPtr lookup(const SessionSource& row, const SessionKey& key, const fs::path& path, ReadFor for_what,
                          const Stamp& stamp, Clock::time_point now, std::string* failure = nullptr);
  // The completed summary of a session read whole: the events are not kept,
  // unless the session is held with its events already or a caller of
  // `lookup` waited for them. The reading runs under both of the hold's
  // marks, so that lists and loads that miss meanwhile wait for it; one
  // that finds a reading with events running waits for that instead.
  ParsedSessionPtr whole_summary(const SessionSource& row, const SessionKey& key, const fs::path& path,
                                 const Stamp& stamp, Clock::time_point now);
  // The reader's own result, not cached and not completed, of a file the
  // caller names (not a listed session: no folder's rule applies).
  ReadResult read_once(const SessionSource& row, const fs::path& path);

  // The detail of `session`, the held opened session of `key`, serialized
  // once per reading and kept beside it; extended with the new events only
  // when the kept detail may be (KeptDetail::extendable_to).
  std::shared_ptr<const std::string> detail(const SessionKey& key, const ParsedSessionPtr& session);

  // The picture lines the held opened session of `key` was read with (its
  // source's SessionSource::picture_lines); null when none is held.
  std::shared_ptr<const PictureLines> picture_lines(const SessionKey& key) const;

  // The value made from the session of `key` (search's texts), kept while
  // `stamp` holds, or one made now by `make` and kept (see Catalogue::kept).
  std::shared_ptr<const void> made_value(const SessionKey& key, const Stamp& stamp,
                                         const std::function<std::pair<std::shared_ptr<const void>, std::size_t>()>& make);
  // Forgets the made values of sessions not among `listed`.
  void keep_only(const std::vector<SessionKey>& listed);
  // How many made values are kept, and the bytes they hold.
  std::size_t made_values() const;
  std::size_t made_values_bytes() const;

  std::vector<std::string> working_folders() const;
  ParseCounters counters() const;
  std::size_t sessions() const;
  std::size_t opened_sessions() const;
  std::size_t opened_bytes() const;
  void clear();

 private:
  // One of a session's readings as its hold keeps it: the last reading (the
  // session and where the next reading goes on from) and the stamp it was
  // read at. While a reading of it runs (`running`), that reading alone
  // touches `last`, outside the cache's lock, and callers wait for it.
  struct KeptReading {
    Stamp stamp;
    Clock::time_point read_at;
    LastReading last;
    std::shared_future<ParsedSessionPtr> running;

    bool is_running() const { return running.valid(); }
  };
  // The reading with events, counted in the bound on what opened sessions
  // hold, and the detail the page was last given.
  struct OpenedReading : KeptReading {
    bool counted = false;  // in the order of use and in opened_bytes_
    std::list<SessionKey>::iterator used;  // its place in the order of use
    // Of the session, the reader kept beside it with events of its own
    // (when it did not lend them to the session) and the kept detail.
    std::size_t bytes = 0;
    std::size_t base_bytes = 0;  // the same without the detail
    std::size_t lasting_events = 0;  // the session's (LinesResult::lasting_events)
    KeptDetail detail;
    // The lines of the session that hold pictures (LinesResult::pictures).
    std::shared_ptr<const PictureLines> pictures;
    // A caller waits for the reading that runs: when that is a list's whole
    // reading (whole_summary), the hold keeps its events here.
    bool awaited = false;
  };
  // Everything the cache holds of one session.
  struct SessionHold {
    KeptReading listed;    // for the list: never let go
    OpenedReading opened;  // with events: let go the least recently used first
    bool empty() const {
      return !listed.last && !listed.is_running() && !opened.last && !opened.is_running() && !opened.counted;
    }
  };
  using Holds = std::map<SessionKey, SessionHold>;

  // What one reading gives besides the session: how it went.
  struct Reading {
    ReadResult session;
    std::unique_ptr<Resume> resume;
    // It went on from the last reading by lines alone, with no side files
    // added after the reader: a kept detail stays extendable only so.
    bool went_on_by_lines = false;
    std::size_t lasting_events = 0;
    std::shared_ptr<const PictureLines> pictures;
  };
  // Reads the session with its source's reader, going on from `last` when
  // the reader can (read_lines). A `listed` session of the user's folders is
  // read under their rule (SessionSource::read_in_folders); otherwise the
  // file is the caller's, read by its format alone.
  Reading read(const SessionSource& row, const fs::path& path, ReadFor for_what, LastReading& last,
               bool listed = true);
  // The settings the sources read (never null).
  std::shared_ptr<const Settings> settings() const;

  // A value made from a session with its events, the stamp of the file it
  // was made from, its bytes and its place in the order of use.
  struct MadeValue {
    Stamp stamp;
    std::shared_ptr<const void> value;
    std::size_t bytes = 0;
    std::list<SessionKey>::iterator used;
  };

  // Whether a kept reading serves for the stamp: the same stamp, or a
  // database session read less than kDatabaseReuse ago.
  static bool serves_stamp(const SessionSource& row, const KeptReading& kept, const Stamp& stamp,
                           Clock::time_point now);

  // Callers of the following hold `mu_`.
  // Keeps a reading's session in its hold, with where the next goes on from.
  void keep_reading(const SessionKey& key, SessionHold& hold, ReadFor for_what, const Stamp& stamp,
                    Clock::time_point now, OwnedShared<ParsedSession>& session, Reading& reading);
  // After a reading that failed: the hold keeps what the reading left of
  // the last one (for the stamp it had), or lets that reading go.
  void kept_after_failure(Holds::iterator it, ReadFor for_what);
  // Counts the opened reading's bytes again (its session or detail changed).
  void recount(OpenedReading& opened, std::size_t base_bytes);
  // Lets the session's events and detail go; a reading of them that runs
  // keeps its own result later.
  void let_go_events(OpenedReading& opened);
  // Lets the session's reading `for_what` go (after keeping it failed).
  void forget(Holds::iterator it, ReadFor for_what) noexcept;
  void erase_if_empty(Holds::iterator it);
  void drop_made_value(std::map<SessionKey, MadeValue>::iterator it);
  // Lets the least recently used opened sessions other than `key` go while
  // the whole is over the bound.
  void fit(const SessionKey& key);

  Bounds bounds_;
  std::function<std::shared_ptr<const Settings>()> settings_;
  mutable std::mutex mu_;
  Holds holds_;
  std::list<SessionKey> used_;  // counted opened readings, most recently used first
  std::size_t opened_bytes_ = 0;
  std::map<SessionKey, MadeValue> made_values_;
  std::list<SessionKey> made_values_used_;  // most recently used first
  std::size_t made_values_bytes_ = 0;
  std::atomic<std::uint64_t> full_reads_{0}, resumed_{0}, bytes_{0}, peak_{0}, details_{0}, extended_{0};
};

}  // namespace zelto
