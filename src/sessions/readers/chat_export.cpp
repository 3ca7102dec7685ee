#include "sessions/readers/chat_export.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "sessions/readers/dom_read.hpp"
#include "sessions/readers/event_bound.hpp"
#include "sessions/readers/json_document.hpp"
#include "sessions/readers/slash_command.hpp"
#include "store/settings.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace zelto {

namespace dom = simdjson::dom;
namespace fs = std::filesystem;

using dom_read::field;
using dom_read::starts_with;
using dom_read::str_at;

namespace {

// Message pieces nest a few levels at most; deeper nesting reads as no text,
// so that a hostile file cannot make the joins cost its size per level.
constexpr int kMaxTextDepth = 64;


// Appends the text of `v` to `out`; returns whether what it appended is not
// blank. Blank pieces of arrays and objects are left out again.
bool append_text_of(const dom::element& v, std::string& out, int depth) {
  if (depth > kMaxTextDepth) return false;
  if (v.is_string()) {
    const std::string_view s = v.get_string().value_unsafe();
    out.append(s);
    return !blank(s);
  }
  if (v.is_array()) {
    bool any = false;
    for (dom::element item : array_of(v)) {
      const std::size_t mark = out.size();
      if (any) out.push_back('\n');
      if (append_text_of(item, out, depth + 1)) {
        any = true;
      } else {
        out.resize(mark);
      }
    }
    return any;
  }
  if (v.is_object()) {
    for (std::string_view key : {"text", "content", "parts", "value", "message", "body"}) {
      auto member = field(v, key);
      if (!member) continue;
      const std::size_t mark = out.size();
      if (append_text_of(*member, out, depth + 1)) return true;
      out.resize(mark);
    }
  }
  return false;
}

// The speaker name at the first of the role key paths that holds a text.
std::optional<std::string_view> speaker_name(const dom::element& v) {
  static const std::initializer_list<std::initializer_list<std::string_view>> kRoleKeys = {
      {"role"},   {"author", "role"}, {"author"}, {"sender"},
      {"speaker"}, {"from"},          {"type"},   {"message", "role"},
      {"message", "author", "role"}};
  for (const auto& keys : kRoleKeys) {
    std::optional<dom::element> at = v;
    for (std::string_view k : keys) {
      at = field(*at, k);
      if (!at) break;
    }
    if (at && at->is_string()) return at->get_string().value_unsafe();
  }
  return std::nullopt;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

// Speaker labels of plain-text conversations, in the order they are tried.
struct SpeakerLabel {
  std::string_view word;
  EventKind kind;
};
constexpr SpeakerLabel kSpeakerLabels[] = {
    {"user", EventKind::User},           {"you", EventKind::User},
    {"human", EventKind::User},          {"me", EventKind::User},
    {"prompt", EventKind::User},         {"question", EventKind::User},
    {"assistant", EventKind::Assistant}, {"ai", EventKind::Assistant},
    {"chatgpt", EventKind::Assistant},   {"claude", EventKind::Assistant},
    {"gemini", EventKind::Assistant},    {"model", EventKind::Assistant},
    {"bot", EventKind::Assistant},       {"copilot", EventKind::Assistant},
    {"answer", EventKind::Assistant},    {"response", EventKind::Assistant},
    {"agent", EventKind::Assistant},
};

constexpr std::string_view kFullWidthColon = "\xEF\xBC\x9A";  // U+FF1A

std::string_view drop_leading(std::string_view s, std::string_view chars) {
  const auto at = s.find_first_not_of(chars);
  return at == std::string_view::npos ? std::string_view() : s.substr(at);
}

std::string_view drop_colons(std::string_view s) {
  for (;;) {
    if (starts_with(s, ":")) {
      s.remove_prefix(1);
    } else if (starts_with(s, kFullWidthColon)) {
      s.remove_prefix(kFullWidthColon.size());
    } else {
      return s;
    }
  }
}

struct Labelled {
  EventKind kind;
  std::string_view content;
};

// The speaker and the content of a labelled line such as "**User**: hi" or
// "Assistant said: ok"; nothing for any other line.
std::optional<Labelled> labelled_line(std::string_view line) {
  std::string_view s = trim_ws(line);
  s = trim_ws(drop_leading(s, "#"));
  s = trim_ws(drop_leading(s, "*_"));
  for (const auto& label : kSpeakerLabels) {
    if (s.size() < label.word.size() || !ascii_iequals(s.substr(0, label.word.size()), label.word)) {
      continue;
    }
    std::string_view r = trim_ws(drop_leading(s.substr(label.word.size()), "*_"));
    if (r.size() >= 4 && ascii_iequals(r.substr(0, 4), "said")) r = trim_ws(r.substr(4));
    if (!r.empty() && !starts_with(r, ":") && !starts_with(r, kFullWidthColon)) continue;
    return Labelled{label.kind, trim_ws(drop_leading(drop_colons(r), "*_"))};
  }
  return std::nullopt;
}

// The conversation's turns, held to the bound by count as they come.
struct Turns {
  ParsedSession& session;
  EventBound bound{EventBound::turns()};
  // The export had values nested too deep left out (json_document).
  bool deep = false;

  void push(EventKind kind, std::string_view text, std::size_t cap,
            std::optional<std::string> tool = std::nullopt) {
    const std::size_t from = session.events.size();
    push_event(session.events, kind, std::nullopt, text, cap);
    session.events.back().tool = std::move(tool);
    bound.took(session, from);
  }
  bool any() const { return !session.events.empty(); }
};

// An event of the kind a message's speaker gives. A user's turn that is a
// command to the chat program ("/exit", "/model x") becomes a note marked as
// a command; the text after a mode command ("/ask why") is the request.
void push_turn(Turns& events, EventKind kind, std::string_view text, std::size_t cap) {
  if (kind != EventKind::User) {
    events.push(kind, text, cap);
    return;
  }
  const SlashTurn turn = read_slash_turn(text);
  for (const auto& command : turn.commands) {
    events.push(EventKind::Note, slash_command_note(command, std::nullopt).text, 400, "slash-command");
  }
  if (turn.more != 0) {
    events.push(EventKind::Note, slash_commands_left_out_note(turn.more, std::nullopt).text, 400, "slash-command");
  }
  if (!blank(turn.request)) events.push(EventKind::User, turn.request, cap);
}

// Reads the text as a conversation of speaker-labelled turns.
void read_plain_conversation(std::string_view text, Turns& events) {
  std::optional<EventKind> speaker;
  std::string buffer;
  bool labelled = false;
  const auto flush = [&] {
    if (speaker && !blank(buffer)) push_turn(events, *speaker, buffer, 10000);
  };
  dom_read::for_each_line(text, [&](std::string_view line) {
    if (auto l = labelled_line(line)) {
      flush();
      labelled = true;
      speaker = l->kind;
      buffer.assign(l->content);
      buffer.push_back('\n');
      return;
    }
    buffer.append(line);
    buffer.push_back('\n');
  });
  flush();
  if (!labelled && !blank(text)) push_turn(events, EventKind::User, text, 12000);
}

// One message of an export into at most one event, and a note after it
// when a value it held nested too deep and was left out.
void read_message(const dom::element& item, Turns& events) {
  dom::element m = item;
  if (auto inner = field(item, "message"); inner && inner->is_object()) m = *inner;
  auto kind = role_of(item);
  if (!kind) kind = role_of(m);
  if (!kind) return;
  for (std::string_view key : {"content", "text", "message", "body", "value", "parts"}) {
    auto member = field(m, key);
    if (!member) continue;
    const std::string text = text_of(*member);
    if (blank(text)) continue;
    push_turn(events, *kind, text, *kind == EventKind::User ? 10000 : 8000);
    break;
  }
  if (events.deep && holds_deep_cut(item)) events.push(EventKind::Note, kDeepValueNote, 400);
}

// The messages of a ChatGPT-style export's `mapping`: one conversation, the
// branch the user last saw. The walk starts at `current_node` (else at the
// node listed last) and goes up the `parent` links to the root, each node
// once; a prompt edited or an answer regenerated leaves its other branches
// unread. The page's import reads the same branch.
void read_mapping(const dom::element& root, const dom::object& mapping, Turns& events) {
  // A key given twice names its last node, as the page's parser takes it.
  // Node ids come from the file: the keyed hash keeps ids written to collide
  // from making the map quadratic.
  std::unordered_map<std::string_view, dom::element, JsonKeyHash> nodes;
  std::string_view last;
  for (auto [key, node] : mapping) {
    nodes.insert_or_assign(key, node);
    last = key;
  }
  std::optional<std::string_view> at;
  if (auto current = field(root, "current_node"); current && current->is_string()) {
    at = current->get_string().value_unsafe();
  } else if (!nodes.empty()) {
    at = last;
  }
  std::vector<dom::element> branch;
  std::unordered_set<std::string_view, JsonKeyHash> seen;
  while (at && seen.insert(*at).second) {
    const auto node = nodes.find(*at);
    if (node == nodes.end() || !node->second.is_object()) break;
    if (auto message = field(node->second, "message"); message && message->is_object()) branch.push_back(*message);
    const auto parent = field(node->second, "parent");
    at = parent && parent->is_string() ? std::optional(parent->get_string().value_unsafe()) : std::nullopt;
  }
  for (auto m = branch.rbegin(); m != branch.rend(); ++m) read_message(*m, events);
}

// Whether a list item is a whole conversation of a web chat's export: one
// with a `mapping` of messages, or with its `chat_messages`.
bool is_conversation(const dom::element& item) {
  return item.is_object() && (field(item, "mapping") || field(item, "chat_messages"));
}

// When a conversation was last written, in milliseconds, as the page's import
// orders them: the update time when present (not null), else the creation
// time; a number below 10,000,000,000 counts seconds, a larger one
// milliseconds, a text is an RFC 3339 time. Anything else counts as 0.
double conversation_time(const dom::element& item) {
  std::optional<dom::element> at;
  for (auto keys : {std::pair{"update_time", "create_time"}, std::pair{"updated_at", "created_at"}}) {
    at = field(item, keys.first);
    if (!at || at->is_null()) at = field(item, keys.second);
    if (at && !at->is_null()) break;
  }
  if (!at) return 0;
  if (at->is_number()) {
    const double t = at->get_double().value_unsafe();
    return t < 1e10 ? t * 1000 : t;
  }
  if (at->is_string()) return static_cast<double>(rfc3339_to_ms(at->get_string().value_unsafe()).value_or(0));
  return 0;
}

void read_json_export(const dom::element& root, Turns& events);

// A file of many conversations (a web chat's "export data") is one session:
// its newest conversation that holds a message, after a note of how many
// the file holds. The page's import offers each of them.
void read_conversations(const std::vector<dom::element>& chats, Turns& events) {
  std::vector<std::pair<double, std::size_t>> order;
  order.reserve(chats.size());
  for (std::size_t i = 0; i < chats.size(); ++i) order.emplace_back(conversation_time(chats[i]), i);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  const std::string held = "This file holds " + std::to_string(chats.size()) + (chats.size() == 1 ? " chat" : " chats");
  std::vector<SessionEvent>& out = events.session.events;
  const std::size_t note = out.size();
  if (chats.size() > 1) {
    events.push(EventKind::Note, held + "; shown here is the newest. Import a chat file to pick another.", 400);
  }
  // Newest first, until one gives a turn: each conversation is read at most
  // once, so a file of empty ones costs one pass over it.
  const std::size_t start = out.size();
  for (const auto& entry : order) {
    read_json_export(chats[entry.second], events);
    if (out.size() > start) return;
  }
  const std::string none = held + " and none has a message to show.";
  if (chats.size() > 1) {
    out[note].text = none;
  } else {
    events.push(EventKind::Note, none, 400);
  }
}

void read_json_export(const dom::element& root, Turns& events) {
  if (root.is_array()) {
    std::vector<dom::element> chats;
    for (dom::element item : array_of(root)) {
      if (is_conversation(item)) chats.push_back(item);
    }
    if (!chats.empty()) {
      read_conversations(chats, events);
      return;
    }
    for (dom::element item : array_of(root)) read_message(item, events);
    return;
  }
  if (!root.is_object()) return;
  for (std::string_view key : {"messages", "history", "conversation", "chat_messages", "turns",
                               "items", "log", "chat", "data"}) {
    auto list = field(root, key);
    if (!list || !list->is_array()) continue;
    for (dom::element item : array_of(*list)) read_message(item, events);
    return;
  }
  if (auto mapping = field(root, "mapping"); mapping && mapping->is_object()) {
    read_mapping(root, object_of(*mapping), events);
  }
}

// The path's pieces without empty ones (a trailing separator adds none).
std::vector<std::string> folder_pieces(const std::string& path) {
  std::vector<std::string> out;
  for (const auto& piece : fs::path(path)) {
    if (!piece.empty()) out.push_back(piece.string());
  }
  return out;
}

bool folder_holds(const std::string& folder, const std::vector<std::string>& file) {
  const auto pieces = folder_pieces(folder);
  return pieces.size() <= file.size() && std::equal(pieces.begin(), pieces.end(), file.begin());
}

std::size_t alphabetic_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (u_isUAlphabetic(static_cast<UChar32>(next_scalar(text, i)))) ++n;
  }
  return n;
}

