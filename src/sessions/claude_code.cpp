/*
 * Turns a Claude Code transcript, one JSON record per line, into a parsed session: feed() splits
 * text into lines, feed_line() parses each into a simdjson DOM, and handle() sorts the record by
 * its "type". Title records set the session title. Assistant records add usage samples, the model,
 * the context size and text or tool events. User records add cleaned prompts, notes, tool results
 * and images, plus a prompt time when a real prompt appears. The free helpers remove_all,
 * text_between and strip_tags do the tag cleanup that clean_claude_user_text needs.
 */
#include "sessions/claude_code.hpp"

#include <algorithm>

#include "sessions/dom_read.hpp"
#include "sessions/file_text.hpp"
#include "sessions/one_line.hpp"
#include "util/sat.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace zelto {

namespace dom = simdjson::dom;

namespace {

using dom_read::field;
using dom_read::starts_with;
using dom_read::str_at;
using dom_read::true_at;

// A token count: a JSON integer from 0 to 2^64-1, anything else 0.
std::uint64_t count(const dom::element& usage, std::string_view key) {
  // A missing, negative, fractional or non-number field reads as 0, so it adds nothing to the
  // saturating sums below.
  return dom_read::count_at(usage, key).value_or(0);
}

// A tool's input as its compact JSON text (null when absent).
JsonText json_text(const std::optional<dom::element>& e) {
  // A missing input becomes JSON null rather than empty text; otherwise the element is minified to
  // compact text.
  if (!e) return Json(nullptr);
  return JsonText::from_text(simdjson::minify(*e));
}

// The message ids whose usage was sampled are forgotten past this many.
constexpr std::size_t kMaxSampledIds = 40000;

// The check ignores case, and the name must begin with "task": "TaskCreate" and "taskUpdate"
// match, "TaskList" does not, and "MyTaskUpdate" does not either.
bool is_task_tool(std::string_view name) {
  const std::string lower = to_lower(name);
  return starts_with(lower, "task") &&
         (lower.find("create") != std::string::npos || lower.find("update") != std::string::npos);
}

}  // namespace

// Drops each non-overlapping occurrence, scanning left to right; remove_all("a<x>b<x>", "<x>")
// gives "ab". An empty piece returns the text unchanged, which also keeps `from` from never
// advancing.
std::string remove_all(std::string_view text, std::string_view piece) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t from = 0;;) {
    const auto at = text.find(piece, from);
    if (at == std::string_view::npos || piece.empty()) {
      out.append(text.substr(from));
      return out;
    }
    out.append(text.substr(from, at - from));
    from = at + piece.size();
  }
}

// The search for `close` starts after the end of `open`, so "<a>hi</a>" with "<a>" and "</a>"
// gives "hi"; a missing marker of either kind gives nothing.
std::optional<std::string> text_between(std::string_view text, std::string_view open,
                                        std::string_view close) {
  const auto a = text.find(open);
  if (a == std::string_view::npos) return std::nullopt;
  const auto from = a + open.size();
  const auto b = text.find(close, from);
  if (b == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(from, b - from));
}

// Each block runs from `open` to the first `close` after it: strip_tags("x<t>y</t>z", "t") gives
// "xz". If no close follows, the loop breaks without appending, so everything from that open
// onward is dropped. A close with no open is kept.
std::string strip_tags(std::string_view text, std::string_view name) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  std::string out;
  std::string_view rest = text;
  for (;;) {
    const auto a = rest.find(open);
    if (a == std::string_view::npos) {
      out.append(rest);
      break;
    }
    out.append(rest.substr(0, a));
    const auto b = rest.find(close, a);
    if (b == std::string_view::npos) break;
    rest = rest.substr(b + close.size());
  }
  return out;
}

