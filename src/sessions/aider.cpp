/*
 * Turns an aider chat history into a parsed session by feeding it line by line to AiderReader,
 * which buffers "#### " lines as the prompt and plain lines as the reply, and emits each buffer as
 * a User or Assistant event when a line of another kind arrives. A heading line restarts the run
 * and drops everything gathered before it, so only the last run in the text is kept. "> " notices
 * close both buffers and become Edit tool calls or Error events; other notices leave nothing.
 * finish must come after the last line, since it flushes the buffers and moves the events and
 * start time out of the reader.
 */
#include "sessions/aider.hpp"

#include <filesystem>

#include "sessions/dom_read.hpp"
#include "sessions/file_text.hpp"
#include "store/paths.hpp"
#include "util/text.hpp"

namespace zelto {

namespace fs = std::filesystem;

using dom_read::starts_with;

namespace {

constexpr std::string_view kHeading = "# aider chat started at";
constexpr std::string_view kEditNotice = "Applied edit to ";

// Matches case-insensitively on substrings, so "Rate limit reached" lowers to "rate limit
// reached", which contains "rate limit" and returns true.
bool names_a_failure(std::string_view notice) {
  const std::string lower = to_lower(notice);
  for (std::string_view word : {"error", "rate limit", "ratelimit", "quota", "usage limit", "exceeded"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

void AiderReader::flush_prompt() {
  // A whitespace-only prompt is dropped, but the buffer is cleared either way so it cannot leak
  // into the next turn.
  if (!trim_ws(prompt_).empty()) push_event(events_, EventKind::User, std::nullopt, prompt_, 10000);
  prompt_.clear();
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
  // The heading must be followed by a space. The rest of the line is trimmed and every space is
  // turned into 'T', so "X Y" becomes "XTY".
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
  // Drops the CR of CRLF line ends so prefixes and notices compare the same as with LF files.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // A run starts at the last heading; the rest of its line is the run's
  // first line, which gives the start time and nothing else.
  if (const auto at = line.rfind(kHeading); at != std::string_view::npos) {
    // rfind makes the last heading on a line win, and the heading is passed on with any text that
    // came before it cut off.
    start_run(line.substr(at));
    return;
  }
  if (first_line_) {
    first_line_ = false;
    return;
  }
  // A prompt line closes a pending reply first, so consecutive "#### " lines join into one User
  // event.
  if (starts_with(line, "#### ")) {
    flush_reply();
    prompt_.append(line.substr(5));
    prompt_.push_back('\n');
  } else if (starts_with(line, "> ")) {
    flush_prompt();
    flush_reply();
    const std::string_view notice = line.substr(2);
    if (starts_with(notice, kEditNotice)) {
      // For "> Applied edit to src/a.cpp", the trimmed name "src/a.cpp" becomes the file of an
      // Edit tool call.
      const std::string file(trim_ws(notice.substr(kEditNotice.size())));
      push_tool_call(events_, std::nullopt, "Edit", "", file, std::nullopt);
    } else if (names_a_failure(notice)) {
      SessionEvent e;
      e.kind = EventKind::Error;
      e.text = cut_chars(notice, 600);
      e.is_error = true;
      events_.push_back(std::move(e));
    }
  } else {
    // Any other line, blank ones included, belongs to the reply and closes a pending prompt.
    flush_prompt();
    reply_.append(line);
    reply_.push_back('\n');
  }
}

ParsedSession AiderReader::finish(const std::string& path) {
  flush_prompt();
  flush_reply();
  ParsedSession out;
  // The working folder is the folder holding the history file. A bare file name has an empty
  // parent, so cwd is left unset.
  const fs::path folder = fs::path(path).parent_path();
  if (!folder.empty()) out.summary.cwd = path_text(folder);
  out.summary.started = std::move(started_);
  out.events = std::move(events_);
  return out;
}

ParsedSession read_aider(std::string_view text, const std::string& path) {
  AiderReader reader;
  // The whole text is made valid UTF-8 before it is split into lines.
  const std::string valid = lossy_utf8(text);
  dom_read::for_each_line(valid, [&](std::string_view line) { reader.feed_line(line); });
  return reader.finish(path);
}

tl::expected<ParsedSession, std::string> read_aider_file(const std::string& path) {
  AiderReader reader;
  auto read = for_each_file_line(path, [&](std::string_view line) {
    // Each line is checked on its own, so only invalid lines pay for the lossy copy. Returning
    // true keeps the reading going.
    if (valid_utf8(line)) {
      reader.feed_line(line);
    } else {
      reader.feed_line(lossy_utf8(line));
    }
    return true;
  });
  // A read failure returns only the error, and the lines already fed are discarded.
  if (!read) return tl::make_unexpected(read.error());
  return reader.finish(path);
}

}  // namespace zelto
