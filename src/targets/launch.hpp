// Starting a hand-off target: an editor on the project folder, a command-line
// agent in a new terminal, or the user's own program or command. Every
// program starts from an argument vector; no value typed by the user or
// taken from a transcript is ever read by a shell as code.
#pragma once

#include <tl/expected.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"
#include "targets/detect.hpp"

namespace zelto {

using Launched = tl::expected<void, std::string>;

// The text with each of  " & | ^ % < > ; `  carriage return, line feed, tab
// and NUL turned into a blank, then runs of white space made one blank and
// the ends trimmed.
std::string cmd_safe_text(std::string_view text);

// A prompt as an agent's argument: cmd_safe_text, and a blank put before a
// prompt that starts with "-", so that it never reads as an option.
std::string prompt_argument(std::string_view prompt);

struct CliAgent {
  std::string_view id;
  std::string_view program;  // the name detection looks for
  std::string_view flag;     // put before the prompt, or empty
  bool reads_brief;          // gets "--read" and the brief instead of the prompt
};

// The command-line agents launch_cli knows, keyed by target id.
const std::vector<CliAgent>& cli_agents();

// The agent's arguments after its program.
std::vector<std::string> cli_agent_args(const CliAgent& agent, std::string_view prompt);

// The brief's path inside a project folder, relative to it.
inline constexpr std::string_view kBriefPath = ".zelto/HANDOFF.md";

// A command template made ready for `sh -c TEMPLATE zelto PROMPT BRIEF
// FOLDER`: each "{prompt}", "{handoff}" and "{folder}" becomes a reference
// to that positional parameter, quoted for where it stands (bare, inside
// double quotes or inside single quotes), in one pass over the template.
// The values themselves never pass through the shell's parser.
std::string command_template_script(std::string_view tmpl);

// The terminal to run `inner` (a program and its arguments) in, working in
// `folder`: the whole argument vector, its program first, or nothing when no
// terminal is installed. `override_program` is ZELTO_TERMINAL's value.
std::optional<std::vector<std::string>> terminal_argv(const std::string& folder,
                                                      const std::vector<std::string>& inner,
                                                      std::string_view path_var,
                                                      const char* override_program);

// Opens a new terminal window working in `folder` that runs `program` with
// `args` and stays open (with the user's shell) after it ends. Every program
// here is started detached through `runner`.
Launched open_terminal(ProcessRunner& runner, const std::string& folder, const std::string& program,
                       const std::vector<std::string>& args);

// The bodies of launch_app, launch_cli and launch_custom.
Launched launch_app(ProcessRunner& runner, std::string_view target, const std::optional<std::string>& folder,
                    const DetectPlaces& places);
Launched launch_cli(ProcessRunner& runner, std::string_view target, const std::string& folder, std::string_view prompt,
                    const DetectPlaces& places);
Launched run_custom_command(ProcessRunner& runner, std::string_view kind, std::string_view value,
                            const std::optional<std::string>& folder, std::string_view prompt);

}  // namespace zelto
