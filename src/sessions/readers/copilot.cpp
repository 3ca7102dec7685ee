/*
 * Reads the chat sessions of an editor's chat view, stored either as one JSON document or as a
 * ".jsonl" patch log whose lines replace, set or extend parts of a document. A log is replayed
 * into a PatchNode tree that keeps untouched values as compact JSON text and splits an object or
 * array only where a patch path enters it. read_log then hands each request to
 * SessionReader::request one at a time and builds a small document of the head fields for
 * SessionReader::document. Both forms end in read_workspace, which takes the working folder from a
 * workspace.json two levels up, and in finish_session.
 */
#include "sessions/readers/copilot.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "sessions/readers/one_line.hpp"
#include "sessions/readers/chat_export.hpp"
#include "sessions/readers/dom_read.hpp"
#include "sessions/readers/file_text.hpp"
#include "sessions/readers/json_document.hpp"
#include "sessions/readers/lines_reader.hpp"
#include "sessions/readers/slash_command.hpp"
#include "store/paths.hpp"
#include "util/file.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace zelto {

namespace dom = simdjson::dom;
namespace fs = std::filesystem;

using dom_read::count_at;
using dom_read::field;
using dom_read::int_at;
using dom_read::starts_with;
using dom_read::str_at;

namespace {

// "Canceled": what the chat records when the user stops a reply.
bool is_cancel_message(std::string_view message) {
  // Trailing dots are stripped and case ignored, so "Canceled." and "CANCELLED" both match.
  std::string_view m = trim_ws(message);
  while (!m.empty() && m.back() == '.') m.remove_suffix(1);
  const std::string lower = to_lower(m);
  return lower == "canceled" || lower == "cancelled";
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" escapes decoded; a "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both hex digits must exist: "%41" becomes "A", while "a%4" at the end stays as it is.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // Decoded bytes may not be valid UTF-8; file_uri_to_path passes the result through
        // lossy_utf8.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::string backslashed(std::string text) {
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

std::string_view without_leading_slashes(std::string_view s) {
  const auto at = s.find_first_not_of('/');
  // A string of slashes only gives an empty view.
  return at == std::string_view::npos ? std::string_view() : s.substr(at);
}

// The path of the first key, by bytes, of a `uris` object.
std::optional<std::string> first_uri_path(const dom::element& uris, PathStyle style) {
  std::optional<std::string_view> first;
  for (auto [key, value] : object_of(uris)) {
    (void)value;
    if (!first || key < *first) first = key;
  }
  if (!first) return std::nullopt;
  return file_uri_to_path(*first, style);
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size()) {
    out.append(text, at, hit - at);
    out.append(to);
  }
  out.append(text, at, std::string::npos);
  return out;
}

// The text of a Markdown response part. Older sessions keep it in `value`;
// newer ones write {"kind": "markdownContent", "content": {"value": …}}.
std::string markdown_text(const dom::element& part) {
  // A non-empty `value` wins; an empty one falls through to `content`.
  if (auto value = field(part, "value")) {
    std::string text = text_of(*value);
    if (!text.empty()) return text;
  }
  if (auto content = field(part, "content")) return text_of(*content);
  return {};
}

// Gathers one session's summary, events and touched files. `deep` must be set before document or
// request runs.
struct SessionReader {
  PathStyle style;
  SessionSummary summary;
  std::vector<SessionEvent> events;
  std::vector<std::string> touched;
  // The document had values nested too deep left out (json_document).
  bool deep = false;

  void flush(std::string& buffer, const std::optional<std::string>& ts) {
    // A whitespace-only buffer pushes nothing but is still cleared.
    if (!trim_ws(buffer).empty()) push_event(events, EventKind::Assistant, ts, buffer, 8000);
    buffer.clear();
  }

  void edit(const std::optional<std::string>& file, const std::optional<std::string>& ts) {
    if (!file) return;
    touched.push_back(*file);
    push_tool_call(events, ts, "Edit", "", file, std::nullopt);
  }

