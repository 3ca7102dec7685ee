/*
 * Gives the session readers their shared building blocks. It names event kinds and builds events
 * with their text cut to a size. It takes a tool call's file and command from its input and
 * guesses a working folder from the absolute paths that tool calls touched. It watches events for
 * usage-limit notices, using phrases parsed once from embedded JSON. It also writes events and
 * summaries as JSON, and its size functions follow event_json field by field so that event_cost
 * can bound an event's bytes without writing it.
 */
#include "sessions/readers/model.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "sessions/readers/limit_phrases_data.hpp"
#include "util/path_text.hpp"
#include "util/text.hpp"

namespace zelto {

bool is_reply(EventKind kind) {
  return kind == EventKind::Assistant || kind == EventKind::Tool || kind == EventKind::Todo ||
         kind == EventKind::Task;
}

std::string_view event_kind_text(EventKind kind) {
  switch (kind) {
    case EventKind::User: return "user";
    case EventKind::Assistant: return "assistant";
    case EventKind::Result: return "result";
    case EventKind::Tool: return "tool";
    case EventKind::Note: return "note";
    case EventKind::Todo: return "todo";
    case EventKind::Task: return "task";
    case EventKind::Image: return "image";
    case EventKind::Error: return "error";
  }
  // Reached only when the value matches no listed kind.
  return "note";
}

// Writes compact JSON with no indentation and no ASCII escaping, and replaces invalid UTF-8
// instead of throwing.
JsonText::JsonText(const Json& value)
    : text_(std::make_unique<std::string>(value.dump(-1, ' ', false, Json::error_handler_t::replace))) {}

JsonText JsonText::from_text(std::string text) {
  JsonText out;
  out.text_ = std::make_unique<std::string>(std::move(text));
  return out;
}

// Parses the text again on each call. Empty or unparsable text gives null.
Json JsonText::operator*() const {
  if (!text_) return Json(nullptr);
  auto parsed = parse_json(*text_);
  return parsed ? std::move(*parsed) : Json(nullptr);
}

namespace {

std::vector<std::string> phrase_list(const Json& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const Json& item : list) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace

const LimitPhrases& limit_phrases() {
  // Parsed once, on first use. Malformed phrase data gives empty lists, not an exception.
  static const LimitPhrases phrases = [] {
    LimitPhrases p;
    const Json j = Json::parse(kLimitPhrasesJson, nullptr, /*allow_exceptions=*/false);
    if (!j.is_object()) return p;
    p.shared = phrase_list(j.value("phrases", Json::array()));
    p.aider = phrase_list(j.value("aider", Json::object()).value("phrases", Json::array()));
    return p;
  }();
  return phrases;
}

// Expects text that is already lowercase. A phrase matches anywhere as a substring.
bool has_limit_phrase(std::string_view lowered) {
  for (const auto& p : limit_phrases().shared) {
    if (lowered.find(p) != std::string_view::npos) return true;
  }
  return false;
}

bool is_limit_notice(const SessionEvent& e) {
  // Only error events, or events from the program, can count as notices, so a user quoting a
  // phrase is not mistaken for one.
  return (e.kind == EventKind::Error || e.from_program) && has_limit_phrase(to_lower(e.text));
}

void LimitNoticeWatch::look(const SessionEvent& e) {
  ++seen;
  if (is_limit_notice(e)) {
    // A new notice resets `asked` and `carried_on`, so that both describe only what came after the
    // newest notice.
    found = true;
    text = e.text;
    ts = e.ts;
    asked = carried_on = false;
  } else if (e.kind == EventKind::User) {
    asked = true;
  } else if (is_reply(e.kind) && !e.from_program && asked) {
    carried_on = true;
  }
}

void watch_limit_notices(ParsedSession& s, std::size_t from) {
  for (std::size_t i = from; i < s.events.size(); ++i) s.notices.look(s.events[i]);
}

void push_event(std::vector<SessionEvent>& events, EventKind kind,
                const std::optional<std::string>& ts, std::string_view text, std::size_t cap) {
  SessionEvent e;
  e.kind = kind;
  e.ts = ts;
  // The text is cut to `cap` characters. Callers pass 200 for notes.
  e.text = cut_chars(text, cap);
  events.push_back(std::move(e));
}

void push_tool_call(std::vector<SessionEvent>& events, const std::optional<std::string>& ts,
                    std::string_view tool, std::string_view text,
                    const std::optional<std::string>& file,
                    const std::optional<std::string>& command) {
  SessionEvent e;
  e.kind = EventKind::Tool;
  e.ts = ts;
  e.tool = std::string(tool);
  e.text = cut_chars(text, 240);
  e.file = file;
  if (command) e.command = cut_chars(*command, 400);
  events.push_back(std::move(e));
}

ToolTarget tool_target(const Json& input) {
  ToolTarget t;
  if (!input.is_object()) return t;
  // Keys are tried in the listed order. The first one holding a non-empty string wins.
  auto first_text = [&](std::initializer_list<std::string_view> keys) -> std::optional<std::string> {
    for (auto k : keys) {
      auto v = text_at(input, k);
      if (v && !v->empty()) return v;
    }
    return std::nullopt;
  };
  t.file = first_text({"file_path", "filePath", "absolute_path", "target_file", "path", "filepath",
                       "dir_path"});
  t.command = first_text({"command", "cmd"});
  return t;
}

std::vector<std::string> absolute_tool_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) {
    // Counts as absolute a path with a drive colon at index 1, or a leading slash or backslash.
    // Paths shorter than three bytes are dropped.
    if (p.size() >= 3 && (p[1] == ':' || p[0] == '/' || p[0] == '\\')) out.push_back(p);
  }
  return out;
}

