// The session catalogue: the table of sources, the parse cache, where the
// scan starts, the clock and the settings, and what the page asks of them
// (the session list and session load).
#pragma once

#include <tl/expected.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "capture/shot.hpp"
#include "sessions/readers/model.hpp"
#include "sessions/parse_cache.hpp"
#include "sessions/scan.hpp"
#include "sessions/sources.hpp"
#include "store/settings.hpp"
#include "util/json.hpp"

namespace zelto {

class Catalogue {
 public:
  using Clock = std::chrono::steady_clock;

  // What a catalogue is built from; every part has the program's default.
  struct Parts {
    std::vector<SessionSource> sources = default_sources();
    // Where the scan starts, looked up for every scan.
    std::function<ScanRoots()> roots = default_scan_roots;
    // The clock of the parse cache's reuse of database sessions.
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    // The settings as they stand now: which sources are off, the user's
    // folders and projects, the alerts. Every part of the catalogue reads
    // them here.
    std::function<std::shared_ptr<const Settings>()> settings = current_settings;
    // The bytes the sessions held with their events may take; 0: the
    // program's bound (kEventCacheBytes).
    std::size_t event_cache_bytes = 0;
    // The bytes the events of one transcript read by lines may take, as
    // held and serialized (event_cost); 0: half the event cache's bound
    // (at most kMaxSessionEventBytes), so that an opened session and its
    // written detail fit the cache together.
    std::size_t session_event_bytes = 0;
    // The bytes of a transcript one reading may read; 0: kSessionReadBytes.
    std::uint64_t session_read_bytes = 0;
    // The bytes the values kept for search may take together; 0:
    // kKeptSearchBytes.
    std::size_t kept_bytes = 0;
  };

  // A value kept beside a session (see kept()) and the bytes it holds.
  struct KeptValue {
    std::shared_ptr<const void> value;
    std::size_t bytes = 0;
  };

  Catalogue();
  explicit Catalogue(Parts parts);
  ~Catalogue();
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  const std::vector<SessionSource>& sources() const { return parts_.sources; }
  // The row of a source id, or nothing.
  const SessionSource* source(std::string_view id) const;

  ScanRoots roots() const { return parts_.roots(); }
  // The catalogue's settings (Parts::settings), never null.
  std::shared_ptr<const Settings> settings() const;
  // Source ids that "/watch/sources" maps to JSON false
  // (Settings::disabled_sources).
  std::set<std::string> disabled_sources() const;

  // Every listed session of the enabled sources, in the scan's order of
  // sources (by step, then as the table lists them), newest first per source.
  // The catalogue keeps it as its last listing, by which load() finds a
  // session.
  std::vector<ScanEntry> scan();
  std::vector<ScanEntry> scan(const ScanRoots& roots, const std::set<std::string>& disabled) const;

  // The stamp by which a session is cached: the file's, or for a database
  // source the database's and its "-wal" file's together.
  Stamp stamp(std::string_view source, const fs::path& path) const;

  // The completed session with its events, or nothing when it cannot be
  // read. A cached reading serves while the stamp is unchanged (a database
  // session's for kDatabaseReuse whatever its stamp); a transcript that only
  // grew is resumed from where the last reading stopped. `known` is a stamp
  // the caller took just before (the scan's), saving a second stat. The
  // sessions held with their events are bounded by bytes, the least recently
  // used leaving first.
  ParsedSessionPtr parse(std::string_view source, const fs::path& path,
                         const Stamp* known = nullptr);
  // The completed summary of the session with its usage samples and prompt
  // times, and no events (or only its newest few): what the list, the usage
  // estimate and the attention level read. Sources that can are read for
  // the summary only, and a grown file is resumed from where the last
  // reading stopped. Summaries are never forgotten.
  ParsedSessionPtr summarize(std::string_view source, const fs::path& path,
                             const Stamp* known = nullptr);
  // The reader's own result, without the cache and not completed, for a
  // file the caller names (zelto-host read); fails with a sentence for an
  // unknown source or an unreadable session.
  tl::expected<ParsedSession, std::string> read(std::string_view source,
                                                const fs::path& path) const;

