#include "sessions/readers/codex.hpp"

#include "sessions/readers/one_line.hpp"
#include "sessions/readers/dom_read.hpp"
#include "sessions/readers/json_document.hpp"
#include "sessions/readers/slash_command.hpp"
#include "util/sat.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace zelto {

using namespace dom_read;

namespace {

// A command value as text: a text unchanged, a list as its texts joined with blanks.
std::optional<std::string> command_text(const dom::element& args, std::string_view key) {
  auto v = field(args, key);
  if (!v) return std::nullopt;
  if (v->is_string()) return std::string(v->get_string().value_unsafe());
  if (v->is_array()) {
    std::string out;
    bool first = true;
    for (dom::element e : dom::array(v->get_array().value_unsafe())) {
      if (!e.is_string()) continue;
      if (!first) out.push_back(' ');
      out.append(e.get_string().value_unsafe());
      first = false;
    }
    return out;
  }
  return std::nullopt;
}

Json plan_steps(const std::optional<dom::element>& plan) {
  Json items = Json::array();
  if (!plan || !plan->is_array()) return items;
  for (dom::element e : dom::array(plan->get_array().value_unsafe())) {
    Json item = Json::object();
    item["content"] = e.is_object() ? to_json(field(e, "step")) : Json(nullptr);
    item["status"] = e.is_object() ? to_json(field(e, "status")) : Json(nullptr);
    items.push_back(std::move(item));
  }
  return items;
}

std::optional<std::int64_t> reset_at(const std::optional<dom::element>& window) {
  if (!window) return std::nullopt;
  auto v = int_at(*window, "resets_at");
  if (!v) return std::nullopt;
  return codex_reset_time(*v);
}

}  // namespace

std::optional<std::int64_t> codex_reset_time(std::int64_t value) {
  // 2000-01-01T00:00:00Z: no limit resets before it.
  constexpr std::int64_t kEarliestReset = 946'684'800'000;
  std::int64_t ms = value;
  if (value <= 10000000000LL && __builtin_mul_overflow(value, std::int64_t{1000}, &ms)) return std::nullopt;
  if (ms < kEarliestReset) return std::nullopt;
  return ms;
}

void patch_file_list(std::string_view patch, const std::optional<std::string>& ts,
                     std::vector<SessionEvent>& events, std::size_t limit) {
  static constexpr std::pair<std::string_view, std::string_view> kinds[] = {
      {"*** Add File: ", "Add"}, {"*** Update File: ", "Update"}, {"*** Delete File: ", "Delete"}};
  std::size_t made = 0;
  for_each_line(patch, [&](std::string_view line) {
    if (made == limit || !starts_with(line, "*** ")) return;
    for (const auto& [prefix, word] : kinds) {
      if (!starts_with(line, prefix)) continue;
      SessionEvent e;
      e.kind = EventKind::Tool;
      e.ts = ts;
      e.text = std::string(word);
      e.tool = "apply_patch";
      e.file = std::string(trim_ws(line.substr(prefix.size())));
      events.push_back(std::move(e));
      ++made;
      break;
    }
  });
}

std::size_t CodexReader::feed(std::string_view text, bool final) {
  return feed_lines(text, final, [this](std::string_view line) { feed_line(line); });
}

void CodexReader::feed_line(std::string_view line) {
  line_begun();
  const std::size_t from = read_.events.size();
  parse_line_cutting_deep(parser(), line, [this, from](const dom::element& doc, std::size_t cuts) {
    handle(doc);
    // What the line gave is followed by a note of what was left out of it.
    if (cuts != 0 && read_.events.size() > from) {
      push_event(read_.events, EventKind::Note, std::nullopt, kDeepValueNote, 200);
    }
  });
  after_limit(from);
  line_done();
}

std::optional<dom::element> CodexReader::parse_inner(std::string_view text) {
  // The parsed document holds copies of its texts, not views of its input.
  const simdjson::padded_string padded(text);
  dom::element doc;
  const auto code = thread_parser(1).parse(padded).get(doc);
  if (code == simdjson::SUCCESS) return doc;
  // A number beyond 64 bits, say: read again through the tolerant parser,
  // which keeps it as a float, so the rest of the value still counts.
  auto tolerant = parse_json(text);
  if (!tolerant) return std::nullopt;
  const simdjson::padded_string again(
      tolerant->dump(-1, ' ', false, Json::error_handler_t::replace));
  if (thread_parser(1).parse(again).get(doc) == simdjson::SUCCESS) return doc;
  return std::nullopt;
}

