// A user's turn that is a command to the assistant program ("/exit",
// "/add src/a.py", "/model x") rather than a request to the model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/readers/model.hpp"

namespace zelto {

// One command line of a turn: the name with its slash ("/add") and the rest
// of the line, trimmed ("src/a.py").
struct SlashCommand {
  std::string_view name;
  std::string_view args;
};

// A user's turn split into the commands it starts with and what it asks of
// the model. `request` is the part of the turn after those commands (after
// a mode command's name, "/ask why" asks "why"), empty when the turn is only
// commands; a turn that starts with no command is all request.
struct SlashTurn {
  std::vector<SlashCommand> commands;
  // Commands past the ones kept in `commands`, only counted.
  std::uint64_t more = 0;
  std::string_view request;
};

// At most this many commands of one turn become notes: a turn of millions
// of command lines gives its first ones and a note of how many more there
// were, in the same bound as the events of one transcript line.
inline constexpr std::size_t kMaxTurnNotes = 1000;

// Splits a user's turn (see SlashTurn), keeping at most `most` commands and
// counting the rest. The views point into `text`.
SlashTurn read_slash_turn(std::string_view text, std::size_t most = kMaxTurnNotes);

// The command on one line, when the line is one: "/" and a known command
// name alone or followed by blanks and arguments.
std::optional<SlashCommand> slash_command_line(std::string_view line);

// The note a command becomes: kind `note`, tool "slash-command", text
// "Ran /name args".
SessionEvent slash_command_note(const SlashCommand& command, const std::optional<std::string>& ts);

// The note that stands for `more` commands left out of a turn's notes.
SessionEvent slash_commands_left_out_note(std::uint64_t more, const std::optional<std::string>& ts);

// Appends the events of one user turn, at most `room` of them: a
// slash-command note per command it starts with, then a `user` event (cut
// to `cap`) for its request when that is not blank. When the notes do not
// fit, the first ones are kept and one note says how many more were left
// out; a request is always kept. Returns whether a
// `user` event was added.
bool push_user_turn(std::vector<SessionEvent>& events, const std::optional<std::string>& ts,
                    std::string_view text, std::size_t cap, std::size_t room = kMaxTurnNotes);

}  // namespace zelto
