#include "sessions/readers/claude_code.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "sessions/readers/dom_read.hpp"
#include "sessions/readers/file_text.hpp"
#include "sessions/readers/ondemand_read.hpp"
#include "sessions/readers/one_line.hpp"
#include "sessions/readers/tags.hpp"
#include "util/sat.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace zelto {

namespace dom = simdjson::dom;

namespace {

// A line that gave a user event counts as one prompt, at the line's time.
void note_prompt_time(ParsedSession& read, std::size_t before_events, const std::optional<std::string>& ts) {
  const bool prompted =
      std::any_of(read.events.begin() + static_cast<std::ptrdiff_t>(before_events), read.events.end(),
                  [](const SessionEvent& e) { return e.kind == EventKind::User; });
  if (prompted) {
    if (auto t = rfc3339_to_ms(ts)) read.prompt_times.push_back(*t);
  }
}

using dom_read::field;
using dom_read::starts_with;
using dom_read::str_at;
using dom_read::true_at;

// A token count: a JSON integer from 0 to 2^64-1, anything else 0.
std::uint64_t count(const dom::element& usage, std::string_view key) {
  return dom_read::count_at(usage, key).value_or(0);
}

// A tool's input as its compact JSON text (null when absent).
JsonText json_text(const std::optional<dom::element>& e) {
  if (!e) return Json(nullptr);
  return JsonText::from_text(simdjson::minify(*e));
}

// The message ids whose usage was sampled are forgotten past this many.
constexpr std::size_t kMaxSampledIds = 40000;

bool is_task_tool(std::string_view name) {
  const std::string lower = to_lower(name);
  return starts_with(lower, "task") &&
         (lower.find("create") != std::string::npos || lower.find("update") != std::string::npos);
}

}  // namespace

void clean_claude_user_text(std::vector<SessionEvent>& events, std::string_view text,
                            const std::optional<std::string>& ts, bool compact) {
  const std::string_view t = trim_ws(text);
  if (t.empty()) return;
  if (compact) {
    push_event(events, EventKind::Note, ts, t, 16000);
    events.back().tool = "compact-summary";
    return;
  }
  if (starts_with(t, "<command-name>") || starts_with(t, "<command-message>")) {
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
  // Without a "<" there is no block to remove.
  std::string cleaned;
  std::string_view c = trim_ws(t);
  if (t.find('<') != std::string_view::npos) {
    cleaned = strip_tags(strip_tags(t, "system-reminder"), "ide_opened_file");
    c = trim_ws(cleaned);
  }
  if (c.empty()) return;
  push_event(events, EventKind::User, ts, c, 10000);
}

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
  if (summary_only()) {
    summary_line(line);
  } else {
    dom_read::parse_line(parser(), line, [&](const dom::element& doc) { handle(doc); });
  }
  line_done();
  // Lines of one message come together: ids seen long ago need not be kept.
  if (sampled_ids_.size() > kMaxSampledIds) sampled_ids_.clear();
}

void ClaudeCodeReader::handle(const dom::element& line) {
  if (!line.is_object()) return;
  const auto type = str_at(line, "type");
  if (!type) return;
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
          std::uint64_t tokens = sat_add(count(*usage, "input_tokens"),
                                         count(*usage, "cache_creation_input_tokens"));
          tokens = sat_add(tokens, count(*usage, "output_tokens"));
          read_.usage_samples.push_back({*t, tokens});
        }
      }
    }
  }
  if (true_at(line, "isSidechain")) return;

  if (!read_.summary.cwd) {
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
  if (true_at(line, "isMeta")) return;
  user_line(line, message, ts);
}

void ClaudeCodeReader::assistant_line(const dom::element& message, bool api_error,
                                      const std::optional<std::string>& ts) {
  if (auto m = str_at(message, "model"); m && !starts_with(*m, "<")) read_.summary.model = name_field(*m);
  if (auto usage = field(message, "usage"); usage && usage->is_object()) {
    std::uint64_t sum = sat_add(count(*usage, "input_tokens"),
                                count(*usage, "cache_creation_input_tokens"));
    sum = sat_add(sum, count(*usage, "cache_read_input_tokens"));
    sum = sat_add(sum, count(*usage, "output_tokens"));
    if (sum != 0) read_.summary.context_tokens = sum;
  }
  const EventKind kind = api_error ? EventKind::Error : EventKind::Assistant;
  // A reply may be one plain text instead of a list of blocks.
  if (auto text = str_at(message, "content")) {
    if (!trim_ws(*text).empty()) push_event(read_.events, kind, ts, *text, 8000);
    return;
  }
  dom::array blocks;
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
              if (!first) joined.push_back('\n');
              joined.append(*t);
              first = false;
            }
            text = joined;
          }
        }
        push_event(read_.events, EventKind::Result, ts, text, is_error ? 1200 : 280);
        read_.events.back().is_error = is_error;
      } else if (*btype == "image") {
        push_event(read_.events, EventKind::Image, ts, "[image attached]", 10000);
      }
    }
  }
  note_prompt_time(read_, before_events, ts);
}

