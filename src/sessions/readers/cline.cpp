#include "sessions/readers/cline.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <vector>

#include "sessions/readers/one_line.hpp"
#include "sessions/readers/chat_export.hpp"
#include "sessions/readers/tags.hpp"
#include "sessions/readers/dom_read.hpp"
#include "sessions/readers/brief_words_data.hpp"
#include "sessions/readers/json_document.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace zelto {

namespace dom = simdjson::dom;
namespace fs = std::filesystem;

using dom_read::field;
using dom_read::int_at;
using dom_read::starts_with;
using dom_read::str_at;
using dom_read::to_json;
using dom_read::true_at;

namespace {

// The tool tags looked for in the assistant's text, in the order their
// events are made.
constexpr std::array<std::string_view, 16> kToolTags = {
    "write_to_file",   "replace_in_file",   "apply_diff",
    "insert_content",  "search_and_replace", "read_file",
    "execute_command", "search_files",       "list_files",
    "list_code_definition_names", "browser_action", "use_mcp_tool",
    "access_mcp_resource", "new_task",       "update_todo_list",
    "attempt_completion"};

// The call that updates the agent's to-do list. Its answer ("Todo list
// updated successfully.") is marked as the plan's own, in either form, so
// that it never reads as work.
constexpr std::string_view kPlanTool = "update_todo_list";

// Calls whose argument is the agent's own message to the user.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kSpokenTools = {{
    {"attempt_completion", "result"},
    {"ask_followup_question", "question"},
    {"plan_mode_respond", "response"}}};

std::string with_separators(std::string text, PathStyle style) {
  if (style == PathStyle::Windows) std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

std::optional<std::string> trimmed_between(std::string_view text, std::string_view open,
                                           std::string_view close) {
  auto inner = text_between(text, open, close);
  if (!inner) return std::nullopt;
  return std::string(trim_ws(*inner));
}

// Where the extension wraps what the user typed: the task, feedback on a
// step, the answer to a question, a message sent on resuming a task.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kUserTags = {{
    {"<task>", "</task>"},
    {"<feedback>", "</feedback>"},
    {"<answer>", "</answer>"},
    {"<user_message>", "</user_message>"}}};

// A tool's output sent back as user text in the newer forms: an XML result
// ("<file_write_result>") or one of the fixed result sentences.
bool is_tool_output(std::string_view t) {
  if (starts_with(t, "<")) {
    const auto close = t.find('>');
    if (close != std::string_view::npos) {
      const std::string_view tag = t.substr(1, close - 1);
      const bool word = !tag.empty() && tag.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") == std::string_view::npos;
      if (word && (tag.ends_with("_result") || tag.ends_with("_results") || tag == "files")) return true;
    }
  }
  for (std::string_view sentence : {"Todo list updated", "The user approved this operation",
                                    "The user denied this operation", "Tool executed successfully"}) {
    if (starts_with(t, sentence)) return true;
  }
  return false;
}

// Text the extension itself puts into the user's turn: resuming a task,
// reminders to the model, notices about trimmed history.
bool is_harness_text(std::string_view t) {
  for (std::string_view prefix : {"[TASK RESUMPTION]", "[ERROR] You did not use a tool", "[NOTE] ",
                                  "# TODO LIST UPDATE REQUIRED", "# task_progress",
                                  "New instructions for task continuation"}) {
    if (starts_with(t, prefix)) return true;
  }
  return false;
}

// How the extension wraps the user's own words in a tool's result: an
// answer to a question, feedback on a step or on the completion, a message
// sent while a tool ran.
bool opens_user_words(std::string_view t) {
  for (std::string_view start : {"<user_message>", "<feedback>", "<answer>", "The user has provided feedback",
                                 "The user denied this operation and provided the following feedback",
                                 "The user approved this operation and provided the following context"}) {
    if (starts_with(t, start)) return true;
  }
  return false;
}

// The first line of a sub-task's message: what it was asked to do.
std::string first_line(std::string_view text) {
  std::string_view rest = trim_ws(text);
  return std::string(trim_ws(rest.substr(0, rest.find('\n'))));
}

