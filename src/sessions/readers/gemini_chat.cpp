#include "sessions/readers/gemini_chat.hpp"

#include <string>
#include <vector>

#include "sessions/readers/one_line.hpp"
#include "sessions/readers/chat_export.hpp"
#include "sessions/readers/dom_read.hpp"
#include "sessions/readers/json_document.hpp"
#include "sessions/readers/slash_command.hpp"
#include "util/sat.hpp"
#include "util/text.hpp"

namespace zelto {

namespace dom = simdjson::dom;

using dom_read::count_at;
using dom_read::field;
using dom_read::str_at;
using dom_read::to_json;
using dom_read::true_at;

namespace {

// The context window the Gemini models report: 2^20 tokens.
constexpr std::uint64_t kGeminiContextWindow = std::uint64_t{1} << 20;

std::optional<std::string> text_value(const dom::element& v, std::string_view key) {
  auto s = str_at(v, key);
  return s ? std::optional<std::string>(std::string(*s)) : std::nullopt;
}

// The text parts of a message's `parts` (the form the model's turns and the
// older whole-conversation files take), joined by line breaks; the model's
// thoughts (`thought` true) are not its reply.
std::string parts_text(const dom::element& parts) {
  std::string out;
  for (dom::element part : array_of(parts)) {
    if (true_at(part, "thought")) continue;
    auto text = str_at(part, "text");
    if (!text || text->empty()) continue;
    if (!out.empty()) out.push_back('\n');
    out.append(*text);
  }
  return out;
}

// The first turns of an older whole-conversation file: the context the
// program sends before the user's first request, and the model's receipt.
constexpr std::string_view kSetupTurn = "This is the Gemini CLI. We are setting up the context for our chat.";
constexpr std::string_view kSetupReceipt = "Got it. Thanks for the context!";

struct ChatReader {
  SessionSummary summary;
  std::vector<SessionEvent> events;
  std::vector<std::string> touched;
  std::optional<std::string> model;

  void error_event(const std::optional<std::string>& ts, std::string_view text, std::size_t cap) {
    SessionEvent e;
    e.kind = EventKind::Error;
    e.ts = ts;
    e.text = cut_chars(text, cap);
    e.is_error = true;
    events.push_back(std::move(e));
  }

  void tool_calls(const dom::element& message, const std::optional<std::string>& ts) {
    auto calls = field(message, "toolCalls");
    if (!calls || !calls->is_array()) return;
    for (dom::element call : array_of(*calls)) {
      const std::string name(str_at(call, "name").value_or("tool"));
      const auto args = field(call, "args");
      const bool left_out = deep && args && holds_deep_cut(*args);
      const ToolTarget target = left_out ? ToolTarget{} : tool_target(to_json(args));
      if (target.file) touched.push_back(*target.file);
      const std::string summary(
          str_at(call, "description").value_or(str_at(call, "displayName").value_or("")));
      push_tool_call(events, ts, name, summary, target.file, target.command);
      if (left_out) push_event(events, EventKind::Note, ts, kDeepInputNote, 200);
      const std::string status(str_at(call, "status").value_or(""));
      if (status.find("error") != std::string::npos || status.find("cancel") != std::string::npos) {
        auto shown = field(call, "resultDisplay");
        SessionEvent e;
        e.kind = EventKind::Result;
        e.ts = ts;
        e.text = cut_chars(shown ? text_of(*shown) : std::string(), 1200);
        e.is_error = true;
        events.push_back(std::move(e));
      }
    }
  }

  // Calls written as parts of a model's turn: {"functionCall": {name, args}}.
  void part_calls(const dom::element& parts, const std::optional<std::string>& ts) {
    for (dom::element part : array_of(parts)) {
      auto call = field(part, "functionCall");
      if (!call || !call->is_object()) continue;
      const auto args = field(*call, "args");
      const bool left_out = deep && args && holds_deep_cut(*args);
      const ToolTarget target = left_out ? ToolTarget{} : tool_target(to_json(args));
      if (target.file) touched.push_back(*target.file);
      push_tool_call(events, ts, str_at(*call, "name").value_or("tool"), "", target.file, target.command);
      if (left_out) push_event(events, EventKind::Note, ts, kDeepInputNote, 200);
    }
  }

  bool setup_seen = false;  // the program's opening context was passed over
  // The file had values nested too deep left out (json_document).
  bool deep = false;

  void message(const dom::element& m) {
    const std::optional<std::string> ts = text_value(m, "timestamp");
    auto content = field(m, "content");
    auto parts = field(m, "parts");
    if (parts && !parts->is_array()) parts.reset();
    std::string text = content ? text_of(*content) : std::string();
    if (trim_ws(text).empty() && parts) text = parts_text(*parts);
    const bool has_text = !trim_ws(text).empty();
    // Newer files name the speaker in `type` ("user", "gemini"), the older
    // whole conversations in `role` ("user", "model").
    auto named = str_at(m, "type");
    if (!named) named = str_at(m, "role");
    const std::string_view type = named.value_or("");
    if (parts && type == "user" && trim_ws(text).starts_with(kSetupTurn)) {
      setup_seen = true;
      return;
    }
    if (setup_seen && type == "model" && trim_ws(text) == kSetupReceipt) {
      setup_seen = false;
      return;
    }
    setup_seen = false;
    if (type == "error") {
      error_event(ts, text, 600);
      return;
    }
    if (type == "user") {
      if (has_text) push_user_turn(events, ts, text, 10000);
      return;
    }
    if (type == "info" || type == "warning") {
      // The program's own message, which may be its notice of a quota.
      if (has_text) {
        push_event(events, EventKind::Note, ts, text, 600);
        events.back().from_program = true;
      }
      return;
    }
    if (auto named = text_value(m, "model")) model = std::move(named);
    if (has_text) push_event(events, EventKind::Assistant, ts, text, 8000);
    tool_calls(m, ts);
    if (parts) part_calls(*parts, ts);
    if (auto tokens = field(m, "tokens"); tokens && tokens->is_object()) {
      if (auto input = count_at(*tokens, "input")) {
        summary.context_tokens = sat_add(*input, count_at(*tokens, "cached").value_or(0));
      }
    }
  }
};

}  // namespace

ParsedSession read_gemini_chat(std::string_view text, PathStyle style) {
  ChatReader r;
  r.summary.context_window = kGeminiContextWindow;
  with_json_document(text, [&](const std::optional<dom::element>& root, std::size_t cuts) {
    r.deep = cuts != 0;
    if (!root) return;
    // The conversation: `messages`; in the older files a `history` list, or
    // the whole file is that list.
    std::optional<dom::element> messages = root;
    if (root->is_object()) {
      r.summary.started = text_value(*root, "startTime");
      messages = field(*root, "messages");
      if (!messages || !messages->is_array()) messages = field(*root, "history");
    }
    if (!messages || !messages->is_array()) return;
    for (dom::element m : array_of(*messages)) r.message(m);
  });
  if (r.model) r.summary.model = name_field(*r.model);
  return finish_session(std::move(r.summary), std::move(r.events), r.touched, style);
}

}  // namespace zelto
