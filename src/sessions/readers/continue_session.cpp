/*
 * Reads one Continue session document. with_json_document yields the root, whose title and
 * workspace folder go into the summary, and each history entry is passed in file order to
 * HistoryReader::item, which turns user, tool and assistant messages into events. An assistant
 * entry records its calls' states before a later tool message for one of those calls is seen, so
 * an empty tool message for a call still running is skipped and the step stays open. Files named
 * in tool arguments collect in `touched`, and finish_session builds the result.
 */
#include "sessions/readers/continue_session.hpp"

#include <set>
#include <string>
#include <vector>

#include "sessions/readers/chat_export.hpp"
#include "sessions/readers/copilot.hpp"
#include "sessions/readers/dom_read.hpp"
#include "sessions/readers/json_document.hpp"
#include "sessions/readers/slash_command.hpp"
#include "util/text.hpp"

namespace zelto {

namespace dom = simdjson::dom;

using dom_read::field;
using dom_read::starts_with;
using dom_read::str_at;

namespace {

// The state of a tool call as the chat kept it: "generating", "generated"
// and "calling" are calls that never finished.
bool finished_state(std::string_view status) {
  // Any other recorded status, such as "calling", counts as unfinished.
  return status == "done" || status == "errored" || status == "canceled";
}

struct HistoryReader {
  std::vector<SessionEvent> events;
  std::vector<std::string> touched;
  // The calls whose state says they had not finished when the file was
  // written, by id (ordered: ids come from the file).
  std::set<std::string, std::less<>> unfinished;

  void call_state(const dom::element& state) {
    const auto id = str_at(state, "toolCallId");
    const auto status = str_at(state, "status");
    // An entry without both an id and a status records nothing, so a tool message for that call is
    // always pushed.
    if (id && status && !finished_state(*status)) unfinished.emplace(*id);
  }

  void call_states(const dom::element& entry) {
    // The array form and the single-object form are both read; an id seen twice stays once in the
    // set.
    if (auto states = field(entry, "toolCallStates"); states && states->is_array()) {
      for (dom::element state : array_of(*states)) call_state(state);
    }
    if (auto state = field(entry, "toolCallState"); state && state->is_object()) call_state(*state);
  }

  // A tool message with nothing in it for a call still running: the call
  // has no result yet, so the step it began is still open.
  bool still_running(const dom::element& message, bool has_text) const {
    // A tool message with text is kept whatever state its call was left in.
    if (has_text) return false;
    const auto id = str_at(message, "toolCallId");
    return id && unfinished.find(*id) != unfinished.end();
  }

  void assistant_tools(const dom::element& message) {
    auto calls = field(message, "toolCalls");
    if (!calls || !calls->is_array()) return;
    for (dom::element call : array_of(*calls)) {
      auto function = field(call, "function");
      std::string_view name = "tool";
      // Absent arguments, or arguments that are not valid JSON, leave `args` null, so tool_target
      // finds no file or command.
      Json args(nullptr);
      if (function) {
        name = str_at(*function, "name").value_or("tool");
        if (auto text = str_at(*function, "arguments")) args = parse_json(*text).value_or(Json(nullptr));
      }
      const ToolTarget target = tool_target(args);
      if (target.file) touched.push_back(*target.file);
      // Nothing in a history entry is read as a time, so these events carry no timestamp.
      push_tool_call(events, std::nullopt, name, "", target.file, target.command);
    }
  }

  void item(const dom::element& entry) {
    auto message = field(entry, "message");
    if (!message || !message->is_object()) return;
    auto content = field(*message, "content");
    const std::string text = content ? text_of(*content) : std::string();
    // Whitespace-only content counts as empty: no user or assistant event is pushed for it.
    const bool has_text = !trim_ws(text).empty();
    const std::string_view role = str_at(*message, "role").value_or("");
    if (role == "user") {
      if (has_text) push_user_turn(events, std::nullopt, text, 10000);
    } else if (role == "tool") {
      if (!still_running(*message, has_text)) push_event(events, EventKind::Result, std::nullopt, text, 240);
    } else if (role == "assistant") {
      if (has_text) push_event(events, EventKind::Assistant, std::nullopt, text, 8000);
      call_states(entry);
      assistant_tools(*message);
    }
  }
};

}  // namespace

ParsedSession read_continue_session(std::string_view text, PathStyle style) {
  SessionSummary summary;
  HistoryReader r;
  with_json_document(text, [&](const std::optional<dom::element>& root) {
    if (!root) return;
    if (auto title = str_at(*root, "title")) {
      // The placeholder "New Session" is treated as no title at all.
      summary.title = cut_chars(*title, 90);
      if (summary.title == "New Session") summary.title.clear();
    }
    if (auto folder = str_at(*root, "workspaceDirectory")) {
      summary.cwd = starts_with(*folder, "file://") ? file_uri_to_path(*folder, style)
                                                   : std::optional<std::string>(std::string(*folder));
    }
    auto history = field(*root, "history");
    // A missing or non-array history leaves a session with only a title and a folder.
    if (!history || !history->is_array()) return;
    for (dom::element entry : array_of(*history)) r.item(entry);
  });
  // This still runs when the root is absent, so an unreadable file yields an empty session rather
  // than an error.
  return finish_session(std::move(summary), std::move(r.events), r.touched, style);
}

}  // namespace zelto
