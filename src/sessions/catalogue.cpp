#include "sessions/catalogue.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>

#include "sessions/pictures.hpp"
#include "sessions/readers/databases.hpp"
#include "sessions/readers/no_reader.hpp"
#include "sessions/readers/readers.hpp"
#include "sessions/session_detail.hpp"
#include "store/paths.hpp"
#include "util/path_text.hpp"
#include "util/text.hpp"

namespace zelto {

namespace {

// However small the cache of opened sessions, an opened session's events
// may take this much.
constexpr std::size_t kMinSessionEventBytes = std::size_t{64} << 10;

// Cold parses run on at most this many threads; each reads its file in
// pieces, so memory stays bounded by the thread count.
constexpr unsigned kMaxParseThreads = 8;

// The cache's bounds from the catalogue's parts.
ParseCache::Bounds cache_bounds(const Catalogue::Parts& parts) {
  ParseCache::Bounds b;
  if (parts.event_cache_bytes) b.event_cache_bytes = parts.event_cache_bytes;
  // An opened session is held with its serialized detail: half the cache
  // each lets both fit, whatever the session's texts (see event_cost).
  b.session_event_bytes = parts.session_event_bytes
                              ? parts.session_event_bytes
                              : std::min(kMaxSessionEventBytes, std::max(b.event_cache_bytes / 2, kMinSessionEventBytes));
  if (parts.session_read_bytes) b.read_bytes = parts.session_read_bytes;
  if (parts.kept_bytes) b.made_values_bytes = parts.kept_bytes;
  return b;
}

}  // namespace

Catalogue::Catalogue() : Catalogue(Parts{}) {}
Catalogue::Catalogue(Parts parts)
    : parts_(std::move(parts)), cache_(cache_bounds(parts_), [this] { return settings(); }) {}
Catalogue::~Catalogue() = default;

const SessionSource* Catalogue::source(std::string_view id) const {
  for (const auto& s : parts_.sources) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

std::shared_ptr<const Settings> Catalogue::settings() const {
  std::shared_ptr<const Settings> s = parts_.settings ? parts_.settings() : nullptr;
  return s ? s : std::make_shared<const Settings>();
}

std::set<std::string> Catalogue::disabled_sources() const {
  const auto s = settings();
  return {s->disabled_sources.begin(), s->disabled_sources.end()};
}

std::vector<ScanEntry> Catalogue::scan() {
  std::vector<ScanEntry> out = scan(roots(), disabled_sources());
  auto listing = std::make_shared<const std::vector<ScanEntry>>(out);
  std::lock_guard lock(listing_mu_);
  last_listing_ = std::move(listing);
  return out;
}

void Catalogue::scan_source(const SessionSource& s, const ScanContext& context,
                            std::vector<ScanEntry>& out) const {
  if (s.files) keep_newest(s.id, s.files(context), s.keep, out);
  if (s.list) {
    for (auto& e : s.list(context)) {
      e.source = s.id;
      // A lister may leave the stamp to the catalogue.
      if (e.stamp == FileStamp{}) e.stamp = stamp(s.id, e.path);
      out.push_back(std::move(e));
    }
  }
}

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
    scan_source(*s, context, out);
  }
  return out;
}