void CommonFolder::add(std::string_view path) {
  if (!any_) {
    any_ = true;
    first_ = std::string(path);
    // The first path's pieces minus the last one, which is the file's own name. For example, four
    // pieces leave three as the folder.
    common_ = path_pieces(first_, PathCut::AsWritten).size() - 1;
    return;
  }
  // Once nothing is shared, no later path can change the result.
  if (common_ == 0) return;
  const auto first = path_pieces(first_, PathCut::AsWritten);
  const auto pieces = path_pieces(path, PathCut::AsWritten);
  const std::size_t limit = std::min(pieces.size(), common_);
  std::size_t equal = 0;
  while (equal < limit && ascii_iequals(pieces[equal], first[equal])) ++equal;
  common_ = equal;
}

std::optional<std::string> CommonFolder::result(PathStyle style) const {
  // A prefix of fewer than two pieces is not taken as a folder.
  if (!any_ || common_ < 2) return std::nullopt;
  const auto first = path_pieces(first_, PathCut::AsWritten);
  std::string out;
  const char sep = style == PathStyle::Windows ? '\\' : '/';
  for (std::size_t i = 0; i < common_; ++i) {
    if (i) out.push_back(sep);
    out.append(first[i]);
  }
  return out;
}

std::optional<std::string> common_folder(const std::vector<std::string>& paths, PathStyle style) {
  CommonFolder folder;
  for (const auto& p : paths) folder.add(p);
  return folder.result(style);
}

ParsedSession finish_session(SessionSummary summary, std::vector<SessionEvent> events,
                             const std::vector<std::string>& touched, PathStyle style) {
  // The folder is guessed only when the summary has none.
  if (!summary.cwd) summary.cwd = common_folder(absolute_tool_paths(touched), style);
  ParsedSession p;
  p.summary = std::move(summary);
  p.events = std::move(events);
  return p;
}

std::optional<std::pair<std::string, std::string>> split_database_id(std::string_view id) {
  const auto at = id.rfind('#');
  if (at == std::string_view::npos) return std::nullopt;
  // Splits at the last '#', so "a#b#c" gives ("a#b", "c").
  return std::make_pair(std::string(id.substr(0, at)), std::string(id.substr(at + 1)));
}

std::string leading_digits(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  return std::string(text.substr(0, n));
}

Json event_json(const SessionEvent& e) {
  Json o = Json::object();
  o["kind"] = event_kind_text(e.kind);
  if (e.ts) o["ts"] = *e.ts;
  o["text"] = e.text;
  if (e.tool) o["tool"] = *e.tool;
  if (e.file) o["file"] = *e.file;
  if (e.command) o["command"] = *e.command;
  if (e.is_error) o["is_error"] = true;
  if (e.from_program) o["from_program"] = true;
  // Optional fields appear only when set, and the two flags only when true. written_event_bytes
  // counts them in this same order.
  if (e.data) o["data"] = *e.data;
  return o;
}