// The summary of a sub-task started with `new_task`: "new_task (code):
// Implement the parser", from its mode and its message's first line.
std::string sub_task_summary(std::optional<std::string_view> mode, std::optional<std::string_view> message) {
  const std::string line = message ? first_line(*message) : std::string();
  const std::string m = mode ? std::string(trim_ws(*mode)) : std::string();
  if (m.empty() && line.empty()) return std::string();
  std::string out = "new_task";
  if (!m.empty()) out += " (" + m + ")";
  if (!line.empty()) out += ": " + line;
  return out;
}

// A text as its words alone, for matching through Markdown: lower-cased,
// each run of marks, emoji and white space one blank ("## 🎯 **MISSION -
// TERMINÉE**" reads "mission terminée", "j'ai terminé" "j ai terminé").
std::string plain_words(std::string_view text) {
  const std::string lower = to_lower(text);
  std::string out;
  bool gap = false;
  for (std::size_t i = 0; i < lower.size();) {
    const std::size_t at = i;
    if (!u_isalnum(static_cast<UChar32>(next_scalar(lower, i)))) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out.append(lower, at, i - at);
  }
  return out;
}

// The phrases a sub-task's report opens with, as plain words, by language
// (briefWords.json's "reportOpenings"); Chinese and Japanese ones need no
// word boundary after them.
struct ReportOpening {
  std::string phrase;
  bool whole_word = true;
};

const std::vector<ReportOpening>& report_openings() {
  static const std::vector<ReportOpening> openings = [] {
    std::vector<ReportOpening> out;
    const Json j = Json::parse(readers::kBriefWordsJson, nullptr, /*allow_exceptions=*/false);
    if (!j.is_object()) return out;
    const Json table = j.value("reportOpenings", Json::object());
    for (const auto& [language, row] : table.items()) {
      if (language == "about" || !row.is_array()) continue;
      for (const Json& p : row) {
        if (p.is_string()) out.push_back({plain_words(p.get<std::string>()), language != "zh" && language != "ja"});
      }
    }
    return out;
  }();
  return openings;
}

// Whether plain words open with a report's phrase.
bool opens_as_report(std::string_view words) {
  for (const ReportOpening& o : report_openings()) {
    if (o.phrase.empty() || !words.starts_with(o.phrase)) continue;
    if (!o.whole_word || words.size() == o.phrase.size() || words[o.phrase.size()] == ' ') return true;
  }
  return false;
}

// Only the opening of a first line is compared: a label of 60 characters,
// a separator and a report's phrase, with Markdown marks and emoji around
// them, fit in it many times over. A line of many megabytes then costs no
// more than a short one.
constexpr std::size_t kOpeningBytes = 1024;

std::string_view opening_bytes(std::string_view line) {
  if (line.size() <= kOpeningBytes) return line;
  std::size_t end = kOpeningBytes;
  while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;  // a whole character
  return line.substr(0, end);
}

// A user turn after a sub-task's call (`call`, its summary "new_task (mode):
// first line") that is the sub-task's report: its first line opens by naming
// the sub-task as the call's first line does (the label before its ":", or
// the whole line), or with report words, at its start or after a label and
// its ":" or a dash ("TEST-HIERARCHY-A : Mission accomplie avec succès.",
// "# ✅ PHASE 0 STABILISATION ENVIRONNEMENT - SUCCÈS TOTAL"). Words are
// compared as plain words: Markdown marks, emoji, bold and capitals aside.
bool reads_as_report(std::string_view text, std::string_view call) {
  const std::string_view t = trim_ws(text);
  const std::string_view first = trim_ws(opening_bytes(t.substr(0, t.find('\n'))));
  const std::string opening = plain_words(first);
  std::string_view line = call;
  if (const auto colon = line.find(": "); line.starts_with("new_task") && colon != std::string_view::npos) {
    line.remove_prefix(colon + 2);
  } else {
    line = {};
  }
  const std::string label = plain_words(line.substr(0, line.find(':')));
  const std::size_t n = count_chars(label);
  if (n >= 3 && n <= 60 && opening.starts_with(label)) return true;
  if (opens_as_report(opening)) return true;
  // What follows a label of 60 characters at most ("TASK-1 :") or a dash
  // ("PHASE 0 … - SUCCÈS TOTAL").
  for (std::string_view sep : {":", "\uff1a", " - ", " \u2014 ", " \u2013 "}) {
    for (std::size_t at = first.find(sep); at != std::string_view::npos && count_chars(first.substr(0, at)) <= 60;
         at = first.find(sep, at + sep.size())) {
      if (opens_as_report(plain_words(first.substr(at + sep.size())))) return true;
    }
  }
  return false;
}