std::string title_of(const fs::path& path) {
  std::string stem = path.stem().string();
  if (!valid_utf8(stem)) return {};
  std::replace(stem.begin(), stem.end(), '_', ' ');
  std::replace(stem.begin(), stem.end(), '-', ' ');
  return alphabetic_count(stem) >= 4 ? cut_chars(stem, 90) : std::string();
}

}  // namespace

std::vector<CustomSource> custom_sources(const Settings& settings) {
  std::vector<CustomSource> out;
  for (const CustomSourceSetting& entry : settings.custom_sources) {
    std::error_code ec;
    if (!fs::is_directory(entry.path, ec)) continue;
    out.push_back({entry.name.value_or("Your folder"), entry.path});
  }
  return out;
}

std::string text_of(const dom::element& value) {
  std::string out;
  append_text_of(value, out, 0);
  return out;
}

std::optional<EventKind> role_of(const dom::element& value) {
  const auto name = speaker_name(value);
  if (!name) return std::nullopt;
  const std::string lower = to_lower(*name);
  for (std::string_view w : {"user", "human", "you", "me", "prompt", "question", "customer"}) {
    if (starts_with(lower, w)) return EventKind::User;
  }
  if (contains_any(lower, {"tool", "function", "observation"})) return EventKind::Result;
  if (contains_any(lower, {"system"})) return std::nullopt;
  if (contains_any(lower, {"assistant", "ai", "bot", "model", "gpt", "claude", "gemini", "agent",
                           "copilot", "answer", "response", "llm"})) {
    return EventKind::Assistant;
  }
  return std::nullopt;
}