  void tool_invocation(const dom::element& part, const std::optional<std::string>& ts) {
    // The past-tense message is preferred for the text, and its uris for the file; each falls back
    // to the invocation message on its own.
    auto past = field(part, "pastTenseMessage");
    auto invocation = field(part, "invocationMessage");
    std::string summary_text;
    if (auto v = past ? str_at(*past, "value") : std::nullopt) {
      summary_text = std::string(*v);
    } else if (auto w = invocation ? str_at(*invocation, "value") : std::nullopt) {
      summary_text = std::string(*w);
    }
    // Empty link brackets are dropped, so "Read [](a.ts)" becomes "Read (a.ts)".
    summary_text = replace_all(std::move(summary_text), "[](", "(");
    std::optional<std::string> file;
    auto uris = past ? field(*past, "uris") : std::nullopt;
    if (!uris || !uris->is_object()) uris = invocation ? field(*invocation, "uris") : std::nullopt;
    if (uris && uris->is_object()) file = first_uri_path(*uris, style);
    if (file) touched.push_back(*file);
    push_tool_call(events, ts, str_at(part, "toolId").value_or("tool"), summary_text, file,
                   std::nullopt);
  }

  void request(const dom::element& req) {
    if (!req.is_object()) return;
    std::optional<std::string> ts;
    // The timestamp is in milliseconds; without one, every event of this request has no time.
    if (auto ms = int_at(req, "timestamp")) ts = ms_to_rfc3339(*ms);
    if (auto message = field(req, "message")) {
      if (auto text = str_at(*message, "text"); text && !trim_ws(*text).empty()) {
        push_user_turn(events, ts, *text, 10000);
      }
    }
    // Each request overwrites these, so the summary ends with the last request's model and prompt
    // size.
    if (auto model = str_at(req, "modelId")) summary.model = name_field(*model);
    if (auto tokens = count_at(req, "promptTokens")) summary.context_tokens = *tokens;
    // Markdown and inline references accumulate into one assistant event until a tool invocation
    // or the end of the response.
    std::string buffer;
    bool noted = false;  // the request's value nested too deep was noted
    if (auto response = field(req, "response"); response && response->is_array()) {
      for (dom::element part : array_of(*response)) {
        auto kind = str_at(part, "kind");
        // A part without a kind is read as Markdown.
        if (!kind || *kind == "markdownContent") {
          buffer += markdown_text(part);
        } else if (*kind == "inlineReference") {
          std::string name;
          if (auto given = str_at(part, "name")) {
            name = std::string(*given);
          } else if (auto ref = field(part, "inlineReference")) {
            if (auto p = uri_object_path(*ref, style)) {
              const auto cut = p->find_last_of("\\/");
              // Only the last path component is shown, so "/src/a.ts" adds "`a.ts`"; with neither
              // a name nor a path, "``" is added.
              name = cut == std::string::npos ? *p : p->substr(cut + 1);
            }
          }
          buffer += "`" + name + "`";
        } else if (*kind == "codeblockUri" || *kind == "textEditGroup") {
          auto uri = field(part, "uri");
          edit(uri ? uri_object_path(*uri, style) : std::nullopt, ts);
        } else if (*kind == "toolInvocationSerialized") {
          // Flushing first keeps the assistant text ahead of the tool call in event order.
          flush(buffer, ts);
          tool_invocation(part, ts);
          // A deep-input note for a tool part stands in for the request-wide note checked after
          // the loop.
          if (deep && holds_deep_cut(part)) {
            push_event(events, EventKind::Note, ts, kDeepInputNote, 200);
            noted = true;
          }
        }
      }
    }
    flush(buffer, ts);
    if (deep && !noted && holds_deep_cut(req)) push_event(events, EventKind::Note, ts, kDeepValueNote, 200);
    if (auto result = field(req, "result")) {
      if (auto details = field(*result, "errorDetails")) {
        if (auto message = str_at(*details, "message")) {
          SessionEvent e;
          e.ts = ts;
          e.text = cut_chars(*message, 600);
          // The same errorDetails path carries the user's cancellation, which becomes a note
          // rather than an error.
          if (is_cancel_message(*message)) {
            // The user stopped the reply: no failure, an interruption.
            e.kind = EventKind::Note;
            e.tool = "interrupt";
          } else {
            e.kind = EventKind::Error;
            e.is_error = true;
          }
          events.push_back(std::move(e));
        }
      }
    }
  }

