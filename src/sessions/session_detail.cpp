#include "sessions/session_detail.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "sessions/readers/readers.hpp"

namespace zelto {

namespace {

// The detail's fixed text around its four values, in their order.
constexpr std::string_view kOpenSummary = "{\"summary\":";
constexpr std::string_view kOpenEvents = ",\"events\":[";
constexpr std::string_view kOpenArtifacts = "],\"artifacts\":";
constexpr std::string_view kNoImages = ",\"images\":[]}";
constexpr std::string_view kOpenImages = ",\"images\":[";

// Where the note of the events left out stands: before the event of this
// index (the events' count: after the last); nothing dropped, nowhere.
std::optional<std::size_t> gap_at(const ParsedSession& s) {
  if (s.dropped.events == 0) return std::nullopt;
  return std::min(s.dropped.at, s.events.size());
}

// Writes the events of `s` from `from` on after the `from` events the text
// holds, with the note of the events left out at its place, and notes where
// the first `lasting` end (before a note that stands right after them).
void write_events(std::string& out, const ParsedSession& s, std::size_t from, std::size_t lasting,
                  std::size_t& lasting_end) {
  const std::optional<std::size_t> gap = gap_at(s);
  const std::size_t n = s.events.size();
  for (std::size_t i = from; i <= n; ++i) {
    if (i == lasting) lasting_end = out.size();
    if (gap == i) {
      if (i > 0) out += ',';
      append_json(out, event_json(left_out_note(s.dropped.events)));
    }
    if (i == n) break;
    if (i > 0 || gap == std::size_t{0}) out += ',';
    append_json(out, event_json(s.events[i]));
  }
}

void write_tail(std::string& out, const ParsedSession& s) {
  out += kOpenArtifacts;
  append_json(out, artifacts_json(s.artifacts));
  out += kNoImages;
}

std::string written_head(const ParsedSession& s) {
  std::string out(kOpenSummary);
  append_json(out, summary_json(s.summary));
  out += kOpenEvents;
  return out;
}

}  // namespace

SessionEvent left_out_note(std::uint64_t events) {
  SessionEvent e;
  e.kind = EventKind::Note;
  e.text = std::to_string(events) + (events == 1 ? " event left out here" : " events left out here");
  return e;
}

WrittenDetail write_session_detail(const ParsedSession& s, std::size_t lasting_events) {
  WrittenDetail w;
  std::string out = written_head(s);
  w.events_begin = out.size();
  w.lasting = std::min(lasting_events, s.events.size());
  write_events(out, s, 0, w.lasting, w.lasting_end);
  write_tail(out, s);
  w.text = OwnedShared<std::string>(std::move(out));
  return w;
}

WrittenDetail extend_session_detail(WrittenDetail old, const ParsedSession& s, std::size_t lasting_events) {
  const std::size_t keep = old.lasting;
  if (!old.text || keep > s.events.size() || lasting_events < keep) return write_session_detail(s, lasting_events);
  const std::string head = written_head(s);
  std::string out;
  if (old.text.sole()) {
    // No reply holds the old text any more: the kept events stay where they
    // are and only the head before them is replaced.
    out = old.text.take_or_copy();
    out.resize(old.lasting_end);
    out.replace(0, old.events_begin, head);
  } else {
    out.reserve(head.size() + (old.lasting_end - old.events_begin));
    out = head;
    out.append(*old.text, old.events_begin, old.lasting_end - old.events_begin);
  }
  WrittenDetail w;
  w.events_begin = head.size();
  w.lasting = std::min(lasting_events, s.events.size());
  write_events(out, s, keep, w.lasting, w.lasting_end);
  write_tail(out, s);
  w.text = OwnedShared<std::string>(std::move(out));
  return w;
}

std::shared_ptr<const std::string> detail_with_pictures(std::shared_ptr<const std::string> detail,
                                                        const std::vector<Shot>& shots) {
  if (shots.empty() || !detail) return detail;
  const std::string_view text = *detail;
  std::string out;
  out.reserve(text.size() + 256 * shots.size());
  out.append(text.substr(0, text.size() - kNoImages.size()));
  out += kOpenImages;
  for (std::size_t i = 0; i < shots.size(); ++i) {
    if (i > 0) out += ',';
    append_json(out, write_shot_json(shots[i]));
  }
  out += "]}";
  return std::make_shared<const std::string>(std::move(out));
}

}  // namespace zelto
