/*
 * Builds a parsed session from an Antigravity step log. Each non-blank line is parsed as JSON, and
 * each object is handed to StepReader::step, which turns steps into events by their "type" and
 * records the first timestamp, a tally of the Cwd folders named by tool calls, and the files
 * touched. read_antigravity then takes the most-named Cwd as the working folder, or else the
 * common folder of the touched files. It adds the readable Markdown documents of the session
 * folder three levels up as artifacts and takes the title from the first "# " line of task.md.
 * Lines that fail to parse or are not objects are skipped.
 */
#include "sessions/antigravity.hpp"

#include <simdjson.h>

#include <algorithm>
#include <map>

#include "sessions/claude_code.hpp"
#include "sessions/dom_read.hpp"
#include "sessions/file_text.hpp"
#include "store/paths.hpp"
#include "util/text.hpp"

namespace zelto {

using namespace dom_read;

namespace {

bool blank(std::string_view s) { return trim_ws(s).empty(); }

// The text inside USER_REQUEST tags is used when present, else the whole content. The
// ADDITIONAL_METADATA and USER_SETTINGS_CHANGE blocks are then stripped and the result is trimmed.
std::string clean_user_input(std::string_view content) {
  std::string kept = text_between(content, "<USER_REQUEST>", "</USER_REQUEST>")
                         .value_or(std::string(content));
  kept = strip_tags(kept, "ADDITIONAL_METADATA");
  kept = strip_tags(kept, "USER_SETTINGS_CHANGE");
  return std::string(trim_ws(kept));
}

// The whole regular file when it can be read and is valid UTF-8.
std::optional<std::string> read_strict(const std::filesystem::path& path) {
  // An unreadable file or one with invalid UTF-8 yields nothing, so such documents are skipped
  // rather than converted.
  auto bytes = read_file_bytes(path.string());
  if (!bytes) return std::nullopt;
  std::string text(bytes->data(), bytes->size());
  if (!valid_utf8(text)) return std::nullopt;
  return text;
}

// Accumulates over all steps of one log. The steps must be fed in log order, because started keeps
// the first created_at seen and ties in count_cwd favour the earlier folder.
struct StepReader {
  std::vector<SessionEvent> events;
  std::optional<std::string> started;
  std::map<std::string, std::size_t> cwd_counts;
  std::optional<std::string> best_cwd;
  std::size_t best_count = 0;
  std::vector<std::string> touched;

  // With the Cwd sequence A, B, B, A: A leads at 1, B takes over at 2 on the third call, and A's
  // later 2 is not greater than 2, so B stays.
  void count_cwd(std::string_view cwd) {
    const std::size_t n = ++cwd_counts[std::string(cwd)];
    // Among folders counted equally often the one that got there first stays.
    if (n > best_count) {
      best_count = n;
      best_cwd = std::string(cwd);
    }
  }

  // A missing or non-object call keeps the name "tool" and has no args, so it yields a bare Tool
  // event.
  void tool_call(const std::optional<dom::element>& call, const std::optional<std::string>& ts) {
    std::string name = "tool";
    std::optional<dom::element> args;
    if (call && call->is_object()) {
      if (auto n = str_at(*call, "name")) name = std::string(*n);
      args = field(*call, "args");
    }
    // manage_task becomes a Task event that carries its args as JSON. It adds no file, text or Cwd
    // tally.
    if (name == "manage_task") {
      SessionEvent e;
      e.kind = EventKind::Task;
      e.ts = ts;
      e.tool = "manage_task";
      e.data = to_json(args);
      events.push_back(std::move(e));
      return;
    }
    SessionEvent e;
    e.kind = EventKind::Tool;
    e.ts = ts;
    e.tool = name;
    if (args) {
      if (auto c = str_at(*args, "Cwd")) count_cwd(*c);
      // TargetFile takes precedence over AbsolutePath.
      if (auto f = str_at(*args, "TargetFile")) {
        e.file = std::string(*f);
      } else if (auto a = str_at(*args, "AbsolutePath")) {
        e.file = std::string(*a);
      }
      // Paths containing ".gemini" stay on the event but are left out of touched, so they do not
      // pull the fallback common folder.
      if (e.file && e.file->find(".gemini") == std::string::npos) touched.push_back(*e.file);
      // The first of these keys present supplies the event text, cut to 240 characters.
      for (std::string_view key : {"toolSummary", "Description", "Instruction", "Query"}) {
        if (auto t = str_at(*args, key)) {
          e.text = cut_chars(*t, 240);
          break;
        }
      }
      if (auto c = str_at(*args, "CommandLine")) e.command = cut_chars(*c, 400);
    }
    events.push_back(std::move(e));
  }

