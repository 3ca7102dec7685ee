#include "sessions/readers/claude_code.hpp"

#include <algorithm>
#include <iterator>

#include "sessions/readers/dom_read.hpp"
#include "sessions/readers/json_document.hpp"
#include "sessions/readers/ondemand_read.hpp"
#include "sessions/readers/one_line.hpp"
#include "sessions/readers/tags.hpp"
#include "util/sat.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace zelto {

namespace dom = simdjson::dom;

using dom_read::field;
using dom_read::starts_with;
using dom_read::str_at;
using dom_read::true_at;

// What a line keeps: the one table both readings read (the whole reading
// through the DOM, the summary's through On-Demand), so that they keep the
// same of every line.
namespace {

// The characters an event keeps of its text.
constexpr std::size_t kReplyChars = 8000;            // an assistant's reply
constexpr std::size_t kUserChars = 10000;            // a user's text, and an image's
constexpr std::size_t kCompactSummaryChars = 16000;  // the summary a compaction left
constexpr std::size_t kLimitNoteChars = 400;         // a local command's output naming a limit
constexpr std::size_t kResultChars = 280;            // a tool's result
constexpr std::size_t kErrorResultChars = 1200;      // a tool's result that is an error
constexpr std::size_t kToolPromptChars = 200;        // a tool call's prompt, as its summary
// A tool call's event keeps this many characters of its summary (the cut
// push_tool_call makes): the summary reading reads no more of the texts.
constexpr std::size_t kToolSummaryChars = 240;

// The message ids whose usage was sampled are forgotten past this many.
constexpr std::size_t kMaxSampledIds = 40000;

constexpr std::string_view kTodoTool = "TodoWrite";
constexpr std::string_view kUnnamedTool = "tool";
constexpr std::string_view kImageText = "[image attached]";

// A message's usage counts, in the order of Usage's fields.
constexpr std::string_view kUsageKeys[] = {"input_tokens", "cache_creation_input_tokens",
                                           "cache_read_input_tokens", "output_tokens"};
// The texts of a tool call's input its summary is the first of; the last,
// the prompt, is cut to kToolPromptChars.
constexpr std::string_view kToolTextKeys[] = {"description", "pattern", "url", "query", "prompt"};
constexpr std::size_t kToolTexts = std::size(kToolTextKeys);

enum class LineType { Title, CustomTitle, Assistant, User, Other };

LineType line_type(std::string_view type) {
  if (type == "assistant") return LineType::Assistant;
  if (type == "user") return LineType::User;
  if (type == "summary") return LineType::Title;
  if (type == "custom-title") return LineType::CustomTitle;
  return LineType::Other;
}

enum class BlockType { Text, ToolUse, ToolResult, Image, Other };

BlockType block_type(std::optional<std::string_view> type) {
  if (!type) return BlockType::Other;
  if (*type == "text") return BlockType::Text;
  if (*type == "tool_use") return BlockType::ToolUse;
  if (*type == "tool_result") return BlockType::ToolResult;
  if (*type == "image") return BlockType::Image;
  return BlockType::Other;
}

// A line's time, unless it is too long to be one.
std::optional<std::string_view> time_text(std::optional<std::string_view> text) {
  if (text && text->size() > kMaxTimeBytes) return std::nullopt;
  return text;
}

bool is_task_tool(std::string_view name) {
  const std::string lower = to_lower(name);
  return starts_with(lower, "task") &&
         (lower.find("create") != std::string::npos || lower.find("update") != std::string::npos);
}

// What a tool call's event is: a to-do list, a task, or a call.
EventKind tool_kind(std::string_view name) {
  if (name == kTodoTool) return EventKind::Todo;
  if (is_task_tool(name)) return EventKind::Task;
  return EventKind::Tool;
}

// A reply's text (a blank one makes no event).
void push_reply_text(std::vector<SessionEvent>& events, EventKind kind, const std::optional<std::string>& ts,
                     std::string_view text) {
  if (!blank(text)) push_event(events, kind, ts, text, kReplyChars);
}

// A to-do list or a task: the tool's name, and its input as `data` (which
// only the whole reading keeps).
void push_plan(std::vector<SessionEvent>& events, EventKind kind, const std::optional<std::string>& ts,
               std::string_view name, JsonText data) {
  SessionEvent e;
  e.kind = kind;
  e.ts = ts;
  e.tool = std::string(name);
  e.data = std::move(data);
  events.push_back(std::move(e));
}

// A tool call's summary: the first of its input's texts (text_at(k): the
// text at kToolTextKeys[k], if any), else its prompt, cut.
template <class TextAt>
std::string tool_summary(TextAt&& text_at) {
  for (std::size_t k = 0; k + 1 < kToolTexts; ++k) {
    if (const std::optional<std::string_view> s = text_at(k)) return std::string(*s);
  }
  if (const std::optional<std::string_view> p = text_at(kToolTexts - 1)) return cut_chars(*p, kToolPromptChars);
  return {};
}

void push_result(std::vector<SessionEvent>& events, const std::optional<std::string>& ts, std::string_view text,
                 bool is_error) {
  push_event(events, EventKind::Result, ts, text, is_error ? kErrorResultChars : kResultChars);
  events.back().is_error = is_error;
}

void push_image(std::vector<SessionEvent>& events, const std::optional<std::string>& ts) {
  push_event(events, EventKind::Image, ts, kImageText, kUserChars);
}

// The events of a message Claude Code wrote itself ("<synthetic>", the
// name in place of a model's, on its limit and API error notices) from
// `from` on are the program's, not the model's.
void mark_synthetic(std::vector<SessionEvent>& events, std::size_t from, std::optional<std::string_view> model) {
  if (!model || *model != "<synthetic>") return;
  for (std::size_t i = from; i < events.size(); ++i) events[i].from_program = true;
}

// A line that gave a user event counts as one prompt, at the line's time.
void note_prompt_time(ParsedSession& read, std::size_t before_events, const std::optional<std::string>& ts) {
  const bool prompted =
      std::any_of(read.events.begin() + static_cast<std::ptrdiff_t>(before_events), read.events.end(),
                  [](const SessionEvent& e) { return e.kind == EventKind::User; });
  if (prompted) {
    if (auto t = rfc3339_to_ms(ts)) read.prompt_times.push_back(*t);
  }
}

}  // namespace