std::size_t written_string_bytes(std::string_view text) {
  // Two bytes for the quotes, plus each byte. For example, a\nb counts 2 + 3 + 1 = 6.
  std::size_t n = 2 + text.size();
  bool high = false;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20) {
      // \b \t \n \f \r take two bytes, the other control characters \u00XX.
      n += (c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') ? 1 : 5;
    } else if (c == '"' || c == '\\') {
      n += 1;
    } else if (c >= 0x80) {
      high = true;
    }
  }
  // With invalid UTF-8 present, every byte at or above 0x80 counts three bytes instead of one.
  if (high && !valid_utf8(text)) {
    for (const char ch : text) n += static_cast<unsigned char>(ch) >= 0x80 ? 2 : 0;
  }
  return n;
}

namespace {

// A bound on the bytes a compact JSON text takes written again: the same
// bytes, except that a number with a fraction or an exponent may be written
// in up to 24 ("-1.7976931348623157e+308"), and text that does not read as
// JSON is written as null.
std::size_t written_json_text_bound(std::string_view text) {
  // At least four bytes, enough for null.
  std::size_t n = std::max<std::size_t>(text.size(), 4);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      // Strings are skipped whole, so digits inside them are not taken as numbers.
      i = json_string_end(text, i) - 1;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) continue;
    const std::size_t start = i;
    bool real = false;
    while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '-' ||
                               text[i] == '+' || text[i] == '.' || text[i] == 'e' || text[i] == 'E')) {
      real = real || text[i] == '.' || text[i] == 'e' || text[i] == 'E';
      ++i;
    }
    const std::size_t len = i - start;
    // For example, "1.5" (3 bytes) adds 21, bounding it at 24.
    if (real && len < 24) n += 24 - len;
    // Steps back one, since the loop's ++i would otherwise skip the byte after the number.
    --i;
  }
  return n;
}

}  // namespace

std::size_t written_event_bytes(const SessionEvent& e) {
  // {"kind":K,"ts":T,"text":X,"tool":…,"file":…,"command":…,"is_error":true,"from_program":true,"data":D}
  std::size_t n = 2 + 7 + written_string_bytes(event_kind_text(e.kind));
  if (e.ts) n += 6 + written_string_bytes(*e.ts);
  n += 8 + written_string_bytes(e.text);
  if (e.tool) n += 8 + written_string_bytes(*e.tool);
  if (e.file) n += 8 + written_string_bytes(*e.file);
  if (e.command) n += 11 + written_string_bytes(*e.command);
  // Counts ,"is_error":true as 16 bytes and ,"from_program":true as 20.
  if (e.is_error) n += 16;
  if (e.from_program) n += 20;
  if (e.data) n += 8 + written_json_text_bound(e.data.text());
  return n;
}

std::size_t event_cost(const SessionEvent& e) {
  // Adds the event's own size and its written size, plus one std::string size for each optional
  // text that is set.
  std::size_t n = sizeof(SessionEvent) + written_event_bytes(e);
  for (const auto* b : {&e.tool, &e.file, &e.command}) {
    if (*b) n += sizeof(std::string);
  }
  if (e.data) n += sizeof(std::string);
  return n;
}

Json summary_json(const SessionSummary& s) {
  Json o = Json::object();
  o["id"] = s.id;
  o["source"] = s.source;
  o["path"] = s.path;
  o["title"] = s.title;
  // Unset optionals are written as null and non-finite percentages as null. source_label and
  // listing are left out entirely when unset.
  o["cwd"] = value_or_null(s.cwd);
  o["branch"] = value_or_null(s.branch);
  o["first_prompt"] = s.first_prompt;
  o["last_prompt"] = s.last_prompt;
  o["updated"] = s.updated;
  o["started"] = value_or_null(s.started);
  o["user_turns"] = s.user_turns;
  o["assistant_turns"] = s.assistant_turns;
  o["tool_calls"] = s.tool_calls;
  o["images"] = s.images;
  o["context_tokens"] = s.context_tokens;
  o["context_window"] = s.context_window;
  o["model"] = value_or_null(s.model);
  o["limit_hit"] = s.limit_hit;
  o["limit_note"] = value_or_null(s.limit_note);
  o["resets_at"] = value_or_null(s.resets_at);
  o["limit_at"] = value_or_null(s.limit_at);
  o["rate_used_pct"] = finite_or_null(s.rate_used_pct);
  o["rate_window_min"] = value_or_null(s.rate_window_min);
  o["rate_resets_at"] = value_or_null(s.rate_resets_at);
  o["weekly_pct"] = finite_or_null(s.weekly_pct);
  o["weekly_resets_at"] = value_or_null(s.weekly_resets_at);
  o["size"] = s.size;
  if (s.source_label) o["source_label"] = *s.source_label;
  if (s.listing) o["listing"] = *s.listing;
  return o;
}

}  // namespace zelto
