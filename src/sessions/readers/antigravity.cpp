/*
 * Reads an Antigravity log of JSON lines into a ParsedSession, then attaches the Markdown
 * documents stored near it. Each nonblank line is parsed as an object and dispatched on its "type"
 * in step. User input, model text, tool calls, results, errors and checkpoints become events, and
 * the first created_at sets the start time. The working folder is the Cwd argument named most
 * often; until one is counted, it comes from touched_ over the files tool calls name.
 * read_antigravity reads the whole text in one final feed, then adds up to 100 documents from the
 * folder three levels above the log.
 */
#include "sessions/readers/antigravity.hpp"

#include <simdjson.h>

#include <algorithm>
#include <map>

#include "sessions/readers/one_line.hpp"
#include "sessions/readers/tags.hpp"
#include "sessions/readers/dom_read.hpp"
#include "sessions/readers/file_text.hpp"
#include "store/paths.hpp"
#include "util/text.hpp"

namespace zelto {

using namespace dom_read;

namespace {


// Keeps the text inside the USER_REQUEST tags when they are present, else the whole content. It
// then runs strip_tags for the metadata and settings tags and trims the result.
std::string clean_user_input(std::string_view content) {
  std::string kept = text_between(content, "<USER_REQUEST>", "</USER_REQUEST>")
                         .value_or(std::string(content));
  kept = strip_tags(kept, "ADDITIONAL_METADATA");
  kept = strip_tags(kept, "USER_SETTINGS_CHANGE");
  return std::string(trim_ws(kept));
}

// Documents larger than this are left out, as unreadable ones are.
constexpr std::uint64_t kMaxDocumentBytes = std::uint64_t{16} << 20;
// At most this many documents are read, the first by name.
constexpr std::size_t kMaxDocuments = 100;
// At most this many folders are counted as working folders.
constexpr std::size_t kMaxCountedFolders = 1000;

// The whole regular file when it can be read and is valid UTF-8.
std::optional<std::string> read_strict(const std::filesystem::path& path) {
  // A file over 16 MiB (16 << 20 bytes), an unreadable one, or one that is not valid UTF-8 yields
  // nothing, so the document is skipped rather than altered.
  auto bytes = read_file_bytes(path.string(), kMaxDocumentBytes);
  if (!bytes) return std::nullopt;
  std::string text(bytes->data(), bytes->size());
  if (!valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace

// Once 1000 distinct folders are known, new folders are ignored, but known ones keep counting.
void AntigravityReader::count_cwd(std::string_view cwd) {
  auto it = cwd_counts_.find(cwd);
  if (it == cwd_counts_.end()) {
    if (cwd_counts_.size() >= kMaxCountedFolders) return;
    it = cwd_counts_.emplace(std::string(cwd), 0).first;
  }
  const std::size_t n = ++it->second;
  // Among folders counted equally often the one that got there first stays.
  if (n > best_count_) {
    best_count_ = n;
    // From now on, touched files no longer overwrite the working folder.
    has_cwd_ = true;
    read_.summary.cwd = folder_field(it->first);
  }
}

void AntigravityReader::tool_call(const std::optional<dom::element>& call,
                                  const std::optional<std::string>& ts) {
  std::vector<SessionEvent>& events = read_.events;
  std::string name = "tool";
  std::optional<dom::element> args;
  if (call && call->is_object()) {
    if (auto n = str_at(*call, "name")) name = std::string(*n);
    args = field(*call, "args");
  }
  // manage_task calls become Task events that carry their args as JSON; they skip the file, folder
  // and text handling below.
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
    if (auto f = str_at(*args, "TargetFile")) {
      e.file = std::string(*f);
    } else if (auto a = str_at(*args, "AbsolutePath")) {
      e.file = std::string(*a);
    }
    // Paths containing ".gemini" stay as the event's file but are not counted toward the fallback
    // working folder.
    if (e.file && e.file->find(".gemini") == std::string::npos) {
      touched_.add(*e.file);
      if (!has_cwd_) read_.summary.cwd = touched_.result();
    }
    // The first key present gives the text, cut to 240 characters.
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

void AntigravityReader::step(const dom::element& line) {
  std::vector<SessionEvent>& events = read_.events;
  std::optional<std::string> ts;
  // A line with created_at but no type still sets the start time, since the type is checked after.
  if (auto c = str_at(line, "created_at")) {
    ts = std::string(*c);
    if (!read_.summary.started) read_.summary.started = ts;
  }
  const auto type = str_at(line, "type");
  if (!type) return;
  const std::string_view content = str_at(line, "content").value_or("");
  if (*type == "USER_INPUT") {
    const std::string cleaned = clean_user_input(content);
    if (!blank(cleaned)) push_event(events, EventKind::User, ts, cleaned, 10000);
  } else if (*type == "GENERIC" || *type == "NOTIFY_USER") {
    // GENERIC and NOTIFY_USER lines count as assistant text only when their source is MODEL.
    if (str_at(line, "source") == std::optional<std::string_view>("MODEL") && !blank(content)) {
      push_event(events, EventKind::Assistant, ts, content, 8000);
    }
  } else if (*type == "PLANNER_RESPONSE") {
    if (!blank(content)) push_event(events, EventKind::Assistant, ts, content, 8000);
    auto calls = field(line, "tool_calls");
    if (calls && calls->is_array()) {
      for (dom::element call : dom::array(calls->get_array().value_unsafe())) {
        if (line_full()) break;
        tool_call(call, ts);
      }
    }
  } else if (*type == "RUN_COMMAND" || *type == "CODE_ACTION" || *type == "VIEW_FILE" ||
             *type == "LIST_DIRECTORY" || *type == "GREP_SEARCH" ||
             *type == "BROWSER_SUBAGENT") {
    const std::string_view status = str_at(line, "status").value_or("");
    // A status containing ERROR or FAIL marks the result as an error and keeps up to 1200
    // characters instead of 240.
    const bool error = status.find("ERROR") != std::string_view::npos ||
                       status.find("FAIL") != std::string_view::npos;
    push_event(events, EventKind::Result, ts, content, error ? 1200 : 240);
    events.back().is_error = error;
  } else if (*type == "ERROR_MESSAGE") {
    const auto err = str_at(line, "error");
    // The "error" field gives the text when present, else the line's content.
    push_event(events, EventKind::Error, ts, err ? *err : content, 600);
    events.back().is_error = true;
  } else if (*type == "CHECKPOINT") {
    if (!blank(content)) {
      // Checkpoints are kept as notes of up to 12000 characters, tagged "checkpoint".
      push_event(events, EventKind::Note, ts, content, 12000);
      events.back().tool = "checkpoint";
    }
  }
}

std::size_t AntigravityReader::feed(std::string_view text, bool final) {
  return feed_lines(text, final, [this](std::string_view line) { feed_line(line); });
}

void AntigravityReader::feed_line(std::string_view line) {
  if (blank(line)) return;
  line_begun();
  // Lines are read as valid UTF-8 (invalid sequences replaced).
  parse_line(parser(), line, [&](const dom::element& doc) {
    if (doc.is_object()) step(doc);
  });
  line_done();
}

// For "/d/c/g/l/run.jsonl", logs is /d/c/g/l, generated is /d/c/g and the result is /d/c. Nothing
// is returned when a level is missing or the walk hits the root, whose parent is itself.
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

// Skips names without a dot, names starting with their only dot, and names whose extension is not
// exactly "md". An iteration error ends the listing with what was gathered.
std::vector<std::filesystem::path> list_markdown_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const auto& p = it->path();
    const std::string name = p.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "md") continue;
    out.push_back(p);
  }
  // Sorting by file name makes the 100-document cap keep the first names in order.
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
  return out;
}

void add_antigravity_documents(const std::filesystem::path& path, ParsedSession& p) {
  const auto folder = antigravity_folder(path);
  if (!folder) return;
  const auto docs = list_markdown_files(*folder);
  for (std::size_t i = 0; i < docs.size() && i < kMaxDocuments; ++i) {
    const auto& doc = docs[i];
    auto content = read_strict(doc);
    if (!content) continue;
    const std::string name = lossy_utf8(doc.filename().string());
    if (name == "task.md") {
      bool found = false;
      // Only the first "# " heading of task.md becomes the title, cut to 90 characters; found
      // ignores later ones.
      for_each_line(*content, [&](std::string_view line) {
        if (found || !starts_with(line, "# ")) return;
        found = true;
        p.summary.title = cut_chars(line.substr(2), 90);
      });
    }
    p.artifacts.push_back({name, cut_chars(*content, 20000)});
  }
}

ParsedSession read_antigravity(const std::filesystem::path& path, std::string_view text) {
  // simdjson needs padding after the text, so the text is copied into a padded string before the
  // single final feed.
  const simdjson::padded_string padded(text);
  AntigravityReader reader;
  reader.feed(std::string_view(padded.data(), padded.size()), true);
  ParsedSession p = reader.take_result();
  // Documents are attached after the log is read, so a task.md title replaces any title the reader
  // set.
  add_antigravity_documents(path, p);
  return p;
}

}  // namespace zelto
