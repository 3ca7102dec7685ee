// aider's chat history, `.aider.chat.history.md`: a Markdown log to which
// every run is appended. A session is the latest run.
#pragma once

#include <tl/expected.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/readers/model.hpp"

namespace zelto {

// Reads the history line by line, keeping only what the latest run gives.
class AiderReader {
 public:
  // One line without its line feed (a trailing carriage return is dropped);
  // the line must be valid UTF-8.
  void feed_line(std::string_view line);
  // The session of the latest run; `path` is the history file's.
  ParsedSession finish(const std::string& path);

 private:
  void start_run(std::string_view heading);
  void flush_prompt();
  void flush_reply();
  bool is_handoff() const;
  std::string without_thinking(std::string_view reply);
  void notice(std::string_view text);
  void confirmation(std::string_view text);
  void declined(std::string text, std::optional<std::string> file, std::optional<std::string> command);
  void end_thinking();

  std::vector<SessionEvent> events_;
  std::optional<std::string> started_;
  std::string prompt_;
  std::string reply_;
  // The replies since the user's last turn, thinking removed and white space
  // squashed: what an architect's prompt to its editor repeats.
  std::string since_user_;
  // The replies since the last notice that stood before a reply: after the
  // architect asked to add files and answered again, its prompt to the
  // editor repeats only that latest answer.
  std::string latest_reply_;
  bool notice_since_reply_ = false;
  // The closing tag of a thinking block a reply piece ended in, else empty.
  std::string thinking_close_;
  // Whether the architect hands its replies to an editing model: for the
  // run (its model notice, a mode switch) and for the current turn alone
  // ("/architect …", "/ask …", an "Edit the files?" question).
  bool architect_ = false;
  std::optional<bool> turn_architect_;
  // The request of a mode command turn ("/ask why …"), while only blank
  // lines followed it: the prompt aider writes again for it is that turn.
  std::string mode_request_;
  // The last notice line that gave nothing: the subject of the question
  // that may follow it (a path to create, a command to run).
  std::string subject_;
  bool first_line_ = true;
  // A reply under way: a user's turn or reply text since the notices that
  // end a reply ("Tokens: …", "Applied edit to …", a commit). Only a ^C then
  // cuts something short; after them it is the user leaving aider.
  bool reply_open_ = false;
  // Files the user allowed aider to create, until their edit is applied.
  std::vector<std::string> creating_;
};

// Reads the history from its text. Never fails.
ParsedSession read_aider(std::string_view text, const std::string& path);

// Reads the history file in pieces; fails only when it cannot be read.
tl::expected<ParsedSession, std::string> read_aider_file(const std::string& path);

}  // namespace zelto