  void document(const dom::element& root) {
    if (auto title = str_at(root, "customTitle")) summary.title = cut_chars(*title, 90);
    if (auto created = int_at(root, "creationDate")) summary.started = ms_to_rfc3339(*created);
    // maxInputTokens is looked up under inputState.selectedModel.metadata; once a level is
    // missing, the later keys are not looked up.
    std::optional<dom::element> at = root;
    for (std::string_view key : {"inputState", "selectedModel", "metadata"}) {
      if (at) at = field(*at, key);
    }
    if (at) {
      if (auto window = count_at(*at, "maxInputTokens")) summary.context_window = *window;
    }
    auto requests = field(root, "requests");
    if (!requests || !requests->is_array()) return;
    for (dom::element req : array_of(*requests)) request(req);
  }
};

bool is_patch_log(const std::string& path) { return fs::path(path).extension() == ".jsonl"; }

void read_workspace(SessionReader& r, const std::string& path, PathStyle style) {
  // The session file's grandparent, so ".../ws/chatSessions/x.json" looks for
  // ".../ws/workspace.json".
  const fs::path storage = fs::path(path).parent_path().parent_path();
  if (auto text = read_strict_text((storage / "workspace.json").string())) {
    if (auto doc = parse_json(*text)) {
      // A failure at any step leaves cwd unset without failing the read.
      if (auto folder = text_at(*doc, "folder")) if (auto p = file_uri_to_path(*folder, style)) r.summary.cwd = folder_field(*p);
    }
  }
}

ParsedSession read_document(std::string_view json_text, const std::string& path, PathStyle style) {
  SessionReader r{style, {}, {}, {}};
  with_json_document(json_text, [&](const std::optional<dom::element>& root, std::size_t cuts) {
    // Any value cut for nesting too deep enables the deep-value notes.
    r.deep = cuts != 0;
    if (root) r.document(*root);
  });
  read_workspace(r, path, style);
  return finish_session(std::move(r.summary), std::move(r.events), r.touched, style);
}

namespace od = simdjson::ondemand;

// The text of the value On-Demand stands on (which comes from compact JSON).
bool od_raw_text(od::value v, std::string_view& out) {
  od::json_type t;
  if (v.type().get(t) != simdjson::SUCCESS) return false;
  // Objects and arrays give their whole text through raw_json; a scalar's raw token can carry
  // trailing whitespace, trimmed below.
  if (t == od::json_type::object) {
    od::object o;
    return v.get_object().get(o) == simdjson::SUCCESS && o.raw_json().get(out) == simdjson::SUCCESS;
  }
  if (t == od::json_type::array) {
    od::array a;
    return v.get_array().get(a) == simdjson::SUCCESS && a.raw_json().get(out) == simdjson::SUCCESS;
  }
  out = v.raw_json_token();
  while (!out.empty() && (out.back() == ' ' || out.back() == '\n' || out.back() == '\r' || out.back() == '\t')) {
    out.remove_suffix(1);
  }
  return true;
}

// Calls f(key, text) for each member of the compact object `raw`, or
// f({}, text) for each element of the compact array `raw`, without building
// the values: each stays text. The texts live only during the call.
template <class F>
void each_raw_child(std::string_view raw, F&& f) {
  // On-Demand reads past the end of its input, so a padded copy is needed.
  const simdjson::padded_string padded(raw);
  // The parser is per thread and reused: `f` must not call each_raw_child again on the same thread
  // while the walk runs.
  thread_local od::parser t_parser;
  od::parser& p = t_parser;
  od::document doc;
  if (p.iterate(padded).get(doc) == simdjson::SUCCESS) {
    if (!raw.empty() && raw.front() == '{') {
      od::object o;
      if (doc.get_object().get(o) == simdjson::SUCCESS) {
        for (auto member : o) {
          od::field field;
          std::string_view key, text;
          // Any error stops the walk; children already passed to `f` stay passed.
          if (std::move(member).get(field) != simdjson::SUCCESS) break;
          if (field.unescaped_key().get(key) != simdjson::SUCCESS) break;
          const std::string k(key);
          if (!od_raw_text(field.value(), text)) break;
          f(std::string_view(k), text);
        }
      }
    } else if (!raw.empty() && raw.front() == '[') {
      od::array a;
      if (doc.get_array().get(a) == simdjson::SUCCESS) {
        for (auto element : a) {
          od::value v;
          std::string_view text;
          if (std::move(element).get(v) != simdjson::SUCCESS || !od_raw_text(v, text)) break;
          f(std::string_view(), text);
        }
      }
    }
  }
  // One very large value leaves the parser large for that value only.
  if (p.capacity() > (std::size_t{1} << 20)) p = od::parser{};
}

// Calls member(key, text) for each member of the compact object `raw` but
// its requests, and request(text) for each element of its first "requests"
// when that is an array, in one pass, without copying the values.
template <class M, class R>
void each_root_member(std::string_view raw, M&& member, R&& request) {
  const simdjson::padded_string padded(raw);
  od::parser p;
  od::document doc;
  od::object o;
  if (p.iterate(padded).get(doc) != simdjson::SUCCESS || doc.get_object().get(o) != simdjson::SUCCESS) return;
  bool requests_seen = false;
  for (auto m : o) {
    od::field field;
    std::string_view key, text;
    if (std::move(m).get(field) != simdjson::SUCCESS) return;
    if (field.unescaped_key().get(key) != simdjson::SUCCESS) return;
    od::value value = field.value();
    // Only the first "requests" key is walked as requests; a later duplicate reaches `member` like
    // any other key.
    if (key == "requests" && !requests_seen) {
      requests_seen = true;
      od::json_type t;
      if (value.type().get(t) != simdjson::SUCCESS) return;
      // A "requests" value that is not an array is skipped and never reaches `member`.
      if (t != od::json_type::array) continue;
      od::array a;
      if (value.get_array().get(a) != simdjson::SUCCESS) return;
      for (auto element : a) {
        od::value v;
        // Any error ends the whole walk, members and requests alike.
        if (std::move(element).get(v) != simdjson::SUCCESS || !od_raw_text(v, text)) return;
        request(text);
      }
      continue;
    }
    const std::string k(key);
    if (!od_raw_text(value, text)) return;
    member(std::string_view(k), text);
  }
}

bool raw_is(const PatchNode& n, char open) {
  // A node that is already split counts as neither, whatever text it once held.
  return !n.object && !n.array && !n.raw.empty() && n.raw.front() == open;
}

// Takes apart one level of a value: an object in text becomes its members,
// each still text; anything else becomes an empty object.
void enter_object(PatchNode& n) {
  auto object = std::make_unique<PatchObject>();
  if (raw_is(n, '{')) {
    each_raw_child(n.raw, [&](std::string_view key, std::string_view text) {
      // try_emplace keeps a duplicated key's first value, in line with the first-occurrence rule
      // of read_log.
      object->members.try_emplace(std::string(key), std::string(text));
    });
  }
  n.array.reset();
  // Swapping with an empty string releases the buffer, which clear() would keep.
  std::string().swap(n.raw);
  n.object = std::move(object);
}

// The same for an array; anything else becomes an empty array.
void enter_array(PatchNode& n) {
  auto array = std::make_unique<PatchArray>();
  if (raw_is(n, '[')) {
    each_raw_child(n.raw, [&](std::string_view, std::string_view text) { array->push_text(text); });
  }
  n.object.reset();
  std::string().swap(n.raw);
  n.array = std::move(array);
}

std::string compact_text(const dom::element& e) { return simdjson::minify(e); }

void write_patch_key(std::string& out, std::string_view key) {
  // The key is written as a JSON string; invalid UTF-8 is replaced rather than thrown on.
  out += nlohmann::json(std::string(key)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A value's text to read: its own when no path entered it, else written.
std::string_view patch_node_text(const PatchNode& n, std::string& scratch) {
  // An unsplit node's own text is returned without a copy; a split one is written into `scratch`,
  // which the next call overwrites.
  if (!n.object && !n.array) return n.raw;
  scratch.clear();
  n.write(scratch);
  return scratch;
}

// Reads one value given as compact JSON text.
template <class F>
void with_patch_value(std::string_view text, F&& f) {
  const simdjson::padded_string padded(text);
  dom::element e;
  if (thread_parser(1).parse(padded).get(e) == simdjson::SUCCESS) f(e);
}

// Reads the rebuilt document a request at a time: the document is never
// parsed whole, only one request at once. A key given twice counts by its
// first occurrence, as the reading of a session document counts it.
ParsedSession read_log(PatchLog& log, const std::string& path, PathStyle style) {
  // Requests are read before the head fields, but document only fills the summary from those, so
  // event order is that of the requests.
  SessionReader r{style, {}, {}, {}};
  r.deep = log.deep_cuts() != 0;
  const PatchNode& root = log.root();
  constexpr std::string_view kHead[] = {"customTitle", "creationDate", "inputState"};
  std::optional<std::string> head[3];
  // Each request is parsed alone with the thread's second parser, so only one request's DOM lives
  // at a time.
  const auto one = [&](std::string_view text) {
    with_patch_value(text, [&](const dom::element& e) { r.request(e); });
  };
  std::string scratch;
  // The requests as a value: elements, or an array in text.
  const auto requests = [&](const PatchNode& n) {
    if (n.array) {
      for (std::size_t i = 0; i < n.array->size(); ++i) {
        auto entered = n.array->entered.find(i);
        // An element entered by a path is written from its tree; the others are read from the
        // packed text.
        one(entered == n.array->entered.end() ? n.array->element_text(i)
                                              : patch_node_text(entered->second, scratch));
      }
    } else if (raw_is(n, '[')) {
      each_raw_child(n.raw, [&](std::string_view, std::string_view text) { one(text); });
    }
  };
  if (root.object) {
    const auto& members = root.object->members;
    for (std::size_t k = 0; k < 3; ++k) {
      // The value is copied because `scratch` is reused for the next key.
      if (auto it = members.find(kHead[k]); it != members.end()) head[k] = std::string(patch_node_text(it->second, scratch));
    }
    if (auto it = members.find("requests"); it != members.end()) requests(it->second);
  } else if (raw_is(root, '{')) {
    // The whole document in text (a log of one whole-document line): its
    // requests are read from it in place, one at a time.
    each_root_member(
        root.raw,
        [&](std::string_view key, std::string_view text) {
          for (std::size_t k = 0; k < 3; ++k) {
            // Only the first occurrence of each head key is kept.
            if (key == kHead[k] && !head[k]) head[k] = std::string(text);
          }
        },
        one);
  }
  // The head values found are joined into one object, e.g. {"customTitle":…,"creationDate":…};
  // absent keys are left out.
  std::string document = "{";
  for (std::size_t k = 0; k < 3; ++k) {
    if (!head[k]) continue;
    if (document.size() > 1) document += ',';
    write_patch_key(document, kHead[k]);
    document += ':';
    document += *head[k];
  }
  document += '}';
  // This document holds no "requests", so document reads no request a second time.
  with_patch_value(document, [&](const dom::element& e) { r.document(e); });
  read_workspace(r, path, style);
  return finish_session(std::move(r.summary), std::move(r.events), r.touched, style);
}

}  // namespace

PatchNode::PatchNode() = default;
PatchNode::PatchNode(std::string text) : raw(std::move(text)) {}
PatchNode::PatchNode(PatchNode&&) noexcept = default;
PatchNode& PatchNode::operator=(PatchNode&&) noexcept = default;
PatchNode::~PatchNode() = default;

void PatchNode::set_raw(std::string text) {
  object.reset();
  array.reset();
  raw = std::move(text);
}

// Entered array elements are written from their trees and the rest from the packed text, so the
// output reflects every patch applied.
void PatchNode::write(std::string& out) const {
  if (object) {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : object->members) {
      if (!first) out += ',';
      first = false;
      write_patch_key(out, key);
      out += ':';
      value.write(out);
    }
    out += '}';
  } else if (array) {
    out += '[';
    for (std::size_t i = 0; i < array->size(); ++i) {
      if (i) out += ',';
      auto entered = array->entered.find(i);
      if (entered == array->entered.end()) {
        out += array->element_text(i);
      } else {
        entered->second.write(out);
      }
    }
    out += ']';
  } else {
    out += raw;
  }
}

std::size_t PatchNode::held_bytes() const {
  // A map entry costs its key and value and about four words more.
  constexpr std::size_t kEntry = 4 * sizeof(void*);
  // Strings of 15 bytes or fewer are taken as stored inline and add nothing beyond sizeof.
  std::size_t n = sizeof(PatchNode) + (raw.capacity() > 15 ? raw.capacity() : 0);
  if (object) {
    n += sizeof(PatchObject);
    for (const auto& [key, value] : object->members) {
      n += kEntry + sizeof(std::string) + (key.capacity() > 15 ? key.capacity() : 0) + value.held_bytes();
    }
  }
  if (array) {
    n += sizeof(PatchArray) + array->text.capacity() + array->ends.capacity() * sizeof(std::size_t);
    for (const auto& [index, value] : array->entered) n += kEntry + sizeof(index) + value.held_bytes();
  }
  return n;
}

std::string_view PatchArray::element_text(std::size_t i) const {
  // ends[i] is where element i stops: after pushing "1" and "null", text is "1null", ends is
  // {1,5}, and element 1 is "null".
  const std::size_t from = i == 0 ? 0 : ends[i - 1];
  return std::string_view(text).substr(from, ends[i] - from);
}

void PatchArray::push_text(std::string_view element) {
  text += element;
  ends.push_back(text.size());
}

void PatchArray::truncate(std::size_t keep) {
  if (keep >= size()) return;
  // The text is cut at the end of element keep-1, and entered elements from `keep` on are dropped.
  text.resize(keep == 0 ? 0 : ends[keep - 1]);
  ends.resize(keep);
  entered.erase(entered.lower_bound(keep), entered.end());
  // The stale bytes left are those of the entered elements still held.
  stale = 0;
  // After a compaction entered elements span zero bytes, so only those entered since then add to
  // `stale`.
  for (const auto& [index, value] : entered) stale += element_text(index).size();
}

PatchNode& PatchArray::at(std::size_t i) {
  // On its first entry an element's text is copied into its node; the copy left in `text` becomes
  // stale.
  auto [it, added] = entered.try_emplace(i);
  if (!added) return it->second;
  const std::string_view element = element_text(i);
  it->second.raw = std::string(element);
  stale += element.size();
  // Dropping the entered elements' text once it is half of the whole, and
  // at least a word per element, walks no more than twice the bytes entered
  // since the last time: the stale text held stays within the rest and the
  // element ends.
  if (stale >= text.size() - stale && stale >= ends.size() * sizeof(std::size_t)) {
    std::string kept;
    kept.reserve(text.size() - stale);
    std::size_t from = 0;
    auto next = entered.begin();
    // Entered elements are skipped, so afterwards each one spans zero bytes and the others keep
    // their text.
    for (std::size_t k = 0; k < ends.size(); ++k) {
      const std::size_t end = ends[k];
      if (next != entered.end() && next->first == k) {
        ++next;
      } else {
        kept.append(text, from, end - from);
      }
      from = end;
      ends[k] = kept.size();
    }
    // Swapped, not moved: a short text moved into a long string keeps the
    // long one's buffer.
    text.swap(kept);
    stale = 0;
  }
  return it->second;
}

PatchNode* PatchLog::set_path(const dom::element* path) {
  PatchNode* at = &doc_;
  // A missing or non-array path addresses the whole document.
  if (!path || !path->is_array()) return at;
  const dom::array steps = path->get_array().value_unsafe();
  // A path is never deeper than a document may nest.
  if (steps.size() > static_cast<std::size_t>(kMaxJsonDepth)) return nullptr;
  for (dom::element step : steps) {
    if (step.is_string()) {
      // A key step turns any value that is not yet an object into one, so a set under it replaces
      // what was there.
      if (!at->object) enter_object(*at);
      const std::string_view key = step.get_string().value_unsafe();
      auto& members = at->object->members;
      auto it = members.find(key);
      if (it == members.end()) it = members.emplace(std::string(key), PatchNode()).first;
      at = &it->second;
      continue;
    }
    const auto index = dom_read::count_of(step);
    // A step that is neither a string nor a count, such as -1 or 1.5, rejects the whole patch.
    if (!index) return nullptr;
    if (!at->array) {
      // Unlike a key, an index into a value that is not an array rejects the patch.
      if (!raw_is(*at, '[')) return nullptr;
      enter_array(*at);
    }
    PatchArray& items = *at->array;
    if (*index >= items.size()) {
      const std::uint64_t gap = *index - items.size();
      const std::uint64_t nulls = gap + 1;
      // For example size 3 and index 5: the gap is 2 and three "null"s are pushed; all padding
      // together may not exceed the bytes read so far.
      if (gap > kMaxPatchGap || nulls_padded_ + nulls > bytes_seen_) return nullptr;
      nulls_padded_ += nulls;
      while (items.size() <= *index) items.push_text("null");
    }
    at = &items.at(static_cast<std::size_t>(*index));
  }
  return at;
}

void PatchLog::feed_line(std::string_view line) {
  // The copy supplies the padding that parsing needs past the line.
  const simdjson::padded_string padded(line);
  feed_padded_line(std::string_view(padded.data(), padded.size()));
}

void PatchLog::feed_padded_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Each line counts with its line feed toward the budget set_path allows for null padding.
  bytes_seen_ += line.size() + 1;
  if (trim_ws(line).empty()) return;
  parse_document(thread_parser(0), line, [&](const dom::element& entry, std::size_t cuts) {
    deep_cuts_ += cuts;
    if (!entry.is_object()) return;
    const auto kind = int_at(entry, "kind");
    // Kind 0 replaces the document, 1 sets the value at the path, and 2 appends to the array there
    // after an optional truncation to `i`.
    if (!kind || *kind < 0 || *kind > 2) return;
    const auto v = field(entry, "v");
    if (*kind == 0) {
      // An absent `v` stores null.
      doc_.set_raw(v ? compact_text(*v) : "null");
      return;
    }
    const auto k = field(entry, "k");
    PatchNode* target = set_path(k ? &*k : nullptr);
    if (!target) return;
    if (*kind == 1) {
      target->set_raw(v ? compact_text(*v) : "null");
      return;
    }
    // Appending to a value that is not an array first makes it an empty array, discarding the
    // value.
    if (!target->array) enter_array(*target);
    PatchArray& items = *target->array;
    if (auto i = field(entry, "i")) {
      // `i` only shortens; a count at or past the size is ignored.
      if (auto keep = dom_read::count_of(*i); keep && *keep < items.size()) {
        items.truncate(static_cast<std::size_t>(*keep));
      }
    }
    if (v && v->is_array()) {
      for (dom::element item : array_of(*v)) items.push_text(compact_text(item));
    }
  });
}