std::optional<std::string> custom_label(const std::vector<CustomSource>& sources, const std::string& path) {
  const auto file_pieces = folder_pieces(path);
  for (const auto& source : sources) {
    if (folder_holds(source.path, file_pieces)) return source.name;
  }
  return std::nullopt;
}

ParsedSession read_chat_export(std::string_view text, const std::string& path) {
  return read_chat_export(text, path, {});
}

ParsedSession read_chat_export(std::string_view text, const std::string& path,
                               const std::vector<CustomSource>& sources) {
  ParsedSession out;
  Turns events{out};
  const fs::path file(path);
  const std::string ext_raw = file.extension().string();
  const std::string ext = valid_utf8(ext_raw) && !ext_raw.empty() ? to_lower(ext_raw.substr(1)) : "";
  if (ext == "jsonl") {
    simdjson::dom::parser parser;
    const simdjson::padded_string padded = padded_text(text);
    dom_read::for_each_line(std::string_view(padded.data(), padded.size()), [&](std::string_view line) {
      parse_document(parser, line, [&](const dom::element& item, std::size_t cuts) {
        events.deep = cuts != 0;
        read_message(item, events);
      });
    });
  } else if (ext == "json") {
    with_json_document(text, [&](const std::optional<dom::element>& root, std::size_t cuts) {
      events.deep = cuts != 0;
      if (root) read_json_export(*root, events);
    });
  }
  if (!events.any()) read_plain_conversation(text, events);
  events.bound.finish(out);

  out.summary.source_label = custom_label(sources, path);
  out.summary.title = title_of(file);
  return out;
}

}  // namespace zelto