  void step(const dom::element& line) {
    std::optional<std::string> ts;
    // A step adds its created_at to started even when it has no type.
    if (auto c = str_at(line, "created_at")) {
      ts = std::string(*c);
      if (!started) started = ts;
    }
    const auto type = str_at(line, "type");
    if (!type) return;
    const std::string_view content = str_at(line, "content").value_or("");
    if (*type == "USER_INPUT") {
      const std::string cleaned = clean_user_input(content);
      if (!blank(cleaned)) push_event(events, EventKind::User, ts, cleaned, 10000);
    } else if (*type == "GENERIC" || *type == "NOTIFY_USER") {
      // Only steps whose source is exactly "MODEL" count as assistant text.
      if (str_at(line, "source") == std::optional<std::string_view>("MODEL") && !blank(content)) {
        push_event(events, EventKind::Assistant, ts, content, 8000);
      }
    } else if (*type == "PLANNER_RESPONSE") {
      if (!blank(content)) push_event(events, EventKind::Assistant, ts, content, 8000);
      auto calls = field(line, "tool_calls");
      if (calls && calls->is_array()) {
        // Every call in the step shares the step's timestamp. value_unsafe follows the is_array
        // check.
        for (dom::element call : dom::array(calls->get_array().value_unsafe())) tool_call(call, ts);
      }
    } else if (*type == "RUN_COMMAND" || *type == "CODE_ACTION" || *type == "VIEW_FILE" ||
               *type == "LIST_DIRECTORY" || *type == "GREP_SEARCH" ||
               *type == "BROWSER_SUBAGENT") {
      const std::string_view status = str_at(line, "status").value_or("");
      // A status containing "ERROR" or "FAIL" marks the result as failed, and failed output keeps
      // up to 1200 characters instead of 240.
      const bool error = status.find("ERROR") != std::string_view::npos ||
                         status.find("FAIL") != std::string_view::npos;
      push_event(events, EventKind::Result, ts, content, error ? 1200 : 240);
      events.back().is_error = error;
    } else if (*type == "ERROR_MESSAGE") {
      const auto err = str_at(line, "error");
      // The "error" field is preferred over the content.
      push_event(events, EventKind::Error, ts, err ? *err : content, 600);
      events.back().is_error = true;
    } else if (*type == "CHECKPOINT") {
      if (!blank(content)) {
        // A checkpoint is a Note tagged with the tool "checkpoint", and up to 12000 characters are
        // kept.
        push_event(events, EventKind::Note, ts, content, 12000);
        events.back().tool = "checkpoint";
      }
    }
  }
};

}  // namespace

// For a/.system_generated/logs/transcript.jsonl the result is a. For "/logs/t.jsonl", generated
// and folder are both "/", so nothing is returned.
std::optional<std::filesystem::path> antigravity_folder(const std::filesystem::path& log) {
  const std::filesystem::path logs = log.parent_path();
  const std::filesystem::path generated = logs.parent_path();
  std::filesystem::path folder = generated.parent_path();
  if (!log.has_parent_path() || !logs.has_parent_path() || !generated.has_parent_path() ||
      folder.empty() || folder == generated) {
    return std::nullopt;
  }
  return folder;
}

std::vector<std::filesystem::path> list_markdown_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  // The error_code form makes an unreadable folder yield an empty list, and an error during
  // iteration ends the loop.
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const auto& p = it->path();
    const std::string name = p.filename().string();
    const auto dot = name.rfind('.');
    // The extension must be exactly "md" after a dot that is not the first character, so ".md" and
    // "x.MD" are both skipped.
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "md") continue;
    out.push_back(p);
  }
  // Sorting by file name keeps the artifact order independent of directory order.
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
  return out;
}

ParsedSession read_antigravity(const std::filesystem::path& path, std::string_view text) {
  StepReader reader;
  simdjson::dom::parser parser;
  for_each_line(text, [&](std::string_view line) {
    if (blank(line)) return;
    // simdjson reads past the end of its input, so each line is copied into a padded buffer first.
    const simdjson::padded_string padded(line);
    parse_line(parser, std::string_view(padded.data(), padded.size()), [&](const dom::element& doc) {
      if (doc.is_object()) reader.step(doc);
    });
  });

  ParsedSession p;
  p.summary.started = reader.started;
  if (reader.best_cwd) {
    p.summary.cwd = reader.best_cwd;
  } else {
    p.summary.cwd = common_folder(reader.touched);
  }
  p.events = std::move(reader.events);

  const auto folder = antigravity_folder(path);
  // Without a session folder the session has events but no artifacts or title.
  if (!folder) return p;
  for (const auto& doc : list_markdown_files(*folder)) {
    auto content = read_strict(doc);
    if (!content) continue;
    const std::string name = lossy_utf8(doc.filename().string());
    if (name == "task.md") {
      bool found = false;
      for_each_line(*content, [&](std::string_view line) {
        // Only the first "# " line gives the title. found ignores the remaining lines because
        // for_each_line visits them all.
        if (found || !starts_with(line, "# ")) return;
        found = true;
        p.summary.title = cut_chars(line.substr(2), 90);
      });
    }
    // Every readable document, task.md included, becomes an artifact of up to 20000 characters.
    p.artifacts.push_back({name, cut_chars(*content, 20000)});
  }
  return p;
}

}  // namespace zelto