std::string PatchLog::text() const {
  std::string out;
  doc_.write(out);
  return out;
}

nlohmann::json PatchLog::document() const { return nlohmann::json::parse(text()); }

std::optional<std::string> file_uri_to_path(std::string_view text, PathStyle style) {
  if (text.size() < 7 || !starts_with(text, "file://")) return std::nullopt;
  const std::string decoded = lossy_utf8(percent_decode(text.substr(7)));
  const std::string_view rest = without_leading_slashes(decoded);
  if (rest.size() >= 2 && rest[1] == ':') {
    return style == PathStyle::Windows ? backslashed(std::string(rest)) : std::string(rest);
  }
  return decoded;
}

std::optional<std::string> uri_object_path(const dom::element& value, PathStyle style) {
  // fsPath is taken as it is; `path` keeps its slashes for Posix, else "/c:/x" becomes "c:\x".
  if (auto fs_path = str_at(value, "fsPath")) return std::string(*fs_path);
  if (auto path = str_at(value, "path")) {
    if (style == PathStyle::Posix) return std::string(*path);
    return backslashed(std::string(without_leading_slashes(*path)));
  }
  if (auto external = str_at(value, "external")) return file_uri_to_path(*external, style);
  return std::nullopt;
}

ParsedSession read_copilot_chat(std::string_view text, const std::string& path, PathStyle style) {
  // The extension alone picks between the whole document and the patch log.
  if (!is_patch_log(path)) return read_document(text, path, style);
  PatchLog log;
  const simdjson::padded_string padded = padded_text(text);
  dom_read::for_each_line(std::string_view(padded.data(), padded.size()),
                          [&](std::string_view line) { log.feed_padded_line(line); });
  // The parser of the lines gives back what a long line took before the
  // document is read.
  trim_thread_parsers();
  return read_log(log, path, style);
}

