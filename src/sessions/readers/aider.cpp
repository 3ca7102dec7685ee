#include "sessions/readers/aider.hpp"

#include <filesystem>

#include "sessions/readers/dom_read.hpp"
#include "sessions/readers/file_text.hpp"
#include "store/paths.hpp"
#include "util/text.hpp"

namespace zelto {

namespace fs = std::filesystem;

using dom_read::starts_with;

namespace {

constexpr std::string_view kHeading = "# aider chat started at";
constexpr std::string_view kEditNotice = "Applied edit to ";

// A question aider asked and the answer given: "Add file to the chat?
// (Y)es/(N)o/(D)on't ask again [Yes]: y". The user chose; nothing failed.
bool is_confirmation(std::string_view text) {
  return to_lower(text).find("(y)es/(n)o") != std::string::npos;
}

// "Commit 1a2b3c4 fix: error on empty input": the commit aider made.
bool is_commit_notice(std::string_view notice) {
  if (!starts_with(notice, "Commit ")) return false;
  const std::string_view rest = notice.substr(7);
  const std::size_t n = rest.find_first_not_of("0123456789abcdef");
  return n >= 7 && n != std::string_view::npos && rest[n] == ' ';
}

std::string squashed(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char c : trim_ws(text)) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  return out;
}

bool names_a_failure(std::string_view notice) {
  if (is_confirmation(notice) || is_commit_notice(notice)) return false;
  const std::string lower = to_lower(notice);
  for (std::string_view word : {"error", "rate limit", "ratelimit", "quota", "usage limit", "exceeded"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

void AiderReader::flush_prompt() {
  if (!trim_ws(prompt_).empty() && !is_handoff()) push_event(events_, EventKind::User, std::nullopt, prompt_, 10000);
  prompt_.clear();
}

// In architect mode the architect's reply is passed on to the editing model
// as its prompt, and the history writes it as a prompt. It is the assistant's
// own text, already read as its reply.
bool AiderReader::is_handoff() const {
  for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
    if (it->kind == EventKind::User) return false;
    if (it->kind == EventKind::Assistant) return squashed(cut_chars(prompt_, 8000)) == squashed(it->text);
  }
  return false;
}

void AiderReader::flush_reply() {
  if (!trim_ws(reply_).empty()) push_event(events_, EventKind::Assistant, std::nullopt, reply_, 8000);
  reply_.clear();
}

void AiderReader::start_run(std::string_view heading) {
  events_.clear();
  prompt_.clear();
  reply_.clear();
  started_.reset();
  first_line_ = false;
  if (heading.size() >= kHeading.size() + 1 && starts_with(heading, kHeading) &&
      heading[kHeading.size()] == ' ') {
    std::string when(trim_ws(heading.substr(kHeading.size() + 1)));
    for (char& c : when) {
      if (c == ' ') c = 'T';
    }
    started_ = std::move(when);
  }
}

void AiderReader::feed_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // A run starts at the last heading; the rest of its line is the run's
  // first line, which gives the start time and nothing else.
  if (const auto at = line.rfind(kHeading); at != std::string_view::npos) {
    start_run(line.substr(at));
    return;
  }
  if (first_line_) {
    first_line_ = false;
    return;
  }
  if (starts_with(line, "#### ") && is_confirmation(line)) {
    // A question aider asked, written as a prompt by some versions.
    flush_prompt();
    flush_reply();
  } else if (starts_with(line, "#### ")) {
    flush_reply();
    prompt_.append(line.substr(5));
    prompt_.push_back('\n');
  } else if (starts_with(line, "> ")) {
    flush_prompt();
    flush_reply();
    const std::string_view notice = line.substr(2);
    if (starts_with(notice, kEditNotice)) {
      const std::string file(trim_ws(notice.substr(kEditNotice.size())));
      push_tool_call(events_, std::nullopt, "Edit", "", file, std::nullopt);
    } else if (is_commit_notice(notice)) {
      // The commit that closes a step: a note about the session, so that one
      // ending here is not left "in the middle of" its last edit.
      push_event(events_, EventKind::Note, std::nullopt, notice, 400);
      events_.back().tool = "commit";
    } else if (names_a_failure(notice)) {
      SessionEvent e;
      e.kind = EventKind::Error;
      e.text = cut_chars(notice, 600);
      e.is_error = true;
      events_.push_back(std::move(e));
    }
  } else {
    flush_prompt();
    reply_.append(line);
    reply_.push_back('\n');
  }
}

ParsedSession AiderReader::finish(const std::string& path) {
  flush_prompt();
  flush_reply();
  ParsedSession out;
  const fs::path folder = fs::path(path).parent_path();
  if (!folder.empty()) out.summary.cwd = path_text(folder);
  out.summary.started = std::move(started_);
  out.events = std::move(events_);
  return out;
}

ParsedSession read_aider(std::string_view text, const std::string& path) {
  AiderReader reader;
  const std::string valid = lossy_utf8(text);
  dom_read::for_each_line(valid, [&](std::string_view line) { reader.feed_line(line); });
  return reader.finish(path);
}

tl::expected<ParsedSession, std::string> read_aider_file(const std::string& path) {
  AiderReader reader;
  auto read = for_each_file_line(path, [&](std::string_view line) {
    if (valid_utf8(line)) {
      reader.feed_line(line);
    } else {
      reader.feed_line(lossy_utf8(line));
    }
    return true;
  });
  if (!read) return tl::make_unexpected(read.error());
  return reader.finish(path);
}

}  // namespace zelto