// The call a "[tool] Result:" block answers, as its header names it:
// "update_todo_list" in "[update_todo_list] Result:", "read_file" in
// "[read_file for 'a.ts'] Result:".
std::string_view answered_call(std::string_view header) {
  const std::string_view inner = header.substr(1);
  return inner.substr(0, inner.find_first_of(" ]"));
}

// Where a user message stands: after a "[tool] Result:" block, the blocks
// that follow are that tool's output until the environment details or the
// user's own words.
struct UserState {
  bool after_result = false;
  // "new_task" while the output is a sub-task's report, "update_todo_list"
  // while it is the answer to a plan update.
  std::optional<std::string> tool;
};

struct TaskReader {
  PathStyle style;
  std::optional<std::string> cwd;
  std::vector<SessionEvent> events;
  std::vector<std::string> touched;
  // The ids of `new_task` calls in the structured form, whose results are
  // the sub-tasks' reports, and of plan updates, whose results are the
  // plan's own (ordered: ids come from the file).
  std::set<std::string, std::less<>> sub_task_calls;
  std::set<std::string, std::less<>> plan_calls;
  // The conversation had values nested too deep left out (json_document).
  bool deep = false;

  // The sub-tasks started and not yet ended, oldest first, by their call's
  // summary. The parent runs again only when its sub-task has ended, so the
  // first user turn after the call closes it, as its report when it reads as one.
  std::vector<std::string> open_sub_tasks;

  void sub_task_call(std::string summary) {
    push_tool_call(events, std::nullopt, "new_task", summary, std::nullopt, std::nullopt);
    open_sub_tasks.push_back(std::move(summary));
  }

  // A user turn: after an open sub-task's call, that sub-task's report when
  // it reads as one.
  void user_turn(std::string_view t) {
    if (!open_sub_tasks.empty()) {
      const std::string call = std::move(open_sub_tasks.front());
      open_sub_tasks.erase(open_sub_tasks.begin());
      if (reads_as_report(t, call)) {
        SessionEvent e;
        e.kind = EventKind::Result;
        e.text = cut_chars(t, 1200);
        e.tool = "new_task";
        events.push_back(std::move(e));
        return;
      }
    }
    push_event(events, EventKind::User, std::nullopt, t, 10000);
  }

  void result(std::string_view text, bool is_error, const std::optional<std::string>& tool = std::nullopt) {
    // A report in several blocks ends its sub-task once.
    const bool continues = !events.empty() && events.back().kind == EventKind::Result && events.back().tool == tool;
    SessionEvent e;
    e.kind = EventKind::Result;
    e.text = cut_chars(text, is_error ? 1200 : 240);
    e.is_error = is_error;
    e.tool = tool;
    events.push_back(std::move(e));
    if (tool == std::optional<std::string>("new_task") && !continues && !open_sub_tasks.empty()) {
      open_sub_tasks.erase(open_sub_tasks.begin());
    }
  }

  // The user's words inside a text: the inner text of the first of the
  // extension's wrappers, else nothing.
  static std::optional<std::string> wrapped_words(std::string_view text) {
    for (const auto& [open, close] : kUserTags) {
      if (auto inner = text_between(text, open, close)) return inner;
    }
    return std::nullopt;
  }

  void user_words(std::string_view said) {
    const std::string_view t = trim_ws(said);
    if (!t.empty()) user_turn(t);
  }