void CodexReader::handle(const dom::element& line) {
  const auto type = str_at(line, "type");
  if (!type) return;
  std::optional<std::string> ts;
  if (auto t = str_at(line, "timestamp")) ts = std::string(*t);
  // Keys of a payload that is missing or not an object read as absent.
  const auto payload = field(line, "payload");
  if (!payload) {
    if (*type == "session_meta") {
      read_.summary.branch.reset();
      read_.summary.started = ts;
    }
    return;
  }
  if (*type == "session_meta") {
    if (auto c = str_at(*payload, "cwd"); c && !meta_cwd_) {
      read_.summary.cwd = folder_field(*c);
      meta_cwd_ = true;
    }
    auto git = field(*payload, "git");
    auto b = git ? str_at(*git, "branch") : std::nullopt;
    read_.summary.branch = b ? std::optional<std::string>(name_field(*b)) : std::nullopt;
    if (auto t = str_at(*payload, "timestamp")) {
      read_.summary.started = std::string(*t);
    } else {
      read_.summary.started = ts;
    }
  } else if (*type == "turn_context") {
    if (auto m = str_at(*payload, "model")) read_.summary.model = name_field(*m);
    if (!read_.summary.cwd) {
      if (auto c = str_at(*payload, "cwd")) read_.summary.cwd = folder_field(*c);
    }
  } else if (*type == "response_item") {
    const auto ptype = str_at(*payload, "type");
    if (!ptype) return;
    if (*ptype == "message") {
      message(*payload, ts);
    } else if (*ptype == "function_call" || *ptype == "local_shell_call" ||
               *ptype == "custom_tool_call") {
      call(*payload, *ptype == "custom_tool_call", ts);
    } else if (*ptype == "function_call_output" || *ptype == "custom_tool_call_output") {
      output(*payload, ts);
    }
  } else if (*type == "event_msg") {
    const auto ptype = str_at(*payload, "type");
    if (!ptype) return;
    if (*ptype == "error" || *ptype == "stream_error") {
      error_event(*payload, ts);
    } else if (*ptype == "turn_aborted") {
      const auto r = str_at(*payload, "reason");
      SessionEvent e;
      e.kind = EventKind::Note;
      e.ts = ts;
      e.text = "Turn aborted (" + std::string(r ? *r : "interrupted") + ").";
      e.tool = "interrupt";
      read_.events.push_back(std::move(e));
    } else if (*ptype == "token_count") {
      token_count(*payload, ts);
    }
  }
}

void CodexReader::message(const dom::element& payload, const std::optional<std::string>& ts) {
  const auto role = str_at(payload, "role");
  if (!role || (*role != "user" && *role != "assistant")) return;
  const bool user = *role == "user";
  auto content = field(payload, "content");
  if (!content || !content->is_array()) return;
  for (dom::element part : dom::array(content->get_array().value_unsafe())) {
    if (line_full()) break;
    const auto ptype = str_at(part, "type");
    if (!ptype) continue;
    if (*ptype == "input_image") {
      push_event(read_.events, EventKind::Image, ts, "[image attached]", 10000);
      continue;
    }
    if (*ptype != "input_text" && *ptype != "output_text" && *ptype != "text") continue;
    const std::string_view t = trim_ws(str_at(part, "text").value_or(""));
    if (t.empty()) continue;
    if (user) {
      if (t.front() == '<' && t.back() == '>') continue;
      if (starts_with(t, "# AGENTS.md") || starts_with(t, "<environment_context>") ||
          starts_with(t, "<user_instructions>") || starts_with(t, "<permissions")) {
        continue;
      }
      push_user_turn(read_.events, ts, t, 10000, line_room());
    } else {
      push_event(read_.events, EventKind::Assistant, ts, t, 8000);
    }
  }
}

void CodexReader::call(const dom::element& payload, bool custom,
                       const std::optional<std::string>& ts) {
  if (custom) {
    const std::string name(str_at(payload, "name").value_or("tool"));
    const std::string_view input = str_at(payload, "input").value_or("");
    if (name == "apply_patch") {
      patch_file_list(input, ts, read_.events, line_room());
      return;
    }
    SessionEvent e;
    e.kind = EventKind::Tool;
    e.ts = ts;
    e.text = cut_chars(input, 200);
    e.tool = name;
    read_.events.push_back(std::move(e));
    return;
  }
  const std::string name(str_at(payload, "name").value_or("shell"));
  // The arguments: the `arguments` text parsed, else `action` unchanged.
  std::optional<dom::element> args;
  bool parsed = false;
  if (auto text = str_at(payload, "arguments")) {
    if (auto doc = parse_inner(*text)) {
      args = doc;
      parsed = true;
    }
  }
  if (!parsed) args = field(payload, "action");

  if (name == "update_plan") {
    SessionEvent e;
    e.kind = EventKind::Todo;
    e.ts = ts;
    e.tool = "update_plan";
    e.data = plan_steps(args ? field(*args, "plan") : std::nullopt);
    read_.events.push_back(std::move(e));
    return;
  }
  std::optional<std::string> command;
  if (args) {
    command = command_text(*args, "command");
    if (!command) command = command_text(*args, "cmd");
  }
  if (command && starts_with(*command, "apply_patch")) {
    patch_file_list(*command, ts, read_.events, line_room());
    return;
  }
  std::string_view text;
  if (args) {
    if (auto j = str_at(*args, "justification")) {
      text = *j;
    } else if (auto d = str_at(*args, "description")) {
      text = *d;
    }
  }
  SessionEvent e;
  e.kind = EventKind::Tool;
  e.ts = ts;
  e.text = cut_chars(text, 200);
  e.tool = name;
  if (command) e.command = cut_chars(*command, 400);
  read_.events.push_back(std::move(e));
}