// What the summary reads of one line, gathered in one pass over its fields
// (which may come in any order) before any of it is used. A key that occurs
// twice counts by its first occurrence, as the whole reading counts it.
struct ClaudeCodeReader::LineFacts {
  // Texts are views into the line or the parser's own buffer, which hold
  // until the next line is read; only the cut texts are copies.
  struct Block {
    std::optional<std::string_view> type;
    std::optional<std::string_view> text;
    std::optional<std::string_view> name;
    bool is_error = false;
    std::string result;  // a tool result's text, as far as its event keeps it
    // A tool call's input: the texts its event's summary is made from, as
    // far as the event keeps them (description, pattern, url, query, prompt).
    bool has_input = false;
    std::optional<std::string> input[5];
  };
  std::optional<std::string_view> type, timestamp, cwd, branch, summary, custom_title;
  bool sidechain = false, meta = false, api_error = false, compact = false;
  bool has_message = false;  // a message object
  std::optional<std::string_view> id, model;
  bool has_usage = false;
  std::uint64_t input = 0, cache_creation = 0, cache_read = 0, output = 0;
  enum class Content { None, Text, Blocks } content = Content::None;
  std::string_view content_text;
  std::vector<Block> blocks;

  // Ready for the next line; the room of the blocks stays.
  void clear() {
    std::vector<Block> kept = std::move(blocks);
    kept.clear();
    *this = LineFacts{};
    blocks = std::move(kept);
  }
};

