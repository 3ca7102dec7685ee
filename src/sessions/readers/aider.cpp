#include "sessions/readers/aider.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>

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
  // A limit notice is a failure of the request; so are the limit names
  // aider's own messages use (limitPhrases.json's "aider").
  if (has_limit_phrase(lower)) return true;
  for (const auto& word : limit_phrases().aider) {
    if (lower.find(word) != std::string::npos) return true;
  }
  // A failed edit opens with "The LLM did not conform to the edit format.",
  // before the address of the page about edit errors (no failure itself).
  for (std::string_view word : {"error", "exceeded", "did not conform to the edit format"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

// aider's own command names. aider takes any start of a name that only one
// command has: "/res" runs /reset, "/com" /commit.
constexpr std::string_view kAiderCommands[] = {
    "add",          "architect",     "ask",          "chat-mode",      "clear",      "code",
    "commit",       "context",       "copy",         "copy-context",   "diff",       "drop",
    "edit",         "editor",        "editor-model", "exit",           "git",        "help",
    "lint",         "load",          "ls",           "map",            "map-refresh", "model",
    "models",       "multiline-mode", "paste",       "quit",           "read-only",  "reasoning-effort",
    "report",       "reset",         "run",          "save",           "settings",   "test",
    "think-tokens", "tokens",        "undo",         "voice",          "weak-model", "web"};

bool command_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The full name of the command a word names: the word itself when it is a
// command, else the one command it is the start of; nothing when it is
// none or the start of several.
std::optional<std::string_view> aider_command_name(std::string_view word) {
  const std::string w = ascii_lower(word);
  for (std::string_view name : kAiderCommands) {
    if (name == w) return name;
  }
  std::optional<std::string_view> found;
  for (std::string_view name : kAiderCommands) {
    if (name.starts_with(w)) {
      if (found) return std::nullopt;
      found = name;
    }
  }
  return found;
}

// The prompt with the commands it starts with written out in full
// ("/res" becomes "/reset"), so that they read as commands.
std::string with_full_command_names(std::string_view prompt) {
  std::string out;
  bool commands = true;
  dom_read::for_each_line(prompt, [&](std::string_view line) {
    if (!out.empty()) out.push_back('\n');
    const std::string_view t = trim_ws(line);
    if (!commands || t.empty()) {
      out.append(line);
      return;
    }
    std::size_t end = 1;
    while (end < t.size() && command_char(t[end])) ++end;
    const bool word = t.size() >= 2 && t[0] == '/' && (end == t.size() || t[end] == ' ' || t[end] == '\t');
    const auto name = word ? aider_command_name(t.substr(1, end - 1)) : std::nullopt;
    if (!name) {
      commands = false;
      out.append(line);
      return;
    }
    out.push_back('/');
    out.append(*name);
    out.append(t.substr(end));
  });
  return out;
}

bool is_mode_name(std::string_view name) {
  for (std::string_view mode : {"/architect", "/ask", "/code", "/context"}) {
    if (ascii_lower(name) == mode) return true;
  }
  return false;
}

// "^C again to exit", "^C KeyboardInterrupt": the user stopped aider.
bool is_interrupt(std::string_view text) {
  const std::string_view t = trim_ws(text);
  return t == "^C again to exit" || t == "^C KeyboardInterrupt";
}

// A notice aider writes when a reply has ended (its token count, an edit,
// a commit, a question, an interrupt, a failed request). A thinking block
// still open there was cut off; a quoted line of the model's own text does
// not end it.
bool ends_reply(std::string_view notice) {
  return starts_with(notice, "Tokens: ") || starts_with(notice, kEditNotice) || starts_with(notice, "Skipping edits to ") ||
         is_commit_notice(notice) || is_confirmation(notice) || is_interrupt(notice) || starts_with(notice, "litellm.");
}

// The answer to a question: after its "[Yes]: " (or last ": "), lower case.
std::string answer_of(std::string_view question) {
  auto at = question.rfind("]:");
  std::size_t from = at == std::string_view::npos ? std::string_view::npos : at + 2;
  if (from == std::string_view::npos) {
    at = question.rfind(':');
    if (at != std::string_view::npos) from = at + 1;
  }
  return from == std::string_view::npos ? std::string() : ascii_lower(trim_ws(question.substr(from)));
}

// The text between `prefix` and the question mark that ends the question.
std::optional<std::string> named_in(std::string_view question, std::string_view prefix, std::string_view suffix) {
  if (!starts_with(question, prefix)) return std::nullopt;
  const std::string_view rest = question.substr(prefix.size());
  const auto end = rest.find(suffix);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view name = trim_ws(rest.substr(0, end));
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

}  // namespace

void AiderReader::flush_prompt() {
  if (!trim_ws(prompt_).empty() && !is_handoff()) {
    const std::string turn = with_full_command_names(prompt_);
    const std::string said = squashed(turn);
    if (!mode_request_.empty() && said == mode_request_) {
      // aider wrote the request of the mode command again as its own prompt.
      prompt_.clear();
      mode_request_.clear();
      return;
    }
    // A command to aider ("/add src/a.py", "/commit") is a note; the text
    // after a mode command ("/ask why …") is the request.
    const SlashTurn read = read_slash_turn(turn);
    // The lines before the request: a mode command among them makes the
    // request one of that mode.
    const char* begin = turn.data();
    const char* at = read.request.data();
    const bool inside = at && !std::less<const char*>()(at, begin) && !std::less<const char*>()(begin + turn.size(), at);
    const std::size_t before = inside ? static_cast<std::size_t>(at - begin) : turn.size();
    std::optional<std::string_view> mode;
    dom_read::for_each_line(std::string_view(turn).substr(0, before), [&](std::string_view line) {
      if (auto c = slash_command_line(line); c && is_mode_name(c->name)) mode = c->name;
    });
    for (const auto& c : read.commands) {
      // A mode command alone, or "/chat-mode x", switches the mode.
      if (is_mode_name(c.name)) architect_ = ascii_lower(c.name) == "/architect";
      if (ascii_lower(c.name) == "/chat-mode" && !c.args.empty()) architect_ = ascii_lower(c.args) == "architect";
    }
    turn_architect_.reset();
    if (mode && !blank(read.request)) turn_architect_ = ascii_lower(*mode) == "/architect";
    push_user_turn(events_, std::nullopt, turn, 10000);
    reply_open_ = true;
    mode_request_ = mode ? squashed(read.request) : std::string();
    since_user_.clear();
    latest_reply_.clear();
  }
  prompt_.clear();
}

// In architect mode the architect's reply is passed on to the editing model
// as its prompt, and the history writes it as a prompt. It is the assistant's
// own text, already read as its reply: the replies since the user's last
// turn, or those since the last notice before a reply (after files were
// added, the architect answers again and only that answer is passed on),
// without their thinking and notices. Only the architect hands its replies
// on: outside architect mode a prompt that repeats the reply ("Yes." to
// "Yes.") is what the user typed.
bool AiderReader::is_handoff() const {
  if (since_user_.empty() || !turn_architect_.value_or(architect_)) return false;
  std::string echo;
  std::string close;
  append_squashed(echo, thinking_removed(without_quoted_lines(prompt_), close));
  return !echo.empty() && (echo == since_user_ || echo == latest_reply_);
}

void AiderReader::flush_reply() {
  const std::string reply = without_thinking(reply_);
  if (!trim_ws(reply).empty()) {
    push_event(events_, EventKind::Assistant, std::nullopt, reply, 8000);
    if (notice_since_reply_) latest_reply_.clear();
    notice_since_reply_ = false;
    mode_request_.clear();
  }
  append_squashed(since_user_, reply);
  append_squashed(latest_reply_, reply);
  reply_.clear();
}

void AiderReader::end_thinking() { thinking_close_.clear(); }

void AiderReader::declined(std::string text, std::optional<std::string> file, std::optional<std::string> command) {
  SessionEvent e;
  e.kind = EventKind::Note;
  e.tool = "declined";
  e.text = cut_chars(text, 400);
  if (file) e.file = cut_chars(*file, 400);
  if (command) e.command = cut_chars(*command, 400);
  events_.push_back(std::move(e));
}

// A question aider asked and its answer. A change or a command the user
// refused is a note: the brief must not take it for done.
void AiderReader::confirmation(std::string_view text) {
  const std::string_view q = trim_ws(text);
  if (q.find("Edit the files?") != std::string_view::npos) turn_architect_ = true;
  const std::string answer = answer_of(q);
  const std::optional<std::string> subject = subject_.empty() ? std::nullopt : std::optional<std::string>(subject_);
  if (!answer.empty() && answer[0] == 'y') {
    // A file the user let aider create: its edit, when applied, creates it.
    if (auto file = named_in(q, "Allow creation of new file ", "? (")) {
      creating_.push_back(*file);
    } else if (starts_with(q, "Create new file?") && subject) {
      creating_.push_back(*subject);
    }
    return;
  }
  if (answer.empty() || !(answer[0] == 'n' || answer[0] == 'd' || answer[0] == 's')) return;
  if (auto file = named_in(q, "Allow creation of new file ", "? (")) {
    declined("Declined: creating " + *file, file, std::nullopt);
  } else if (starts_with(q, "Create new file?") && subject) {
    declined("Declined: creating " + *subject, subject, std::nullopt);
  } else if (auto file = named_in(q, "Allow edits to ", " which was not previously added to chat?")) {
    declined("Declined: editing " + *file, file, std::nullopt);
  } else if (starts_with(q, "Allow edits to file that has not been added to the chat?") && subject) {
    declined("Declined: editing " + *subject, subject, std::nullopt);
  } else if (starts_with(q, "Run shell command")) {
    if (subject) {
      declined("Declined: running " + *subject, std::nullopt, subject);
    } else {
      declined("Declined: running a shell command", std::nullopt, std::nullopt);
    }
  }
}

void AiderReader::notice(std::string_view text) {
  const std::string_view notice = text;
  std::string subject;
  if (starts_with(notice, "Tokens: ") || is_commit_notice(notice)) reply_open_ = false;
  if (starts_with(notice, kEditNotice)) {
    reply_open_ = false;
    const std::string file(trim_ws(notice.substr(kEditNotice.size())));
    // An edit to a file the user let aider create adds it, as a patch's "Add" does.
    const auto created = std::find(creating_.begin(), creating_.end(), file);
    push_tool_call(events_, std::nullopt, "Edit", created != creating_.end() ? "Add" : "", file, std::nullopt);
    if (created != creating_.end()) creating_.erase(created);
  } else if (starts_with(notice, "Skipping edits to ")) {
    const std::string file(trim_ws(notice.substr(18)));
    // Already said by the refusal just before it.
    const bool said = !events_.empty() && events_.back().kind == EventKind::Note &&
                      events_.back().tool == std::optional<std::string>("declined") &&
                      events_.back().file == std::optional<std::string>(file);
    if (!said) declined("Skipped edits to " + file, file, std::nullopt);
  } else if (is_interrupt(notice)) {
    // After the notices that end a reply, ^C is the user leaving aider with
    // nothing under way: no interrupt. "^C again to exit" and then "^C
    // KeyboardInterrupt" are one interrupt.
    if (!reply_open_) {
      subject_.clear();
      return;
    }
    const bool said = !events_.empty() && events_.back().kind == EventKind::Note &&
                      events_.back().tool == std::optional<std::string>("interrupt");
    if (!said) {
      push_event(events_, EventKind::Note, std::nullopt, "Interrupted by the user (^C)", 400);
      events_.back().tool = "interrupt";
    }
  } else if (is_confirmation(notice)) {
    confirmation(notice);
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
  } else {
    subject = std::string(trim_ws(notice));
    // The model names its editing format when the run starts and when the
    // mode changes: "Main model: x with architect edit format".
    if (subject.find(" edit format") != std::string::npos &&
        (starts_with(subject, "Main model:") || starts_with(subject, "Model:"))) {
      architect_ = subject.find("with architect edit format") != std::string::npos;
    }
  }
  subject_ = std::move(subject);
}

std::string AiderReader::without_thinking(std::string_view reply) {
  return thinking_removed(reply, thinking_close_);
}

void AiderReader::start_run(std::string_view heading) {
  events_.clear();
  prompt_.clear();
  reply_.clear();
  since_user_.clear();
  latest_reply_.clear();
  notice_since_reply_ = false;
  thinking_close_.clear();
  architect_ = false;
  turn_architect_.reset();
  mode_request_.clear();
  subject_.clear();
  started_.reset();
  first_line_ = false;
  reply_open_ = false;
  creating_.clear();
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
    end_thinking();
    confirmation(line.substr(5));
    subject_.clear();
    notice_since_reply_ = true;
  } else if (starts_with(line, "#### ")) {
    flush_reply();
    // A user's turn ends the reply, and a thinking block it left open.
    end_thinking();
    prompt_.append(line.substr(5));
    prompt_.push_back('\n');
    subject_.clear();
  } else if (starts_with(line, "> ")) {
    flush_prompt();
    flush_reply();
    const std::string_view text = line.substr(2);
    if (ends_reply(text)) end_thinking();
    notice(text);
    notice_since_reply_ = true;
    if (!blank(text)) mode_request_.clear();
  } else {
    flush_prompt();
    if (!blank(line)) {
      subject_.clear();
      reply_open_ = true;
    }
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