void CodexReader::output(const dom::element& payload, const std::optional<std::string>& ts) {
  const std::string_view raw = str_at(payload, "output").value_or("");
  std::string text(raw);
  std::optional<bool> exit_failed;
  if (!raw.empty()) {
    if (auto doc = parse_inner(raw); doc && doc->is_object()) {
      if (auto o = str_at(*doc, "output")) text = std::string(*o);
      auto meta = field(*doc, "metadata");
      auto code = meta ? field(*meta, "exit_code") : std::nullopt;
      if (code && code->is_int64() && code->get_int64().value_unsafe() != 0) exit_failed = true;
      if (code && code->is_uint64() && code->get_uint64().value_unsafe() != 0) exit_failed = true;
    }
  }
  const bool failed = exit_failed.value_or(false) || starts_with(text, "Error") ||
                      text.find("Process exited with code 1") != std::string::npos;
  push_event(read_.events, EventKind::Result, ts, text, failed ? 1200 : 280);
  read_.events.back().is_error = failed;
}

namespace {

// The kind of limit an error names ("rate_limit", "usage_limit_exceeded"),
// read from its kind fields: a text, or an object whose one key is the kind.
std::optional<std::string> limit_kind(const dom::element& payload) {
  const auto is_limit = [](std::string_view kind) {
    const std::string lower = to_lower(kind);
    for (std::string_view w : {"rate_limit", "usage_limit", "ratelimit", "quota"}) {
      if (lower.find(w) != std::string::npos) return true;
    }
    return false;
  };
  const auto kind_of = [&](const dom::element& holder) -> std::optional<std::string> {
    for (std::string_view key : {"codex_error_info", "error_type", "kind", "code", "type"}) {
      auto v = field(holder, key);
      if (!v) continue;
      if (v->is_string() && is_limit(v->get_string().value_unsafe())) {
        return std::string(v->get_string().value_unsafe());
      }
      if (v->is_object()) {
        const dom::object kinds = v->get_object().value_unsafe();
        for (auto [k, _] : kinds) {
          if (is_limit(k)) return std::string(k);
        }
      }
    }
    return std::nullopt;
  };
  if (auto kind = kind_of(payload)) return kind;
  if (auto inner = field(payload, "error"); inner && inner->is_object()) return kind_of(*inner);
  return std::nullopt;
}

}  // namespace

// An error the session reported. One that names a rate or usage limit is the
// session stopping at its limit: it sets the limit as a token count that
// reports the limit reached does, and says so in its text.
void CodexReader::error_event(const dom::element& payload, const std::optional<std::string>& ts) {
  const auto m = str_at(payload, "message");
  const auto kind = limit_kind(payload);
  std::string note;
  if (kind) {
    note = "Codex usage limit reached (" + *kind + ").";
    // A limit a token count of the same stop reported first keeps its note.
    limit_reached(note, ts, /*renote=*/false);
  }
  const std::string_view text = m && !trim_ws(*m).empty() ? *m : kind ? std::string_view(note) : "Error";
  push_event(read_.events, EventKind::Error, ts, text, 600);
  read_.events.back().is_error = true;
}

void CodexReader::limit_reached(std::string note, const std::optional<std::string>& ts, bool renote) {
  SessionSummary& s = read_.summary;
  // A stop after a request that came after the last one is a stop of its
  // own: its moment, its note and its reset (none until a count names one),
  // never the older stop's.
  const bool new_stop = !s.limit_hit || asked_after_limit_;
  if (new_stop) {
    s.limit_at = rfc3339_to_ms(ts);
    s.resets_at.reset();
  }
  if (new_stop || renote) s.limit_note = std::move(note);
  s.limit_hit = true;
  asked_after_limit_ = false;
}

void CodexReader::after_limit(std::size_t from) {
  for (std::size_t i = from; read_.summary.limit_hit && i < read_.events.size(); ++i) {
    const EventKind kind = read_.events[i].kind;
    if (kind == EventKind::User) {
      asked_after_limit_ = true;
    } else if (asked_after_limit_ && is_reply(kind)) {
      read_.summary.limit_hit = false;
      windows_over(rfc3339_to_ms(read_.events[i].ts));
    }
  }
}