namespace {

namespace od = simdjson::ondemand;
namespace odr = ondemand_read;

// A tool result's event keeps at most this many characters (an error's).
constexpr std::size_t kResultChars = 1200;
// A tool call's event keeps at most this many characters of its summary.
constexpr std::size_t kToolSummaryChars = 240;

// A tool result's content: its text, or the texts of its parts joined by
// line feeds, as far as the event keeps them.
bool od_read_result(od::value& v, std::string& result) {
  od::json_type t;
  if (!odr::type_of(v, t)) return false;
  StringPrefix out(kResultChars);
  const auto done = [&](bool ok) {
    result = std::move(out.text);
    return ok;
  };
  if (t == od::json_type::string) return done(append_string_prefix(v.raw_json_token(), out));
  bool first = true;
  const bool ok = odr::each_element(v, [&](od::value& part) {
    od::object o;
    bool is_object = false;
    if (!odr::object_of(part, o, is_object)) return false;
    if (!is_object) return true;
    static constexpr std::string_view keys[] = {"text"};
    return odr::each_field(o, keys, [&](std::size_t, od::value& text) {
      od::json_type tt;
      if (!odr::type_of(text, tt)) return false;
      if (tt != od::json_type::string) return true;
      if (out.enough) return true;  // the rest cannot change the cut
      if (!first) out.text.push_back('\n');
      first = false;
      return append_string_prefix(text.raw_json_token(), out);
    });
  });
  return done(ok);
}

bool od_read_block(od::value& v, ClaudeCodeReader::LineFacts::Block& b) {
  od::object o;
  bool is_object = false;
  if (!odr::object_of(v, o, is_object)) return false;
  if (!is_object) return true;
  static constexpr std::string_view keys[] = {"type", "text", "name", "is_error", "content", "input"};
  return odr::each_field(o, keys, [&](std::size_t k, od::value& f) {
    switch (k) {
      case 0: return odr::read_string(f, b.type);
      case 1: return odr::read_string(f, b.text);
      case 2: return odr::read_string(f, b.name);
      case 3: return odr::read_true(f, b.is_error);
      case 4: return od_read_result(f, b.result);
      default: {
        od::object input;
        if (!odr::object_of(f, input, b.has_input)) return false;
        if (!b.has_input) return true;
        static constexpr std::string_view texts[] = {"description", "pattern", "url", "query", "prompt"};
        return odr::each_field(input, texts, [&](std::size_t t, od::value& v) {
          od::json_type type;
          if (!odr::type_of(v, type)) return false;
          if (type != od::json_type::string) return true;
          StringPrefix text(kToolSummaryChars);
          const bool ok = append_string_prefix(v.raw_json_token(), text);
          b.input[t] = std::move(text.text);
          return ok;
        });
      }
    }
  });
}

// Whether a user's text block makes an event (see clean_claude_user_text).
bool user_text_makes_event(std::string_view text) {
  thread_local std::vector<SessionEvent> scratch;
  scratch.clear();
  clean_claude_user_text(scratch, text, std::nullopt, false);
  return !scratch.empty();
}

bool read_message_facts(od::value& v, ClaudeCodeReader::LineFacts& facts) {
  using Facts = ClaudeCodeReader::LineFacts;
  od::object o;
  if (!odr::object_of(v, o, facts.has_message)) return false;
  if (!facts.has_message) return true;
  static constexpr std::string_view keys[] = {"id", "model", "usage", "content"};
  return odr::each_field(o, keys, [&](std::size_t k, od::value& f) {
    switch (k) {
      case 0: return odr::read_string(f, facts.id);
      case 1: return odr::read_string(f, facts.model);
      case 2: {
        od::object usage;
        if (!odr::object_of(f, usage, facts.has_usage)) return false;
        if (!facts.has_usage) return true;
        static constexpr std::string_view counts[] = {"input_tokens", "cache_creation_input_tokens",
                                                      "cache_read_input_tokens", "output_tokens"};
        std::uint64_t* into[] = {&facts.input, &facts.cache_creation, &facts.cache_read, &facts.output};
        return odr::each_field(usage, counts, [&](std::size_t c, od::value& n) { return odr::read_count(n, *into[c]); });
      }
      default: {
        od::json_type t;
        if (!odr::type_of(f, t)) return false;
        if (t == od::json_type::string) {
          std::string_view s;
          if (f.get_string().get(s) != simdjson::SUCCESS) return false;
          facts.content = Facts::Content::Text;
          facts.content_text = s;
          return true;
        }
        if (t != od::json_type::array) return true;
        facts.content = Facts::Content::Blocks;
        // A block is kept only while it may still make an event in one of
        // the ways the line may be read (an assistant's, a user's, a compact
        // summary's: the keys that tell come in any order) that has not yet
        // a line's worth of events; the others are only looked at. A line of
        // a million blocks of one kind holds at most a line's worth of them.
        std::size_t made[3] = {0, 0, 0};
        return odr::each_element(f, [&](od::value& e) {
          facts.blocks.emplace_back();
          if (!od_read_block(e, facts.blocks.back())) return false;
          const Facts::Block& b = facts.blocks.back();
          bool makes[3] = {false, false, false};  // as assistant, user, compact summary
          if (b.type) {
            const std::string_view type = *b.type;
            const std::string_view text = b.text.value_or(std::string_view());
            makes[0] = (type == "text" && b.text && !trim_ws(text).empty()) || type == "tool_use";
            const bool always = type == "tool_result" || type == "image";
            makes[1] = always || (type == "text" && user_text_makes_event(text));
            makes[2] = always || (type == "text" && !trim_ws(text).empty());
          }
          bool wanted = false;
          for (int k = 0; k < 3; ++k) wanted = wanted || (makes[k] && made[k] < kMaxLineEvents);
          if (!wanted) {
            facts.blocks.pop_back();
            return true;
          }
          for (int k = 0; k < 3; ++k) made[k] += makes[k] ? 1 : 0;
          return true;
        });
      }
    }
  });
}

bool read_line(od::document& doc, ClaudeCodeReader::LineFacts& facts) {
  od::object o;
  if (doc.get_object().get(o) != simdjson::SUCCESS) return false;
  static constexpr std::string_view keys[] = {
      "type", "timestamp", "cwd", "gitBranch", "summary", "customTitle", "isSidechain",
      "isMeta", "isApiErrorMessage", "isCompactSummary", "message"};
  return odr::each_field(o, keys, [&](std::size_t k, od::value& f) {
    switch (k) {
      case 0: return odr::read_string(f, facts.type);
      case 1: return odr::read_string(f, facts.timestamp);
      case 2: return odr::read_string(f, facts.cwd);
      case 3: return odr::read_string(f, facts.branch);
      case 4: return odr::read_string(f, facts.summary);
      case 5: return odr::read_string(f, facts.custom_title);
      case 6: return odr::read_true(f, facts.sidechain);
      case 7: return odr::read_true(f, facts.meta);
      case 8: return odr::read_true(f, facts.api_error);
      case 9: return odr::read_true(f, facts.compact);
      default: return read_message_facts(f, facts);
    }
  });
}

}  // namespace

namespace {
// The facts of the line the summary reads, kept per thread for their room.
ClaudeCodeReader::LineFacts& thread_facts() {
  thread_local ClaudeCodeReader::LineFacts facts;
  return facts;
}
}  // namespace

std::size_t ClaudeCodeReader::summary_blocks_kept() { return thread_facts().blocks.size(); }

void ClaudeCodeReader::summary_line(std::string_view line) {
  LineFacts& facts = thread_facts();
  ondemand_read::read_object_line(
      parser(), line,
      [&](od::document& doc) {
        facts.clear();
        return read_line(doc, facts);
      },
      [&] { apply(facts); });
}

