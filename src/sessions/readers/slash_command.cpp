#include "sessions/readers/slash_command.hpp"

#include <algorithm>
#include <iterator>

#include "util/text.hpp"

namespace zelto {

namespace {

// The commands the assistants' programs take from their prompt (aider, the
// Gemini and Qwen command lines, Codex, Continue, the editors' chats, and
// the common ones of chat programs: "/bye", "/exit"), lower case, sorted.
//
// A line is a command only when it is "/" and one of these names, alone or
// followed by a blank and arguments. The list keeps the rule conservative: a
// turn that starts with a path ("/usr/bin/foo is broken", "/tmp is full") or
// with a word no program takes as a command stays the user's request. The
// editors' prompt commands that ask the model for work ("/fix", "/explain",
// "/tests") are requests and are not here.
constexpr std::string_view kCommands[] = {
    "about",        "add",          "add-dir",      "agents",       "approval-mode",
    "approvals",    "architect",    "ask",          "auth",         "bashes",
    "bug",          "bye",          "chat",         "chat-mode",    "clear",
    "cmd",          "code",         "commit",       "compact",      "compress",
    "config",       "context",      "copy",         "copy-context", "corgi",
    "cost",         "diff",         "dir",          "directory",    "docs",
    "doctor",       "drop",         "edit",         "editor",       "editor-model",
    "exit",         "export",       "extensions",   "feedback",     "git",
    "help",         "hooks",        "ide",          "init",         "lint",
    "load",         "login",        "logout",       "ls",           "map",
    "map-refresh",  "mcp",          "memory",       "mention",      "model",
    "models",       "multiline-mode", "new",        "output-style", "paste",
    "permissions",  "privacy",      "prompts",      "quit",         "read-only",
    "reasoning-effort", "release-notes", "report",  "reset",        "restore",
    "resume",       "review",       "rewind",       "run",          "save",
    "settings",     "setup-github", "share",        "stats",        "status",
    "summary",      "terminal-setup", "test",       "theme",        "think-tokens",
    "tokens",       "tools",        "undo",         "upgrade",      "usage",
    "vim",          "voice",        "weak-model",   "web"};

// Commands that set how the model answers: the text after one is the
// request itself ("/architect make the parser stream" asks "make the parser
// stream"); alone, the command is a note like any other.
constexpr std::string_view kModeCommands[] = {"architect", "ask", "code", "context", "edit"};

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool known(std::string_view name) {
  const std::string n = ascii_lower(name);
  return std::find(std::begin(kCommands), std::end(kCommands), n) != std::end(kCommands);
}

bool is_mode(std::string_view name) {
  const std::string n = ascii_lower(name.substr(1));
  return std::find(std::begin(kModeCommands), std::end(kModeCommands), n) != std::end(kModeCommands);
}

}  // namespace

std::optional<SlashCommand> slash_command_line(std::string_view line) {
  const std::string_view t = trim_ws(line);
  if (t.size() < 2 || t[0] != '/') return std::nullopt;
  std::size_t end = 1;
  // A name starts with a letter: "/1" and "/-x" are no commands.
  if (!((t[1] >= 'a' && t[1] <= 'z') || (t[1] >= 'A' && t[1] <= 'Z'))) return std::nullopt;
  while (end < t.size() && name_char(t[end])) ++end;
  // The name must end the line or be followed by a blank: "/usr/bin" and
  // "/add," are no commands.
  if (end < t.size() && t[end] != ' ' && t[end] != '\t') return std::nullopt;
  const std::string_view name = t.substr(0, end);
  if (!known(name.substr(1))) return std::nullopt;
  return SlashCommand{name, trim_ws(t.substr(end))};
}

SlashTurn read_slash_turn(std::string_view text, std::size_t most) {
  SlashTurn out;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    const std::string_view after = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (trim_ws(line).empty()) {
      rest = after;
      continue;
    }
    const auto command = slash_command_line(line);
    if (!command) break;
    if (is_mode(command->name)) {
      if (!command->args.empty()) {
        out.request = text.substr(static_cast<std::size_t>(command->args.data() - text.data()));
        return out;
      }
      if (!trim_ws(after).empty()) {
        out.request = after;
        return out;
      }
    }
    if (out.commands.size() < most) {
      out.commands.push_back(*command);
    } else {
      ++out.more;
    }
    rest = after;
  }
  out.request = rest;
  return out;
}

SessionEvent slash_command_note(const SlashCommand& command, const std::optional<std::string>& ts) {
  SessionEvent e;
  e.kind = EventKind::Note;
  e.ts = ts;
  e.tool = "slash-command";
  std::string said = "Ran " + std::string(command.name);
  if (!command.args.empty()) said += " " + std::string(command.args);
  e.text = cut_chars(said, 400);
  return e;
}

SessionEvent slash_commands_left_out_note(std::uint64_t more, const std::optional<std::string>& ts) {
  SessionEvent e;
  e.kind = EventKind::Note;
  e.ts = ts;
  e.tool = "slash-command";
  e.text = std::to_string(more) + (more == 1 ? " more command left out here" : " more commands left out here");
  return e;
}

bool push_user_turn(std::vector<SessionEvent>& events, const std::optional<std::string>& ts,
                    std::string_view text, std::size_t cap, std::size_t room) {
  if (room == 0) return false;
  // Commands past the room are only counted.
  const SlashTurn turn = read_slash_turn(text, room);
  const bool asks = !trim_ws(turn.request).empty();
  const std::size_t for_notes = room - (asks ? 1 : 0);
  const std::uint64_t commands = turn.commands.size() + turn.more;
  if (commands <= for_notes) {
    for (const auto& command : turn.commands) events.push_back(slash_command_note(command, ts));
  } else if (for_notes > 0) {
    const std::size_t kept = for_notes - 1;
    for (std::size_t i = 0; i < kept; ++i) events.push_back(slash_command_note(turn.commands[i], ts));
    events.push_back(slash_commands_left_out_note(commands - kept, ts));
  }
  if (!asks) return false;
  push_event(events, EventKind::User, ts, turn.request, cap);
  return true;
}

}  // namespace zelto