  // A "[tool] Result:" block. The report of a finished sub-task ("[new_task
  // completed] Result: …") is its text alone.
  void result_header(std::string_view t, UserState& st) {
    const auto at = t.find("] Result:");
    const std::string_view body = trim_ws(t.substr(at + 9));
    st.after_result = true;
    // Only a finished sub-task's report is the sub-task's: the answer to the
    // call itself ("[new_task in Code mode: …] Result: Successfully created
    // new task …") says it started, not that it did anything.
    st.tool = starts_with(t, "[new_task completed]") ? std::optional<std::string>("new_task") : std::nullopt;
    if (answered_call(t) == kPlanTool) st.tool = std::string(kPlanTool);
    if (opens_user_words(body)) {
      if (auto inner = wrapped_words(body)) {
        user_words(*inner);
        return;
      }
    }
    if (starts_with(t, "[new_task completed]") && !body.empty()) {
      result(body, cline_result_failed(body), st.tool);
      return;
    }
    result(t, cline_result_failed(t), st.tool);
  }

  // A user text block.
  void user_text(std::string_view text, UserState& st) {
    if (!cwd) cwd = cline_working_folder(text, style);
    const bool environment = text.find("<environment_details>") != std::string_view::npos;
    const std::string kept = strip_tags(text, "environment_details");
    const std::string_view t = trim_ws(kept);
    if (st.after_result) {
      if (environment || opens_user_words(t)) {
        st = UserState{};
      } else if (!t.empty() && !opens_user_words(t) && !(starts_with(t, "[") && t.find("] Result:") != std::string_view::npos)) {
        // The tool's output, whatever it quotes ("<task>" of a stored task).
        result(t, cline_result_failed(t), st.tool);
        return;
      }
    }
    if (t.empty()) return;
    if (starts_with(t, "[") && t.find("] Result:") != std::string_view::npos) {
      result_header(t, st);
      return;
    }
    if (auto inner = wrapped_words(kept)) {
      user_words(*inner);
      return;
    }
    if (is_tool_output(t)) {
      const bool plan = starts_with(t, "Todo list updated");
      result(t, cline_result_failed(t), plan ? std::optional<std::string>(kPlanTool) : std::nullopt);
      return;
    }
    if (is_harness_text(t)) {
      push_event(events, EventKind::Note, std::nullopt, t, 400);
      events.back().tool = "harness";
      return;
    }
    user_turn(t);
  }

  void tag_block(std::string_view name, std::string_view block) {
    if (name == kPlanTool) {
      const std::string list = text_between(block, "<todos>", "</todos>").value_or(std::string(block));
      Json items = Json::array();
      dom_read::for_each_line(list, [&](std::string_view line) {
        if (auto item = parse_todo_markdown(line)) items.push_back(std::move(*item));
      });
      SessionEvent e;
      e.kind = EventKind::Todo;
      e.tool = std::string(kPlanTool);
      e.data = std::move(items);
      events.push_back(std::move(e));
      return;
    }
    if (name == "attempt_completion") {
      if (auto said = trimmed_between(block, "<result>", "</result>")) {
        push_event(events, EventKind::Assistant, std::nullopt, *said, 8000);
        events.back().tool = "attempt_completion";
      }
      return;
    }
    if (name == "new_task") {
      const auto mode = text_between(block, "<mode>", "</mode>");
      const auto message = text_between(block, "<message>", "</message>");
      sub_task_call(sub_task_summary(mode, message));
      return;
    }
    auto file = trimmed_between(block, "<path>", "</path>");
    if (!file) file = trimmed_between(block, "<absolutePath>", "</absolutePath>");
    if (file) touched.push_back(*file);
    push_tool_call(events, std::nullopt, name, "", file, trimmed_between(block, "<command>", "</command>"));
  }

  void assistant_text(std::string_view text) {
    std::string rest = strip_tags(text, "thinking");
    for (std::string_view name : kToolTags) {
      const std::string open = "<" + std::string(name) + ">";
      const std::string close = "</" + std::string(name) + ">";
      const auto block = text_between(rest, open, close);
      if (!block) continue;
      tag_block(name, *block);
      rest = strip_tags(rest, name);
    }
    if (!trim_ws(rest).empty()) push_event(events, EventKind::Assistant, std::nullopt, rest, 8000);
  }