std::vector<Shot> Catalogue::pictures(std::string_view source, const fs::path& path, const Stamp* known) {
  const SessionSource* row = this->source(source);
  if (!row || !row->pictures) return {};
  if (!row->picture_lines) return row->pictures(path, nullptr);
  // The held reading with events noted where the pictures are (read now
  // when none serves): saved ones are not read again.
  std::shared_ptr<const PictureLines> noted;
  if (parse(source, path, known)) noted = cache_.picture_lines({std::string(source), session_path_text(path)});
  return row->pictures(path, noted.get());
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

namespace {

// The entry of `entries` that the id names: the same source, and the path
// compared as the id shows it (the bytes of a name that is not valid UTF-8
// stand escaped in the id).
const ScanEntry* entry_of(const std::vector<ScanEntry>& entries, std::string_view source, std::string_view path) {
  for (const auto& e : entries) {
    if (e.source == source && same_session_path(session_path_text(e.path), path)) return &e;
  }
  return nullptr;
}

tl::unexpected<std::string> outside() { return tl::make_unexpected(std::string(kOutsideFolders)); }

}  // namespace

tl::expected<std::shared_ptr<const std::string>, std::string> Catalogue::load(std::string_view id, bool with_images) {
  const auto bar = id.find('|');
  if (bar == std::string_view::npos) return tl::make_unexpected(std::string("Bad session id."));
  const std::string_view source_id = id.substr(0, bar);
  const std::string_view path = id.substr(bar + 1);
  const SessionSource* row = this->source(source_id);
  if (!row || disabled_sources().count(row->id)) return outside();
  // The session as the last listing showed it, its stamp taken again (the
  // file may have grown since); one not listed then is looked for in a scan
  // of its own source only.
  std::shared_ptr<const std::vector<ScanEntry>> listing;
  {
    std::lock_guard lock(listing_mu_);
    listing = last_listing_;
  }
  if (listing) {
    if (const ScanEntry* e = entry_of(*listing, row->id, path)) {
      const ScanEntry now{e->source, e->path, stamp(e->source, e->path), e->listing};
      return load(id, with_images, std::vector<ScanEntry>{now});
    }
  }
  std::vector<ScanEntry> own;
  const ScanRoots scan_roots = roots();
  scan_source(*row, ScanContext{scan_roots, *this}, own);
  return load(id, with_images, own);
}

tl::expected<std::shared_ptr<const std::string>, std::string> Catalogue::load(
    std::string_view id, bool with_images, const std::vector<ScanEntry>& entries) {
  const auto bar = id.find('|');
  if (bar == std::string_view::npos) return tl::make_unexpected(std::string("Bad session id."));
  const ScanEntry* entry = entry_of(entries, id.substr(0, bar), id.substr(bar + 1));
  if (!entry) return outside();
  // The listed entry's own path is read, so the session read is exactly the
  // one that was listed, whatever spelling the id used.
  std::string failure;
  const auto session = opened(entry->source, entry->path, &entry->stamp, &failure);
  // A file that leads out of the folders read now is outside them, as one
  // never listed is; any other failure is the session's.
  if (!session && failure == kOutsideFolders) return outside();
  if (!session) return tl::make_unexpected(std::string("Could not read the session."));
  std::shared_ptr<const std::string> text =
      cache_.detail({entry->source, session_path_text(entry->path)}, session);
  if (with_images) {
    text = detail_with_pictures(std::move(text), pictures(entry->source, entry->path, &entry->stamp));
  }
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
  if (!row) return no_reader_for(source);
  return cache_.read_once(*row, path);
}

ParsedSessionPtr Catalogue::parse(std::string_view source, const fs::path& path, const Stamp* known) {
  return opened(source, path, known, nullptr);
}

ParsedSessionPtr Catalogue::opened(std::string_view source, const fs::path& path, const Stamp* known,
                                   std::string* failure) {
  const SessionSource* row = this->source(source);
  if (!row || !row->readable()) return nullptr;
  const Stamp stamp = known ? *known : this->stamp(source, path);
  const SessionKey key{std::string(source), session_path_text(path)};
  return cache_.lookup(*row, key, path, ParseCache::ReadFor::Opening, stamp, parts_.now(), failure);
}

ParsedSessionPtr Catalogue::summarize(std::string_view source, const fs::path& path, const Stamp* known) {
  const SessionSource* row = this->source(source);
  if (!row || !row->readable()) return nullptr;
  const Stamp stamp = known ? *known : this->stamp(source, path);
  const SessionKey key{std::string(source), session_path_text(path)};
  // Sources that can are read for the summary only; the others are read
  // whole once, and the summary stays when the events leave the cache.
  if (row->lines && row->summary_reading) {
    return cache_.lookup(*row, key, path, ParseCache::ReadFor::List, stamp, parts_.now());
  }
  return cache_.whole_summary(*row, key, path, stamp, parts_.now());
}

std::shared_ptr<const void> Catalogue::kept(const ScanEntry& entry,
                                            const std::function<KeptValue(const ParsedSession&)>& make) {
  return cache_.made_value({entry.source, session_path_text(entry.path)}, entry.stamp,
                           [&]() -> std::pair<std::shared_ptr<const void>, std::size_t> {
                             const ParsedSessionPtr session = parse(entry.source, entry.path, &entry.stamp);
                             if (!session) return {nullptr, 0};
                             KeptValue made = make(*session);
                             return {std::move(made.value), made.bytes};
                           });
}

void Catalogue::keep_only(const std::vector<ScanEntry>& entries) {
  std::vector<SessionKey> listed;
  listed.reserve(entries.size());
  for (const auto& e : entries) listed.push_back({e.source, session_path_text(e.path)});
  cache_.keep_only(listed);
}

std::size_t Catalogue::kept_values() const { return cache_.made_values(); }
std::size_t Catalogue::kept_bytes() const { return cache_.made_values_bytes(); }
std::vector<std::string> Catalogue::cached_working_folders() const { return cache_.working_folders(); }
ParseCounters Catalogue::counters() const { return cache_.counters(); }
std::size_t Catalogue::cached_sessions() const { return cache_.sessions(); }
std::size_t Catalogue::opened_sessions() const { return cache_.opened_sessions(); }
std::size_t Catalogue::event_cache_bytes() const { return cache_.opened_bytes(); }
void Catalogue::clear_cache() { cache_.clear(); }

bool same_session_path(std::string_view a, std::string_view b) {
  return same_path_text(a, b, PathCut::Named);
}

}  // namespace zelto
