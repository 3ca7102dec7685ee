#include "sessions/catalogue.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include "sessions/pictures.hpp"
#include "sessions/readers/readers.hpp"
#include "store/paths.hpp"
#include "store/store.hpp"

namespace zelto {

namespace {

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

// The detail without its pictures, which are collected for each load.
Json detail_json(const ParsedSession& s) {
  Json out = Json::object();
  out["summary"] = summary_json(s.summary);
  out["events"] = events_json(s.events);
  out["artifacts"] = artifacts_json(s.artifacts);
  out["images"] = Json::array();
  return out;
}

// The detail of a session that grew: its first `keep` events stay, the
// others are written from the session.
void extend_detail(Json& detail, const ParsedSession& s, std::size_t keep) {
  detail["summary"] = summary_json(s.summary);
  Json& events = detail["events"];
  if (events.size() > keep) events.erase(events.begin() + static_cast<std::ptrdiff_t>(keep), events.end());
  for (std::size_t i = keep; i < s.events.size(); ++i) events.push_back(event_json(s.events[i]));
  detail["artifacts"] = artifacts_json(s.artifacts);
}

}  // namespace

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
template <class One>
std::vector<ParsedSessionPtr> for_entries(const std::vector<ScanEntry>& entries, One&& one) {
  std::vector<ParsedSessionPtr> out(entries.size());
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  const unsigned threads =
      static_cast<unsigned>(std::min<std::size_t>({hw, kMaxParseThreads, entries.size()}));
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next++) < entries.size();) {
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
  for (const auto& s : sessions) {
    if (!s || s->summary.user_turns == 0) continue;
    out.push_back(s->summary);
  }
  std::stable_sort(out.begin(), out.end(), [](const SessionSummary& a, const SessionSummary& b) {
    return a.updated > b.updated;
  });
  return out;
}

tl::expected<Json, std::string> Catalogue::load(std::string_view id, bool with_images) {
  const auto bar = id.find('|');
  if (bar == std::string_view::npos) return tl::make_unexpected(std::string("Bad session id."));
  return load(id, with_images, scan());
}

tl::expected<Json, std::string> Catalogue::load(std::string_view id, bool with_images,
                                                const std::vector<ScanEntry>& entries) {
  const auto bar = id.find('|');
  if (bar == std::string_view::npos) return tl::make_unexpected(std::string("Bad session id."));
  const std::string_view wanted = id.substr(bar + 1);
  const ScanEntry* entry = nullptr;
  for (const auto& e : entries) {
    // Compared as the id shows the path: a name that is not valid UTF-8
    // reads with U+FFFD in the id, and must still find its entry.
    if (same_session_path(path_text(e.path), wanted)) {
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
  Json out = *detail(entry->source, entry->path, session, detail_json, extend_detail);
  if (with_images) {
    Json& shots = out["images"];
    for (const auto& shot : pictures(entry->source, entry->path)) shots.push_back(write_shot_json(shot));
  }
  return out;
}

std::vector<ParsedSessionPtr> parse_entries(const std::vector<ScanEntry>& entries) {
  return Catalogue::shared().parse_entries(entries);
}

std::vector<SessionSummary> list_session_summaries() { return Catalogue::shared().list_summaries(); }

std::vector<SessionSummary> list_session_summaries(const std::vector<ScanEntry>& entries) {
  return Catalogue::shared().list_summaries(entries);
}

bool same_session_path(std::string_view a, std::string_view b) {
  return path_pieces(a) == path_pieces(b);
}

tl::expected<Json, std::string> load_session(std::string_view id, bool with_images) {
  return Catalogue::shared().load(id, with_images);
}

tl::expected<Json, std::string> load_session(std::string_view id, bool with_images,
                                             const std::vector<ScanEntry>& entries) {
  return Catalogue::shared().load(id, with_images, entries);
}

std::set<std::string> disabled_sources() { return Catalogue::shared().disabled_sources(); }

std::vector<ScanEntry> scan_sessions() { return Catalogue::shared().scan(); }

std::vector<ScanEntry> scan_sessions(const ScanRoots& roots, const std::set<std::string>& disabled) {
  return Catalogue::shared().scan(roots, disabled);
}

}  // namespace zelto