  void block(const dom::element& b, bool user, UserState& st) {
    const std::string_view type = str_at(b, "type").value_or("");
    if (type == "tool_result") {
      auto content = field(b, "content");
      const auto id = str_at(b, "tool_use_id");
      const std::string text = content ? text_of(*content) : std::string();
      const bool sub_task = id && sub_task_calls.find(*id) != sub_task_calls.end() &&
                            !starts_with(trim_ws(text), "Successfully created new task");
      std::optional<std::string> tool;
      if (sub_task) {
        tool = "new_task";
      } else if (id && plan_calls.find(*id) != plan_calls.end()) {
        tool = std::string(kPlanTool);
      }
      result(text, true_at(b, "is_error"), tool);
    } else if (type == "tool_use") {
      const std::string_view name = str_at(b, "name").value_or("tool");
      if (auto id = str_at(b, "id")) {
        if (name == "new_task") sub_task_calls.emplace(*id);
        if (name == kPlanTool) plan_calls.emplace(*id);
      }
      tool_use(name, field(b, "input"));
    } else if (type == "text") {
      text_block(str_at(b, "text").value_or(""), user, st);
    }
  }

  // A tool call in the structured form. The calls that carry the agent's own
  // words (its completion report, a question, a plan answer) and its plan
  // read as they do in the tag form; the others are tool steps.
  void tool_use(std::string_view name, const std::optional<dom::element>& input) {
    if (deep && input && holds_deep_cut(*input)) {
      if (name == "new_task") {
        sub_task_call("");
      } else {
        push_tool_call(events, std::nullopt, name, "", std::nullopt, std::nullopt);
      }
      push_event(events, EventKind::Note, std::nullopt, kDeepInputNote, 200);
      return;
    }
    if (name == kPlanTool) {
      if (auto todos = input ? str_at(*input, "todos") : std::nullopt) {
        tag_block(name, *todos);
        return;
      }
    }
    if (name == "new_task") {
      const auto mode = input ? str_at(*input, "mode") : std::nullopt;
      const auto message = input ? str_at(*input, "message") : std::nullopt;
      sub_task_call(sub_task_summary(mode, message));
      return;
    }
    for (const auto& [tool, key] : kSpokenTools) {
      if (name != tool) continue;
      if (auto said = input ? str_at(*input, key) : std::nullopt) {
        push_event(events, EventKind::Assistant, std::nullopt, *said, 8000);
        events.back().tool = std::string(name);
        return;
      }
    }
    const Json args = to_json(input);
    ToolTarget target = tool_target(args);
    if (!target.file && args.is_object()) {
      if (auto it = args.find("absolutePath"); it != args.end() && it->is_string() && !it->get<std::string>().empty()) {
        target.file = it->get<std::string>();
      }
    }
    if (target.file) touched.push_back(*target.file);
    push_tool_call(events, std::nullopt, name, "", target.file, target.command);
  }

  void text_block(std::string_view text, bool user, UserState& st) {
    if (user) {
      user_text(text, st);
    } else {
      assistant_text(text);
    }
  }

  void message(const dom::element& m) {
    const bool user = str_at(m, "role") == std::optional<std::string_view>("user");
    auto content = field(m, "content");
    if (!content) return;
    UserState st;
    if (content->is_string()) {
      text_block(content->get_string().value_unsafe(), user, st);
    } else if (content->is_array()) {
      for (dom::element b : array_of(*content)) block(b, user, st);
    }
  }
};

struct UiMessages {
  std::optional<std::string> started;
  std::optional<SessionEvent> failure;
};

// A message whose text is a JSON object: the text at `key`, else the text
// as it stands.
std::string json_text_at(std::string_view text, std::string_view key) {
  if (auto doc = parse_json(text); doc && doc->is_object()) {
    if (auto it = doc->find(std::string(key)); it != doc->end() && it->is_string()) return it->get<std::string>();
  }
  return std::string(text);
}

// The pictures the user attached to a message (`images`, data addresses):
// one image event each.
void pictures(const dom::element& item, const std::optional<std::string>& ts, TaskReader& r) {
  auto images = field(item, "images");
  if (!images || !images->is_array()) return;
  for (dom::element image : array_of(*images)) {
    if (image.is_string()) push_event(r.events, EventKind::Image, ts, "[image attached]", 10000);
  }
}

