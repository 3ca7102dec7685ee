#include "sessions/catalogue.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include "sessions/parse.hpp"
#include "sessions/pictures.hpp"
#include "sessions/readers.hpp"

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

Json detail_json(const ParsedSession& s, const std::vector<Shot>& images) {
  Json out = Json::object();
  out["summary"] = summary_json(s.summary);
  out["events"] = events_json(s.events);
  out["artifacts"] = artifacts_json(s.artifacts);
  Json shots = Json::array();
  for (const auto& shot : images) shots.push_back(write_shot_json(shot));
  out["images"] = std::move(shots);
  return out;
}

}  // namespace

std::vector<ParsedSessionPtr> parse_entries(const std::vector<ScanEntry>& entries) {
  std::vector<ParsedSessionPtr> out(entries.size());
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  const unsigned threads =
      static_cast<unsigned>(std::min<std::size_t>({hw, kMaxParseThreads, entries.size()}));
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next++) < entries.size();) {
      out[i] = parse_session(entries[i].source, entries[i].path, &entries[i].stamp);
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

std::vector<SessionSummary> list_session_summaries() { return list_session_summaries(scan_sessions()); }

std::vector<SessionSummary> list_session_summaries(const std::vector<ScanEntry>& entries) {
  const auto sessions = parse_entries(entries);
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

bool same_session_path(std::string_view a, std::string_view b) {
  return path_pieces(a) == path_pieces(b);
}

tl::expected<Json, std::string> load_session(std::string_view id, bool with_images) {
  const auto bar = id.find('|');
  if (bar == std::string_view::npos) return tl::make_unexpected(std::string("Bad session id."));
  return load_session(id, with_images, scan_sessions());
}

tl::expected<Json, std::string> load_session(std::string_view id, bool with_images,
                                             const std::vector<ScanEntry>& entries) {
  const auto bar = id.find('|');
  if (bar == std::string_view::npos) return tl::make_unexpected(std::string("Bad session id."));
  const std::string_view wanted = id.substr(bar + 1);
  const ScanEntry* entry = nullptr;
  for (const auto& e : entries) {
    if (same_session_path(e.path.native(), wanted)) {
      entry = &e;
      break;
    }
  }
  if (!entry) {
    return tl::make_unexpected(std::string("That session is outside the folders Zelto reads."));
  }
  // The listed entry's own path is read, so the session read is exactly the
  // one that was listed, whatever spelling the id used.
  const auto session = parse_session(entry->source, entry->path, &entry->stamp);
  if (!session) return tl::make_unexpected(std::string("Could not read the session."));
  std::vector<Shot> images;
  if (with_images) images = collect_session_images(entry->source, entry->path);
  return detail_json(*session, images);
}

}  // namespace zelto