// A message's token counts (0 where absent or not a count).
struct ClaudeCodeReader::Usage {
  std::uint64_t input = 0, cache_creation = 0, cache_read = 0, output = 0;

  // The count of kUsageKeys[k].
  std::uint64_t& at(std::size_t k) {
    std::uint64_t* fields[] = {&input, &cache_creation, &cache_read, &output};
    return *fields[k];
  }
  // What a usage sample counts: the tokens the message cost.
  std::uint64_t sampled() const { return sat_add(sat_add(input, cache_creation), output); }
  // The context the reply leaves: every count.
  std::uint64_t context() const { return sat_add(sat_add(sat_add(input, cache_creation), cache_read), output); }
};

void ClaudeCodeReader::keep_title(bool custom, std::optional<std::string_view> text) {
  (custom ? custom_title_ : summary_title_) =
      text ? std::optional<std::string>(title_field(*text)) : std::nullopt;
  read_.summary.title = custom_title_ ? *custom_title_ : summary_title_.value_or("");
}

void ClaudeCodeReader::keep_usage_sample(std::string_view message_id, std::optional<std::string_view> ts_text,
                                         const Usage* usage) {
  if (!usage) return;
  // The lines of one message come one after another: only a new id is
  // looked up.
  if (last_sampled_id_ && *last_sampled_id_ == message_id) return;
  if (last_sampled_id_) {
    last_sampled_id_->assign(message_id);  // in the room the last id took
  } else {
    last_sampled_id_.emplace(message_id);
  }
  // Ids are kept as 64-bit hashes: a session's ids then cost 8 bytes each.
  // The hash is keyed (drawn once per process), so ids written to share
  // one cannot hide a reply's usage.
  const std::uint64_t id = JsonKeyHash{}(message_id);
  if (!sampled_ids_.insert(id).second) return;
  if (!ts_text) return;
  if (auto t = rfc3339_to_ms(*ts_text)) read_.usage_samples.push_back({*t, usage->sampled()});
}