// The checks run in order on the trimmed text, and the first leading marker that matches decides
// the text's single event or its lack of one.
void clean_claude_user_text(std::vector<SessionEvent>& events, std::string_view text,
                            const std::optional<std::string>& ts, bool compact) {
  const std::string_view t = trim_ws(text);
  if (t.empty()) return;
  // A compaction summary becomes a note, with 16000 passed to push_event where an ordinary prompt
  // passes 10000.
  if (compact) {
    push_event(events, EventKind::Note, ts, t, 16000);
    events.back().tool = "compact-summary";
    return;
  }
  if (starts_with(t, "<command-name>") || starts_with(t, "<command-message>")) {
    // A command record without a name yields no event. The trim means empty args leave no trailing
    // space: name "/clear" and no args give "Ran /clear".
    const std::string name(trim_ws(text_between(t, "<command-name>", "</command-name>").value_or("")));
    const std::string args(trim_ws(text_between(t, "<command-args>", "</command-args>").value_or("")));
    if (name.empty()) return;
    SessionEvent e;
    e.kind = EventKind::Note;
    e.ts = ts;
    e.tool = "slash-command";
    e.text = std::string(trim_ws("Ran " + name + " " + args));
    events.push_back(std::move(e));
    return;
  }
  if (starts_with(t, "<local-command-stdout>") || starts_with(t, "<local-command-stderr>")) {
    // Stderr blocks are removed whole, while stdout only loses its tags. The output is kept as a
    // note only when has_limit_phrase finds a phrase in its lowercase form; otherwise nothing is
    // recorded.
    const std::string r = remove_all(remove_all(strip_tags(t, "local-command-stderr"),
                                                "<local-command-stdout>"),
                                     "</local-command-stdout>");
    if (has_limit_phrase(to_lower(r))) push_event(events, EventKind::Note, ts, r, 400);
    return;
  }
  if (starts_with(t, "Caveat: The messages below")) return;
  if (starts_with(t, "[Request interrupted")) {
    SessionEvent e;
    e.kind = EventKind::Note;
    e.ts = ts;
    e.tool = "interrupt";
    e.text = "The user interrupted the agent here.";
    events.push_back(std::move(e));
    return;
  }
  // System reminders and opened-file blocks are cut before trimming, so a prompt made only of them
  // yields no event.
  const std::string cleaned = strip_tags(strip_tags(t, "system-reminder"), "ide_opened_file");
  const std::string_view c = trim_ws(cleaned);
  if (c.empty()) return;
  push_event(events, EventKind::User, ts, c, 10000);
}

// The mark is skipped only in the first non-empty text fed. started_feeding_ stops later chunks
// that begin with the same bytes from losing them. The 3 skipped bytes are added to the count
// returned, so the caller's offset stays exact.
std::size_t ClaudeCodeReader::feed(std::string_view text, bool final) {
  std::size_t start = 0;
  // A byte-order mark before the first line is not part of the JSON.
  if (!started_feeding_ && text.substr(0, 3) == "\xEF\xBB\xBF") start = 3;
  if (!text.empty()) started_feeding_ = true;
  return start + dom_read::feed_lines(text.substr(start), final,
                                      [&](std::string_view line) { feed_line(line); });
}

void ClaudeCodeReader::feed_line(std::string_view line) {
  line_begun();
  dom_read::parse_line(parser(), line, [&](const dom::element& doc) { handle(doc); });
  // The id set is emptied wholesale, not trimmed oldest first, once it holds more than 40000
  // hashes.
  line_done();
  // Lines of one message come together: ids seen long ago need not be kept.
  if (sampled_ids_.size() > kMaxSampledIds) sampled_ids_.clear();
}