namespace {

bool used_up(std::optional<double> pct) { return pct && *pct >= 100.0; }

// A window of a count used up at the count's time `now`: at 100 %, and not
// already reset (its reset unknown, or after the count).
bool used_up(const std::optional<dom::element>& window, std::optional<std::int64_t> now) {
  if (!window || !used_up(number_at(*window, "used_percent"))) return false;
  const auto reset = reset_at(window);
  return !reset || !now || *reset > *now;
}

}  // namespace

// The reply after the stop shows the limit lifted: the window the stop used
// up (the 5-hour one when the figures show none used up) was over by the
// reply's time, and its figures say nothing of the window now running.
void CodexReader::windows_over(std::optional<std::int64_t> at) {
  SessionSummary& s = read_.summary;
  const auto end = [&](std::optional<std::int64_t>& reset) {
    if (!at || !reset || *at < *reset) reset = at;
  };
  const bool weekly = used_up(s.weekly_pct);
  if (weekly) end(s.weekly_resets_at);
  if (s.rate_used_pct && (used_up(s.rate_used_pct) || !weekly)) end(s.rate_resets_at);
}

void CodexReader::token_count(const dom::element& payload, const std::optional<std::string>& ts) {
  auto info = field(payload, "info");
  if (info && info->is_object()) {
    if (auto last = field(*info, "last_token_usage"); last && last->is_object()) {
      std::uint64_t n = 0;
      if (auto total = count_at(*last, "total_tokens")) {
        n = *total;
      } else {
        n = sat_add(count_at(*last, "input_tokens").value_or(0),
                    count_at(*last, "output_tokens").value_or(0));
      }
      if (n != 0) read_.summary.context_tokens = n;
    }
    if (auto w = count_at(*info, "model_context_window")) read_.summary.context_window = *w;
  }
  auto limits = field(payload, "rate_limits");
  if (!limits || !limits->is_object()) return;
  auto primary = field(*limits, "primary");
  if (primary) {
    if (auto pct = number_at(*primary, "used_percent")) {
      read_.summary.rate_used_pct = *pct;
      read_.summary.rate_window_min = count_at(*primary, "window_minutes");
      read_.summary.rate_resets_at = reset_at(primary);
    }
  }
  if (auto secondary = field(*limits, "secondary")) {
    if (auto pct = number_at(*secondary, "used_percent")) {
      read_.summary.weekly_pct = *pct;
      read_.summary.weekly_resets_at = reset_at(secondary);
    }
  }
  // A reset time is the stop's only when it comes after the stop.
  const std::optional<std::int64_t> now = rfc3339_to_ms(ts);
  const auto after_stop = [&](std::optional<std::int64_t> reset) {
    return reset && now && *reset <= *now ? std::nullopt : reset;
  };
  // The windows used up: a stop lasts until the later of their resets. A
  // window is known by its figures, whatever its slot (newer Codex writes
  // the weekly window first, with no second one).
  const auto secondary = field(*limits, "secondary");
  std::optional<std::int64_t> reset;
  std::string kind;
  for (const auto& [window, name] : {std::pair{primary, "primary"}, std::pair{secondary, "secondary"}}) {
    if (!used_up(window, now)) continue;
    if (kind.empty()) kind = name;
    const auto r = reset_at(window);
    if (r && (!reset || *r > *reset)) reset = r;
  }
  // A count that names the stop is one, whatever window it names (the name
  // is its note alone); with no window used up, the first window's reset
  // ends it.
  auto reached = field(*limits, "rate_limit_reached_type");
  if (reached && !reached->is_null()) {
    const std::string name(reached->is_string() ? reached->get_string().value_unsafe() : "limit");
    limit_reached("Codex usage limit reached (" + name + ").", ts, /*renote=*/true);
    read_.summary.resets_at = after_stop(kind.empty() ? reset_at(primary) : reset);
    return;
  }
  // A window used up is the limit reached, named or not. A count short of
  // it says nothing of a stop already read: the figures of the turn that
  // stopped may lag.
  if (kind.empty()) return;
  // A stop already read keeps its note; a stop from a count alone names
  // the window used up.
  limit_reached("Codex usage limit reached (" + kind + ").", ts, /*renote=*/false);
  if (const auto r = after_stop(reset)) read_.summary.resets_at = r;
}

ParsedSession read_codex(std::string_view text) {
  simdjson::padded_string padded(text);
  CodexReader reader;
  reader.feed(std::string_view(padded.data(), padded.size()), true);
  return reader.take_result();
}

}  // namespace zelto