// The conversation as the extension showed it, for a task whose
// conversation file holds none (emptied, or never written): the task and
// the user's feedback, the agent's texts, questions and completion reports,
// its tool steps and commands, and the working folder named in a request's
// environment details.
void read_ui_conversation(const dom::array& items, TaskReader& r) {
  bool first = true;
  for (dom::element item : items) {
    const bool opening = first;
    first = false;
    auto ask = str_at(item, "ask");
    const std::string_view type = ask ? *ask : str_at(item, "say").value_or("");
    std::optional<std::string> ts;
    if (auto ms = int_at(item, "ts")) ts = ms_to_rfc3339(*ms);
    const std::string_view text = str_at(item, "text").value_or("");
    const bool said = !ask;
    if (said && (type == "task" || (opening && type == "text") || type == "user_feedback")) {
      if (!blank(text)) push_event(r.events, EventKind::User, ts, text, 10000);
      pictures(item, ts, r);
    } else if (said && (type == "text" || type == "completion_result")) {
      if (!blank(text)) push_event(r.events, EventKind::Assistant, ts, text, 8000);
      if (type == "text") pictures(item, ts, r);
    } else if (!said && (type == "followup" || type == "plan_mode_respond")) {
      const std::string words = json_text_at(text, type == "followup" ? "question" : "response");
      if (!blank(words)) push_event(r.events, EventKind::Assistant, ts, words, 8000);
    } else if (type == "tool") {
      const Json args = parse_json(text).value_or(Json(nullptr));
      ToolTarget target = tool_target(args);
      if (target.file) r.touched.push_back(*target.file);
      push_tool_call(r.events, ts, text_at(args, "tool").value_or("tool"), "", target.file, std::nullopt);
    } else if (type == "command") {
      if (!blank(text)) push_tool_call(r.events, ts, "execute_command", "", std::nullopt, std::string(trim_ws(text)));
    } else if (said && type == "api_req_started" && !r.cwd) {
      // {"request": "…<environment_details>… Current Working Directory (…)"}
      if (text.find("Directory (") != std::string_view::npos) r.cwd = cline_working_folder(json_text_at(text, "request"), r.style);
    }
  }
}

// The start time and the last request failure of `ui_messages.json`, and
// its conversation when `conversation` is set.
UiMessages read_ui_messages(const fs::path& file, TaskReader* conversation) {
  UiMessages out;
  auto text = read_strict_text(file.string());
  if (!text) return out;
  with_json_document(*text, [&](const std::optional<dom::element>& root) {
    if (!root || !root->is_array()) return;
    const dom::array items = array_of(*root);
    const std::size_t n = items.size();
    if (n == 0) return;
    if (conversation) read_ui_conversation(items, *conversation);
    if (auto ts = int_at(items.at(0).value_unsafe(), "ts")) out.started = ms_to_rfc3339(*ts);
    // The newest of the last four messages that reports a failed request.
    std::vector<dom::element> last;
    std::size_t index = 0;
    for (dom::element item : items) {
      if (index++ + 4 >= n) last.push_back(item);
    }
    for (auto it = last.rbegin(); it != last.rend(); ++it) {
      auto type = str_at(*it, "ask");
      if (!type) type = str_at(*it, "say");
      if (type != std::optional<std::string_view>("error") &&
          type != std::optional<std::string_view>("api_req_failed")) {
        continue;
      }
      SessionEvent e;
      e.kind = EventKind::Error;
      e.is_error = true;
      if (auto ts = int_at(*it, "ts")) e.ts = ms_to_rfc3339(*ts);
      e.text = cut_chars(str_at(*it, "text").value_or("The request failed"), 600);
      out.failure = std::move(e);
      break;
    }
  });
  return out;
}

}  // namespace

