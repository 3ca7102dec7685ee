// The task folders of Cline and its relatives (Roo Code, Kilo Code): the
// conversation as sent to the model, `api_conversation_history.json`, and the
// messages as the extension showed them, `ui_messages.json`, beside it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sessions/readers/model.hpp"

namespace zelto {

// Reads one task from the text of its conversation file and that file's path
// (`ui_messages.json` is read beside it). Never fails. Working-folder paths
// are written and joined in `style`.
ParsedSession read_cline_task(std::string_view text, const std::string& path,
                              PathStyle style = PathStyle::Posix);

// One line of a Markdown check-box list ("- [x] done") as a plan item
// {content, status}; nothing for any other line.
std::optional<Json> parse_todo_markdown(std::string_view line);

// Whether a tool result sent back as user text reports a failure: its body
// (after a "[tool] Result:" header) starts with an error, holds an error
// element, or names a non-zero exit code. A saved file whose content mentions
// "error" is no failure.
bool cline_result_failed(std::string_view text);

// The working folder a user text names after "Current Working Directory (":
// up to the last ")" of that line.
std::optional<std::string> cline_working_folder(std::string_view text, PathStyle style);

// A touched path made absolute under the working folder.
std::string cline_touched_path(const std::string& cwd, const std::string& path, PathStyle style);

}  // namespace zelto