void ClaudeCodeReader::handle(const dom::element& line) {
  if (!line.is_object()) return;
  const auto type = str_at(line, "type");
  if (!type) return;
  // A custom title always wins over a summary, whatever order they arrive in: custom "A" then
  // summary "B" gives "A". A later record of the same kind without a string clears only that kind.
  if (*type == "summary" || *type == "custom-title") {
    const bool custom = *type == "custom-title";
    const auto s = str_at(line, custom ? "customTitle" : "summary");
    (custom ? custom_title_ : summary_title_) =
        s ? std::optional<std::string>(title_field(*s)) : std::nullopt;
    read_.summary.title = custom_title_ ? *custom_title_ : summary_title_.value_or("");
    return;
  }
  const bool assistant = *type == "assistant";
  if (!assistant && *type != "user") return;
  const auto message = field(line, "message");
  auto ts_text = str_at(line, "timestamp");
  // An overlong timestamp is dropped for this whole line, so neither a usage sample nor an event
  // time is taken from it.
  if (ts_text && ts_text->size() > kMaxTimeBytes) ts_text.reset();  // no time is that long

  if (assistant) {
    // Ids are kept as 64-bit hashes: a session's ids then cost 8 bytes each.
    const std::uint64_t id =
        std::hash<std::string_view>{}(message ? str_at(*message, "id").value_or("") : "");
    const auto usage = message ? field(*message, "usage") : std::nullopt;
    if (usage && usage->is_object() && !sampled_ids_.count(id)) {
      sampled_ids_.insert(id);
      if (ts_text) {
        if (auto t = rfc3339_to_ms(*ts_text)) {
          // Cache reads are left out of the sample: input 1000, creation 200, output 300 gives
          // 1500.
          std::uint64_t tokens = sat_add(count(*usage, "input_tokens"),
                                         count(*usage, "cache_creation_input_tokens"));
          tokens = sat_add(tokens, count(*usage, "output_tokens"));
          read_.usage_samples.push_back({*t, tokens});
        }
      }
    }
  }
  // Sidechain lines add no events, working folder, branch or start time.
  if (true_at(line, "isSidechain")) return;

  if (!read_.summary.cwd) {
    // The working folder comes from the first line that has one, while the branch follows the
    // latest non-empty value.
    if (auto c = str_at(line, "cwd")) read_.summary.cwd = folder_field(*c);
  }
  if (auto b = str_at(line, "gitBranch"); b && !b->empty()) read_.summary.branch = name_field(*b);
  std::optional<std::string> ts;
  if (ts_text) {
    ts = std::string(*ts_text);
    if (!read_.summary.started) read_.summary.started = ts;
  }

  if (assistant) {
    if (message) assistant_line(*message, true_at(line, "isApiErrorMessage"), ts);
    return;
  }
  // Meta user records are skipped entirely, after the branch and start time have been taken from
  // them.
  if (true_at(line, "isMeta")) return;
  user_line(line, message, ts);
}

void ClaudeCodeReader::assistant_line(const dom::element& message, bool api_error,
                                      const std::optional<std::string>& ts) {
  // A model name starting with "<" is not taken as the model.
  if (auto m = str_at(message, "model"); m && !starts_with(*m, "<")) read_.summary.model = name_field(*m);
  if (auto usage = field(message, "usage"); usage && usage->is_object()) {
    // The context size is the full sum of the latest message with a nonzero total: 1000 + 200 +
    // 50000 cache read + 300 = 51500. An all-zero usage keeps the previous value.
    std::uint64_t sum = sat_add(count(*usage, "input_tokens"),
                                count(*usage, "cache_creation_input_tokens"));
    sum = sat_add(sum, count(*usage, "cache_read_input_tokens"));
    sum = sat_add(sum, count(*usage, "output_tokens"));
    if (sum != 0) read_.summary.context_tokens = sum;
  }
  const EventKind kind = api_error ? EventKind::Error : EventKind::Assistant;
  dom::array blocks;
  // Content that is not an array adds no events, but the model and context size above are already
  // recorded.
  if (message["content"].get_array().get(blocks) != simdjson::SUCCESS) return;
  for (dom::element block : blocks) {
    if (line_full()) break;
    const auto btype = str_at(block, "type");
    if (!btype) continue;
    if (*btype == "text") {
      const auto text = str_at(block, "text");
      if (text && !trim_ws(*text).empty()) push_event(read_.events, kind, ts, *text, 8000);
    } else if (*btype == "tool_use") {
      const std::string name(str_at(block, "name").value_or("tool"));
      const auto input = field(block, "input");
      if (name == "TodoWrite") {
        SessionEvent e;
        e.kind = EventKind::Todo;
        e.ts = ts;
        e.tool = name;
        if (!summary_only()) e.data = (input && input->is_object()) ? json_text(field(*input, "todos")) : Json(nullptr);
        read_.events.push_back(std::move(e));
      } else if (is_task_tool(name)) {
        SessionEvent e;
        e.kind = EventKind::Task;
        e.ts = ts;
        e.tool = name;
        if (!summary_only()) e.data = json_text(input);
        read_.events.push_back(std::move(e));
      } else {
        std::string summary;
        std::optional<std::string> file, command;
        if (input && input->is_object()) {
          bool found = false;
          // The summary is the first string among these four keys, in this order; only when none
          // is present does the prompt serve, cut to 200 characters.
          for (std::string_view key : {"description", "pattern", "url", "query"}) {
            if (auto s = str_at(*input, key)) {
              summary = std::string(*s);
              found = true;
              break;
            }
          }
          if (!found) {
            if (auto p = str_at(*input, "prompt")) summary = cut_chars(*p, 200);
          }
          // file_path takes precedence over notebook_path.
          if (auto f = str_at(*input, "file_path")) {
            file = std::string(*f);
          } else if (auto nb = str_at(*input, "notebook_path")) {
            file = std::string(*nb);
          }
          if (auto c = str_at(*input, "command")) command = std::string(*c);
        }
        push_tool_call(read_.events, ts, name, summary, file, command);
      }
    }
  }
}