void ClaudeCodeReader::apply(const LineFacts& f) {
  if (!f.type) return;
  const std::string_view type = *f.type;
  if (type == "summary" || type == "custom-title") {
    const bool custom = type == "custom-title";
    const auto& s = custom ? f.custom_title : f.summary;
    (custom ? custom_title_ : summary_title_) =
        s ? std::optional<std::string>(title_field(*s)) : std::nullopt;
    read_.summary.title = custom_title_ ? *custom_title_ : summary_title_.value_or("");
    return;
  }
  const bool assistant = type == "assistant";
  if (!assistant && type != "user") return;
  std::optional<std::string_view> ts_text;
  if (f.timestamp && f.timestamp->size() <= kMaxTimeBytes) ts_text = *f.timestamp;

  if (assistant) {
    const std::uint64_t id = std::hash<std::string_view>{}(f.id.value_or(std::string_view()));
    if (f.has_usage && !sampled_ids_.count(id)) {
      sampled_ids_.insert(id);
      if (ts_text) {
        if (auto t = rfc3339_to_ms(*ts_text)) {
          std::uint64_t tokens = sat_add(f.input, f.cache_creation);
          tokens = sat_add(tokens, f.output);
          read_.usage_samples.push_back({*t, tokens});
        }
      }
    }
  }
  if (f.sidechain) return;

  if (!read_.summary.cwd && f.cwd) read_.summary.cwd = folder_field(*f.cwd);
  if (f.branch && !f.branch->empty()) read_.summary.branch = name_field(*f.branch);
  std::optional<std::string> ts;
  if (ts_text) {
    ts = std::string(*ts_text);
    if (!read_.summary.started) read_.summary.started = ts;
  }

  if (assistant) {
    if (!f.has_message) return;
    if (f.model && !starts_with(*f.model, "<")) read_.summary.model = name_field(*f.model);
    if (f.has_usage) {
      std::uint64_t sum = sat_add(f.input, f.cache_creation);
      sum = sat_add(sum, f.cache_read);
      sum = sat_add(sum, f.output);
      if (sum != 0) read_.summary.context_tokens = sum;
    }
    const EventKind kind = f.api_error ? EventKind::Error : EventKind::Assistant;
    // A reply may be one plain text instead of a list of blocks.
    if (f.content == LineFacts::Content::Text) {
      if (!trim_ws(f.content_text).empty()) push_event(read_.events, kind, ts, f.content_text, 8000);
      return;
    }
    if (f.content != LineFacts::Content::Blocks) return;
    for (const auto& b : f.blocks) {
      if (line_full()) break;
      if (!b.type) continue;
      if (*b.type == "text") {
        if (b.text && !trim_ws(*b.text).empty()) push_event(read_.events, kind, ts, *b.text, 8000);
      } else if (*b.type == "tool_use") {
        const std::string name(b.name.value_or("tool"));
        if (name == "TodoWrite" || is_task_tool(name)) {
          SessionEvent e;
          e.kind = name == "TodoWrite" ? EventKind::Todo : EventKind::Task;
          e.ts = ts;
          e.tool = name;
          read_.events.push_back(std::move(e));
        } else {
          // Only the summary's length counts here (for the estimate of the
          // context of a session without usage).
          std::string summary;
          if (b.has_input) {
            bool found = false;
            for (std::size_t k = 0; k < 4 && !found; ++k) {
              if (b.input[k]) {
                summary = *b.input[k];
                found = true;
              }
            }
            if (!found && b.input[4]) summary = cut_chars(*b.input[4], 200);
          }
          push_tool_call(read_.events, ts, name, summary, std::nullopt, std::nullopt);
        }
      }
    }
    return;
  }
  if (f.meta) return;
  const std::size_t before_events = read_.events.size();
  if (f.content == LineFacts::Content::Text) {
    clean_claude_user_text(read_.events, f.content_text, ts, f.compact);
  } else if (f.content == LineFacts::Content::Blocks) {
    for (const auto& b : f.blocks) {
      if (line_full()) break;
      if (!b.type) continue;
      if (*b.type == "text") {
        clean_claude_user_text(read_.events, b.text.value_or(std::string_view()), ts, f.compact);
      } else if (*b.type == "tool_result") {
        push_event(read_.events, EventKind::Result, ts, b.result, b.is_error ? 1200 : 280);
        read_.events.back().is_error = b.is_error;
      } else if (*b.type == "image") {
        push_event(read_.events, EventKind::Image, ts, "[image attached]", 10000);
      }
    }
  }
  note_prompt_time(read_, before_events, ts);
}

ParsedSession read_claude_code(std::string_view text) {
  const simdjson::padded_string padded(text);
  ClaudeCodeReader reader;
  reader.feed(std::string_view(padded.data(), padded.size()), true);
  return reader.take_result();
}

}  // namespace zelto
