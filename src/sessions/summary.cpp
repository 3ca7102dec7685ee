#include "sessions/summary.hpp"

#include "sessions/sources.hpp"
#include "sessions/usage_limits.hpp"
#include "util/sat.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace zelto {

namespace {

constexpr std::size_t kTitleChars = 90;

// A title's line cut to 90 characters, never inside a word: a word that
// runs across the cut is left out whole (unless it is the line's first), so
// whoever masks the title later sees a key whole or not at all, never a piece
// too short to be known for one.
std::string title_cut(std::string_view line) {
  const std::string_view t = trim_ws(line);
  std::size_t cut = 0;
  for (std::size_t k = 0; k < kTitleChars && cut < t.size(); ++k) next_scalar(t, cut);
  if (cut >= t.size()) return std::string(t);
  std::size_t after = cut;
  if (!is_white_space(next_scalar(t, after))) {
    // Back to the white space before the word the cut falls in.
    std::size_t word = 0;
    for (std::size_t i = 0; i < cut;) {
      const char32_t c = next_scalar(t, i);
      if (is_white_space(c)) word = i;
    }
    if (word > 0) return std::string(trim_ws(t.substr(0, word))) + "\u2026";
  }
  return cut_chars(t, kTitleChars);
}

}  // namespace

void complete_summary(ParsedSession& p, std::string_view source, const std::string& path_text,
                      const Stamp& stamp) {
  for (const SessionSource& row : default_sources()) {
    if (row.id == source) return complete_summary(p, row.complete, source, path_text, stamp);
  }
  complete_summary(p, nullptr, source, path_text, stamp);
}

void complete_summary(ParsedSession& p, const std::function<void(SessionSummary&)>& own,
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

  // The newest limit notice, wherever it lies: the readers note it as they
  // read (a session built without a reader, or read whole without the
  // bound, is looked at here). It is the session's state only while no
  // later request has had a reply; once one has, the notice is history: its
  // moment and reset stay for the usage estimate. A reader that judged the
  // limit itself (a limit moment set) is left alone.
  if (!s.limit_hit && !s.limit_at) {
    LimitNoticeWatch watch = p.notices;
    for (std::size_t i = 0; i < p.events.size(); ++i) {
      const std::uint64_t place = i < d.at ? i : sat_add(static_cast<std::uint64_t>(i), d.events);
      if (place >= watch.seen) watch.look(p.events[i]);
    }
    if (watch.found) {
      s.limit_hit = !watch.carried_on;
      s.limit_note = cut_chars(watch.text, 180);
      s.limit_at = rfc3339_to_ms(watch.ts).value_or(stamp.modified);
      if (!s.resets_at) s.resets_at = limit_reset_time(watch.text, *s.limit_at);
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
        title = title_cut(line);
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

}  // namespace zelto