std::optional<std::string> ClaudeCodeReader::keep_place(std::optional<std::string_view> cwd,
                                                        std::optional<std::string_view> branch,
                                                        std::optional<std::string_view> ts_text) {
  if (!read_.summary.cwd && cwd) read_.summary.cwd = folder_field(*cwd);
  if (branch && !branch->empty()) read_.summary.branch = name_field(*branch);
  std::optional<std::string> ts;
  if (ts_text) {
    ts = std::string(*ts_text);
    if (!read_.summary.started) read_.summary.started = ts;
  }
  return ts;
}

void ClaudeCodeReader::keep_reply_facts(std::optional<std::string_view> model, const Usage* usage) {
  // A name in angle brackets ("<synthetic>") is no model's.
  if (model && !starts_with(*model, "<")) read_.summary.model = name_field(*model);
  if (usage) {
    if (const std::uint64_t sum = usage->context(); sum != 0) read_.summary.context_tokens = sum;
  }
}

void clean_claude_user_text(std::vector<SessionEvent>& events, std::string_view text,
                            const std::optional<std::string>& ts, bool compact) {
  const std::string_view t = trim_ws(text);
  if (t.empty()) return;
  if (compact) {
    push_event(events, EventKind::Note, ts, t, kCompactSummaryChars);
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
    if (has_limit_phrase(to_lower(r))) {
      push_event(events, EventKind::Note, ts, r, kLimitNoteChars);
      events.back().from_program = true;
    }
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
  push_event(events, EventKind::User, ts, c, kUserChars);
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
  // A line that is not one JSON document as it stands (a fault in a field
  // the summary passes over, a run of NUL bytes, a value nested too deep)
  // is read as the summary reads it, so that both readings take the same
  // lines; the whole reading then reads each piece the summary took through
  // the DOM when it can, else as the summary read it.
  if (summary_only() || !dom_read::parse_one(parser(), line, [&](const dom::element& doc) { handle(doc); })) {
    summary_line(line);
  }
  line_done();
  // Lines of one message come together: ids seen long ago need not be kept.
  if (sampled_ids_.size() > kMaxSampledIds) sampled_ids_.clear();
}

namespace {

// A tool's input as its compact JSON text (null when absent).
JsonText json_text(const std::optional<dom::element>& e) {
  if (!e) return Json(nullptr);
  return JsonText::from_text(simdjson::minify(*e));
}

}  // namespace

void ClaudeCodeReader::handle(const dom::element& line) {
  if (!line.is_object()) return;
  const auto type_text = str_at(line, "type");
  if (!type_text) return;
  const LineType type = line_type(*type_text);
  if (type == LineType::Title || type == LineType::CustomTitle) {
    const bool custom = type == LineType::CustomTitle;
    keep_title(custom, str_at(line, custom ? "customTitle" : "summary"));
    return;
  }
  const bool assistant = type == LineType::Assistant;
  if (!assistant && type != LineType::User) return;
  const auto message = field(line, "message");
  const auto ts_text = time_text(str_at(line, "timestamp"));

  std::optional<Usage> usage;
  if (assistant) {
    if (const auto u = message ? field(*message, "usage") : std::nullopt; u && u->is_object()) {
      usage.emplace();
      for (std::size_t k = 0; k < std::size(kUsageKeys); ++k) {
        usage->at(k) = dom_read::count_at(*u, kUsageKeys[k]).value_or(0);
      }
    }
    keep_usage_sample(message ? str_at(*message, "id").value_or("") : "", ts_text, usage ? &*usage : nullptr);
  }
  if (true_at(line, "isSidechain")) return;

  const std::optional<std::string> ts =
      keep_place(read_.summary.cwd ? std::nullopt : str_at(line, "cwd"), str_at(line, "gitBranch"), ts_text);
  if (assistant) {
    if (message) assistant_line(*message, usage ? &*usage : nullptr, true_at(line, "isApiErrorMessage"), ts);
    return;
  }
  if (true_at(line, "isMeta")) return;
  user_line(line, message, ts);
}

void ClaudeCodeReader::assistant_line(const dom::element& message, const Usage* usage, bool api_error,
                                      const std::optional<std::string>& ts) {
  const auto model = str_at(message, "model");
  keep_reply_facts(model, usage);
  const EventKind kind = api_error ? EventKind::Error : EventKind::Assistant;
  const std::size_t before = read_.events.size();
  // A reply may be one plain text instead of a list of blocks.
  if (auto text = str_at(message, "content")) {
    push_reply_text(read_.events, kind, ts, *text);
    mark_synthetic(read_.events, before, model);
    return;
  }
  dom::array blocks;
  if (message["content"].get_array().get(blocks) != simdjson::SUCCESS) return;
  for (dom::element block : blocks) {
    if (line_full()) break;
    switch (block_type(str_at(block, "type"))) {
      case BlockType::Text:
        if (const auto text = str_at(block, "text")) push_reply_text(read_.events, kind, ts, *text);
        break;
      case BlockType::ToolUse: {
        const std::string name(str_at(block, "name").value_or(kUnnamedTool));
        const auto input = field(block, "input");
        const bool has_input = input && input->is_object();
        const EventKind tool = tool_kind(name);
        if (tool == EventKind::Todo) {
          push_plan(read_.events, tool, ts, name, has_input ? json_text(field(*input, "todos")) : Json(nullptr));
        } else if (tool == EventKind::Task) {
          push_plan(read_.events, tool, ts, name, json_text(input));
        } else {
          std::string summary;
          std::optional<std::string> file, command;
          if (has_input) {
            summary = tool_summary([&](std::size_t k) { return str_at(*input, kToolTextKeys[k]); });
            if (auto f = str_at(*input, "file_path")) {
              file = std::string(*f);
            } else if (auto nb = str_at(*input, "notebook_path")) {
              file = std::string(*nb);
            }
            if (auto c = str_at(*input, "command")) command = std::string(*c);
          }
          push_tool_call(read_.events, ts, name, summary, file, command);
        }
        break;
      }
      default: break;
    }
  }
  mark_synthetic(read_.events, before, model);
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
      switch (block_type(str_at(block, "type"))) {
        case BlockType::Text:
          clean_claude_user_text(read_.events, str_at(block, "text").value_or(""), ts, compact);
          break;
        case BlockType::ToolResult: {
          std::string joined;
          std::string_view text;
          dom::element rc;
          if (block["content"].get(rc) == simdjson::SUCCESS) {
            if (rc.is_string()) {
              text = rc.get_string().value_unsafe();  // cut when pushed, never copied whole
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
          push_result(read_.events, ts, text, true_at(block, "is_error"));
          break;
        }
        case BlockType::Image: push_image(read_.events, ts); break;
        default: break;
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
    // A tool call's input: the texts its event's summary is made from
    // (kToolTextKeys), as far as the event keeps them.
    bool has_input = false;
    std::optional<std::string> input[kToolTexts];
  };
  std::optional<std::string_view> type, timestamp, cwd, branch, summary, custom_title;
  bool sidechain = false, meta = false, api_error = false, compact = false;
  bool has_message = false;  // a message object
  std::optional<std::string_view> id, model;
  bool has_usage = false;
  Usage usage;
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

// A tool result's content: its text, or the texts of its parts joined by
// line feeds, as far as the event keeps them.
bool od_read_result(od::value& v, std::string& result) {
  od::json_type t;
  if (!odr::type_of(v, t)) return false;
  StringPrefix out(std::max(kResultChars, kErrorResultChars));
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
        return odr::each_field(input, kToolTextKeys, [&](std::size_t t, od::value& v) {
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

// The ways a line may be read: which one is known only once its keys have
// all been read, and they come in any order.
enum class ReadAs { Assistant, User, CompactSummary };

// Whether a block makes an event when its line is read as `as` (what the
// readings of the lines below push).
bool block_makes_event(BlockType kind, std::optional<std::string_view> text, ReadAs as) {
  switch (kind) {
    case BlockType::Text:
      if (!text || blank(*text)) return false;
      return as != ReadAs::User || user_text_makes_event(*text);
    case BlockType::ToolUse: return as == ReadAs::Assistant;
    case BlockType::ToolResult:
    case BlockType::Image: return as != ReadAs::Assistant;
    default: return false;
  }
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
        return odr::each_field(usage, kUsageKeys,
                               [&](std::size_t c, od::value& n) { return odr::read_count(n, facts.usage.at(c)); });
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
          const BlockType type = block_type(b.type);
          bool makes[3];
          for (int k = 0; k < 3; ++k) makes[k] = block_makes_event(type, b.text, static_cast<ReadAs>(k));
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
      [&](std::string_view piece, std::size_t cuts) {
        const std::size_t before = read_.events.size();
        if (summary_only() || !dom_read::parse_one(parser(), piece, [&](const dom::element& doc) { handle(doc); })) {
          apply(facts);
        }
        // What the line gave is followed by a note of what was left out of it.
        if (cuts != 0 && read_.events.size() > before) {
          push_event(read_.events, EventKind::Note, std::nullopt, kDeepValueNote, 200);
        }
      });
}

void ClaudeCodeReader::apply(const LineFacts& f) {
  if (!f.type) return;
  const LineType type = line_type(*f.type);
  if (type == LineType::Title || type == LineType::CustomTitle) {
    const bool custom = type == LineType::CustomTitle;
    keep_title(custom, custom ? f.custom_title : f.summary);
    return;
  }
  const bool assistant = type == LineType::Assistant;
  if (!assistant && type != LineType::User) return;
  const auto ts_text = time_text(f.timestamp);
  const Usage* usage = f.has_usage ? &f.usage : nullptr;

  if (assistant) keep_usage_sample(f.id.value_or(std::string_view()), ts_text, usage);
  if (f.sidechain) return;

  const std::optional<std::string> ts = keep_place(f.cwd, f.branch, ts_text);
  if (assistant) {
    if (!f.has_message) return;
    keep_reply_facts(f.model, usage);
    const EventKind kind = f.api_error ? EventKind::Error : EventKind::Assistant;
    const std::size_t before = read_.events.size();
    // A reply may be one plain text instead of a list of blocks.
    if (f.content == LineFacts::Content::Text) {
      push_reply_text(read_.events, kind, ts, f.content_text);
      mark_synthetic(read_.events, before, f.model);
      return;
    }
    if (f.content != LineFacts::Content::Blocks) return;
    for (const auto& b : f.blocks) {
      if (line_full()) break;
      switch (block_type(b.type)) {
        case BlockType::Text:
          if (b.text) push_reply_text(read_.events, kind, ts, *b.text);
          break;
        case BlockType::ToolUse: {
          const std::string name(b.name.value_or(kUnnamedTool));
          const EventKind tool = tool_kind(name);
          if (tool != EventKind::Tool) {
            push_plan(read_.events, tool, ts, name, JsonText());
            break;
          }
          // Only the summary's length counts here (for the estimate of the
          // context of a session without usage).
          std::string summary;
          if (b.has_input) {
            summary = tool_summary([&](std::size_t k) {
              return b.input[k] ? std::optional<std::string_view>(*b.input[k]) : std::nullopt;
            });
          }
          push_tool_call(read_.events, ts, name, summary, std::nullopt, std::nullopt);
          break;
        }
        default: break;
      }
    }
    mark_synthetic(read_.events, before, f.model);
    return;
  }
  if (f.meta) return;
  const std::size_t before_events = read_.events.size();
  if (f.content == LineFacts::Content::Text) {
    clean_claude_user_text(read_.events, f.content_text, ts, f.compact);
  } else if (f.content == LineFacts::Content::Blocks) {
    for (const auto& b : f.blocks) {
      if (line_full()) break;
      switch (block_type(b.type)) {
        case BlockType::Text:
          clean_claude_user_text(read_.events, b.text.value_or(std::string_view()), ts, f.compact);
          break;
        case BlockType::ToolResult: push_result(read_.events, ts, b.result, b.is_error); break;
        case BlockType::Image: push_image(read_.events, ts); break;
        default: break;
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