tl::expected<ParsedSession, std::string> read_copilot_chat_file(const std::string& path) {
  if (!is_patch_log(path)) {
    // The whole document is read at once, up to kMaxWholeFileBytes.
    auto text = read_file_text(path, kMaxWholeFileBytes);
    if (!text) return tl::make_unexpected(text.error());
    return read_document(std::string_view(text->data(), text->size()), path, PathStyle::Posix);
  }
  auto file = open_regular_nonblocking(path);
  if (!file) return tl::make_unexpected(open_error_text(file.error()));
  PatchLog log;
  LineSink sink;
  // Runs of lines and the last line come with padding after them.
  sink.lines = [&](std::string_view run) {
    // Runs hold complete lines only; an unterminated last line arrives through `tail`.
    dom_read::feed_lines(run, false, [&](std::string_view line) { log.feed_padded_line(line); });
    return true;
  };
  sink.tail = [&](std::string_view rest) {
    if (!rest.empty()) log.feed_padded_line(rest);
  };
  const LineStreamResult read = stream_lines(file->fd(), 0, sink);
  // The parser of the lines gives back what a long line took before the
  // document is read.
  trim_thread_parsers();
  // A read error is reported after trimming, and the lines already applied are dropped with the
  // log.
  if (read.error != 0) return tl::make_unexpected(open_error_text(read.error));
  return read_log(log, path, PathStyle::Posix);
}

}  // namespace zelto
