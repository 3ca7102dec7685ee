#include "sessions/readers/aider.hpp"

#include <filesystem>

#include "sessions/readers/dom_read.hpp"
#include "sessions/readers/file_text.hpp"
#include "sessions/readers/slash_command.hpp"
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

// A notice that is only a path or an address: the files aider proposes to
// add ("src/errors.py"), the page it points to after a failed edit
// ("https://aider.chat/docs/troubleshooting/edit-errors.html"). A word in it
// such as "errors" reports no failure.
bool is_path_or_address(std::string_view notice) {
  const std::string_view t = trim_ws(notice);
  if (t.empty() || t.find_first_of(" \t") != std::string_view::npos) return false;
  if (t.find("://") != std::string_view::npos || t.find_first_of("/\\") != std::string_view::npos) return true;
  // "errors.py": a name and an extension of a few letters or digits.
  const auto dot = t.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = t.substr(dot + 1);
  if (ext.empty() || ext.size() > 6) return false;
  for (char c : ext) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

// A thinking block of a reasoning model: "<thinking-content-7bbe…>" up to
// the same name after "</".
constexpr std::string_view kThinkingOpen = "<thinking-content-";

// The text without its lines that are quoted ("> "): in the prompt that
// repeats a reply, they are the reply's quoted lines, which the history
// reads as notices, not as reply.
std::string without_quoted_lines(std::string_view text) {
  std::string out;
  dom_read::for_each_line(text, [&](std::string_view line) {
    if (starts_with(line, "> ")) return;
    out.append(line);
    out.push_back('\n');
  });
  return out;
}

// The text without its thinking blocks. `close` holds the closing tag of a
// block that an earlier piece of the same reply ended in (a notice line may
// cut a reply), and on return the one this piece ends in, else empty.
std::string thinking_removed(std::string_view text, std::string& close) {
  std::string out;
  std::string_view rest = text;
  for (;;) {
    if (!close.empty()) {
      const auto end = rest.find(close);
      if (end == std::string_view::npos) return out;
      rest = rest.substr(end + close.size());
      close.clear();
    }
    const auto open = rest.find(kThinkingOpen);
    if (open == std::string_view::npos) {
      out.append(rest);
      return out;
    }
    out.append(rest.substr(0, open));
    const auto gt = rest.find('>', open);
    if (gt == std::string_view::npos) return out;
    close = "</" + std::string(rest.substr(open + 1, gt - open - 1)) + ">";
    rest = rest.substr(gt + 1);
  }
}

void append_squashed(std::string& to, std::string_view text) {
  const std::string s = squashed(text);
  if (s.empty()) return;
  if (!to.empty()) to.push_back(' ');
  to.append(s);
}

bool names_a_failure(std::string_view notice) {
  if (is_confirmation(notice) || is_commit_notice(notice) || is_path_or_address(notice)) return false;
  const std::string lower = to_lower(notice);
  // A failed edit opens with "The LLM did not conform to the edit format.",
  // before the address of the page about edit errors (no failure itself).
  for (std::string_view word : {"error", "rate limit", "ratelimit", "quota", "usage limit", "exceeded",
                                "did not conform to the edit format"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

void AiderReader::flush_prompt() {
  if (!trim_ws(prompt_).empty() && !is_handoff()) {
    // A command to aider ("/add src/a.py", "/commit") is a note; the text
    // after a mode command ("/ask why …") is the request.
    push_user_turn(events_, std::nullopt, prompt_, 10000);
    since_user_.clear();
  }
  prompt_.clear();
}

// In architect mode the architect's reply is passed on to the editing model
// as its prompt, and the history writes it as a prompt. It is the assistant's
// own text, already read as its reply: the replies since the user's last
// turn, without their thinking and notices (a notice may stand between the
// reply and its copy).
bool AiderReader::is_handoff() const {
  if (since_user_.empty()) return false;
  std::string echo;
  std::string close;
  append_squashed(echo, thinking_removed(without_quoted_lines(prompt_), close));
  return echo == since_user_;
}

void AiderReader::flush_reply() {
  const std::string reply = without_thinking(reply_);
  if (!trim_ws(reply).empty()) push_event(events_, EventKind::Assistant, std::nullopt, reply, 8000);
  append_squashed(since_user_, reply);
  reply_.clear();
}

std::string AiderReader::without_thinking(std::string_view reply) {
  return thinking_removed(reply, thinking_close_);
}

void AiderReader::start_run(std::string_view heading) {
  events_.clear();
  prompt_.clear();
  reply_.clear();
  since_user_.clear();
  thinking_close_.clear();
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