void ClaudeCodeReader::user_line(const dom::element& line,
                                 const std::optional<dom::element>& message,
                                 const std::optional<std::string>& ts) {
  const bool compact = true_at(line, "isCompactSummary");
  // The event count before this line lets the check below see only the events this line added.
  const std::size_t before_events = read_.events.size();
  dom::element content;
  const bool has_content =
      message && message->is_object() && (*message)["content"].get(content) == simdjson::SUCCESS;
  if (has_content && content.is_string()) {
    clean_claude_user_text(read_.events, content.get_string().value_unsafe(), ts, compact);
  } else if (has_content && content.is_array()) {
    const dom::array blocks = content.get_array().value_unsafe();
    for (dom::element block : blocks) {
      if (line_full()) break;
      const auto btype = str_at(block, "type");
      if (!btype) continue;
      if (*btype == "text") {
        clean_claude_user_text(read_.events, str_at(block, "text").value_or(""), ts, compact);
      } else if (*btype == "tool_result") {
        const bool is_error = true_at(block, "is_error");
        std::string joined;
        std::string_view text;
        dom::element rc;
        // A missing or other-typed content still pushes a result event, with empty text.
        if (block["content"].get(rc) == simdjson::SUCCESS) {
          if (rc.is_string()) {
            text = rc.get_string().value_unsafe();  // cut below, never copied whole
          } else if (rc.is_array()) {
            bool first = true;
            const dom::array parts = rc.get_array().value_unsafe();
            for (dom::element part : parts) {
              if (!part.is_object()) continue;
              auto t = str_at(part, "text");
              if (!t) continue;
              // Text parts are joined with line feeds; parts that are not objects, or have no
              // string text, are skipped.
              if (!first) joined.push_back('\n');
              joined.append(*t);
              first = false;
            }
            text = joined;
          }
        }
        // Errors pass 1200 to push_event, other results 280.
        push_event(read_.events, EventKind::Result, ts, text, is_error ? 1200 : 280);
        read_.events.back().is_error = is_error;
      } else if (*btype == "image") {
        push_event(read_.events, EventKind::Image, ts, "[image attached]", 10000);
      }
    }
  }
  // A prompt time is recorded only when this line produced a User event; lines with only tool
  // results, commands or notes record none. The timestamp must also parse.
  const bool prompted =
      std::any_of(read_.events.begin() + static_cast<std::ptrdiff_t>(before_events),
                  read_.events.end(), [](const SessionEvent& e) { return e.kind == EventKind::User; });
  if (prompted) {
    if (auto t = rfc3339_to_ms(ts)) read_.prompt_times.push_back(*t);
  }
}

ParsedSession read_claude_code(std::string_view text) {
  // The copy supplies the padding that simdjson needs after each line, and final=true makes a last
  // line without a line feed read too.
  const simdjson::padded_string padded(text);
  ClaudeCodeReader reader;
  reader.feed(std::string_view(padded.data(), padded.size()), true);
  return reader.take_result();
}

}  // namespace zelto