std::optional<Json> parse_todo_markdown(std::string_view line) {
  std::string_view s = trim_ws(line);
  const auto at = s.find_first_not_of("-*");
  s = trim_ws(at == std::string_view::npos ? std::string_view() : s.substr(at));
  if (s.size() < 3) return std::nullopt;
  const std::string_view box = s.substr(0, 3);
  std::string_view status;
  if (box == "[x]" || box == "[X]") {
    status = "completed";
  } else if (box == "[-]") {
    status = "in_progress";
  } else if (box == "[ ]") {
    status = "pending";
  } else {
    return std::nullopt;
  }
  Json item = Json::object();
  item["content"] = std::string(trim_ws(s.substr(3)));
  item["status"] = status;
  return item;
}

bool cline_result_failed(std::string_view text) {
  std::string_view body = text;
  if (starts_with(body, "[")) {
    if (const auto at = body.find("] Result:"); at != std::string_view::npos) body = body.substr(at + 9);
  }
  const std::string lower = to_lower(trim_ws(body));
  for (std::string_view start : {"error", "[error]", "failed", "failure"}) {
    if (lower.starts_with(start)) return true;
  }
  for (std::string_view mark : {"<error>", "tool execution failed", "command failed"}) {
    if (lower.find(mark) != std::string::npos) return true;
  }
  // "Exit code: 2", "exit code 1": a command that ended with a failure.
  for (std::size_t at = lower.find("exit code"); at != std::string::npos; at = lower.find("exit code", at + 1)) {
    std::size_t i = at + 9;
    while (i < lower.size() && (lower[i] == ':' || lower[i] == ' ')) ++i;
    const std::size_t digits = i;
    while (i < lower.size() && lower[i] >= '0' && lower[i] <= '9') ++i;
    if (i > digits && lower.find_first_not_of('0', digits) < i) return true;
  }
  return false;
}

std::optional<std::string> cline_working_folder(std::string_view text, PathStyle style) {
  // Cline writes "Current Working Directory (…)"; Roo Code and Kilo Code
  // write "Current Workspace Directory (…)". The first of either counts.
  std::size_t at = std::string_view::npos;
  std::size_t marker = 0;
  for (std::string_view m : {"Current Working Directory (", "Current Workspace Directory ("}) {
    const auto found = text.find(m);
    if (found < at) {
      at = found;
      marker = m.size();
    }
  }
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = text.substr(at + marker);
  // A folder may hold ")" itself ("Program Files (x86)"): the last ")" of the
  // line closes it.
  const std::string_view line = rest.substr(0, rest.find('\n'));
  auto close = line.rfind(')');
  if (close == std::string_view::npos) close = rest.find(')');
  if (close == std::string_view::npos) return std::nullopt;
  return with_separators(std::string(rest.substr(0, close)), style);
}

std::string cline_touched_path(const std::string& cwd, const std::string& path, PathStyle style) {
  if (!absolute_tool_paths({path}).empty()) return path;
  return cwd + (style == PathStyle::Windows ? "\\" : "/") + with_separators(path, style);
}

ParsedSession read_cline_task(std::string_view text, const std::string& path, PathStyle style) {
  TaskReader r{style, std::nullopt, {}, {}};
  // A task listed by its `ui_messages.json` has no conversation file.
  const bool ui_only = fs::path(path).filename() == "ui_messages.json";
  if (!ui_only) {
    with_json_document(text, [&](const std::optional<dom::element>& root, std::size_t cuts) {
      r.deep = cuts != 0;
      if (!root || !root->is_array()) return;
      for (dom::element m : array_of(*root)) r.message(m);
    });
  }
  SessionSummary summary;
  // A conversation file that holds nothing (an empty list, an empty file)
  // leaves the conversation to `ui_messages.json`.
  UiMessages ui = read_ui_messages(fs::path(path).parent_path() / "ui_messages.json", r.events.empty() ? &r : nullptr);
  summary.started = std::move(ui.started);
  if (ui.failure) r.events.push_back(std::move(*ui.failure));
  if (r.cwd) {
    for (auto& p : r.touched) p = cline_touched_path(*r.cwd, p, style);
  }
  summary.cwd = r.cwd ? folder_field(*r.cwd) : std::nullopt;
  return finish_session(std::move(summary), std::move(r.events), r.touched, style);
}

}  // namespace zelto