  // The parsed sessions of the entries, in their order; cold parses run in
  // parallel on a few threads.
  std::vector<ParsedSessionPtr> parse_entries(const std::vector<ScanEntry>& entries);
  // The same with summarize().
  std::vector<ParsedSessionPtr> summarize_entries(const std::vector<ScanEntry>& entries);
  // Every readable listed session with at least one user turn, newest first;
  // the sessions of a store listed only in part carry its listing's note.
  std::vector<SessionSummary> list_summaries();
  std::vector<SessionSummary> list_summaries(const std::vector<ScanEntry>& entries);
  // The SessionDetail of a listed session, serialized as JSON text: the
  // session of the id's source and path, found in the last listing (scan())
  // or else in a scan of that source alone; the form with `entries` finds
  // it there. Fails with "Bad session id.", "That session is outside the
  // folders Zelto reads." (also for a file of the user's folders that leads
  // out of its folder when it is opened) or "Could not read the session.".
  // The text is kept beside the session: a session unchanged since it was
  // last loaded returns the same text again, and one that grew returns it
  // extended with the new events.
  tl::expected<std::shared_ptr<const std::string>, std::string> load(std::string_view id,
                                                                     bool with_images);
  tl::expected<std::shared_ptr<const std::string>, std::string> load(
      std::string_view id, bool with_images, const std::vector<ScanEntry>& entries);
  // The session's pictures as its source collects them, from the lines its
  // reading with events noted where the source notes them (read now at
  // `known`, else at the file's stamp, when none is held).
  std::vector<Shot> pictures(std::string_view source, const fs::path& path, const Stamp* known = nullptr);

  // A value made by `make` from the entry's session with its events, kept
  // while the entry's stamp holds (search keeps its compact texts so); the
  // session is read through parse(). Nothing when it cannot be read. The
  // kept values are bounded by bytes (Parts::kept_bytes), the least
  // recently used leaving first; a value larger than the whole bound is
  // returned and not kept, so a caller always gets the value, made again
  // when it had to leave.
  std::shared_ptr<const void> kept(const ScanEntry& entry,
                                   const std::function<KeptValue(const ParsedSession&)>& make);
  // Forgets the kept values of sessions that are not among `entries` (a
  // session no longer listed).
  void keep_only(const std::vector<ScanEntry>& entries);
  // How many values are kept, and the bytes they hold.
  std::size_t kept_values() const;
  std::size_t kept_bytes() const;

  // The working folders of every cached session that has one.
  std::vector<std::string> cached_working_folders() const;
  ParseCounters counters() const;
  // How many sessions the cache holds (summarised or with their events).
  std::size_t cached_sessions() const;
  // How many sessions it holds with their events, and the bytes they take.
  std::size_t opened_sessions() const;
  std::size_t event_cache_bytes() const;
  // Forgets every parsed session.
  void clear_cache();

 private:
  // parse(), and when the reading fails, the reader's sentence in `failure`.
  ParsedSessionPtr opened(std::string_view source, const fs::path& path, const Stamp* known, std::string* failure);
  // The entries of one source, as scan() lists them.
  void scan_source(const SessionSource& source, const ScanContext& context, std::vector<ScanEntry>& out) const;

  Parts parts_;
  mutable std::mutex listing_mu_;
  std::shared_ptr<const std::vector<ScanEntry>> last_listing_;  // under listing_mu_
  // The cache changes when a session is read, whichever call reads it.
  mutable ParseCache cache_;
};

// Whether two paths name the same file by their text: "/" separates pieces,
// and repeated separators, a trailing separator and "." pieces other than a
// leading one do not count.
bool same_session_path(std::string_view a, std::string_view b);

}  // namespace zelto
