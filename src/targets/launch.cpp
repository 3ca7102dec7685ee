/*
 * Starts targets as detached processes through ProcessRunner. Desktop apps are started directly,
 * with an optional project folder; command-line agents and custom commands run inside a terminal.
 * Terminal runs go through open_terminal, which wraps the program in /bin/sh with kStayOpen and
 * lets terminal_argv choose the terminal. User text reaches programs only as separate arguments
 * after cmd_safe_text rewrites it, and command_template_script turns template placeholders into
 * quoted positional parameters. Each failure comes back as an unexpected carrying a message for
 * the user.
 */
#include "targets/launch.hpp"

#include <cstdlib>
#include <filesystem>

#include "platform/process.hpp"
#include "util/program.hpp"
#include "util/text.hpp"

namespace zelto {

namespace {

namespace fs = std::filesystem;

bool is_folder(const std::string& path) {
  // Empty text and text with an embedded NUL are not a folder; the error_code form keeps the
  // filesystem call from throwing.
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  std::error_code ec;
  return fs::is_directory(path, ec);
}

std::string absolute_text(const std::string& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  // On failure the path comes back as it was given.
  return ec ? path : abs.string();
}

Launched start(ProcessRunner& runner, const std::vector<std::string>& argv,
               std::optional<std::string> cwd = {}) {
  SpawnOptions options;
  if (cwd) options.cwd = fs::path(*cwd);
  auto pid = runner.start_detached(argv, options);
  // The pid is dropped; only a start failure's message is passed on.
  if (!pid) return tl::make_unexpected(pid.error());
  return {};
}

// Runs its arguments as a program, then the user's shell, so that the
// terminal stays open once the program has ended. The program and its
// arguments are positional parameters: the shell never parses them.
constexpr std::string_view kStayOpen = "\"$@\"; exec \"${SHELL:-/bin/sh}\" -i";

}  // namespace

std::string cmd_safe_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_blank = false;
  std::size_t i = 0;
  while (i < text.size()) {
    // next_scalar decodes one code point and advances i past it.
    char32_t c = next_scalar(text, i);
    switch (c) {
      // Characters that shells or cmd give a meaning to, and control characters, become blanks.
      case '"': case '&': case '|': case '^': case '%': case '<': case '>': case ';': case '`':
      case '\r': case '\n': case '\t': case U'\0':
        c = ' ';
        break;
      default: break;
    }
    // Blank runs collapse to one space, written only before a following character, so leading and
    // trailing blanks vanish: two spaces, a;&b and a newline become "a b".
    if (is_white_space(c)) {
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out += ' ';
    pending_blank = false;
    append_utf8(out, c);
  }
  return out;
}

std::string prompt_argument(std::string_view prompt) {
  std::string safe = cmd_safe_text(prompt);
  // A leading space keeps an agent from reading the prompt as an option: -v fix becomes " -v fix".
  if (!safe.empty() && safe.front() == '-') safe.insert(safe.begin(), ' ');
  return safe;
}

const std::vector<CliAgent>& cli_agents() {
  // aider's entry is the one that reads the brief, so it is given the brief file instead of the
  // prompt.
  static const std::vector<CliAgent> agents = {
      {"claude-code", "claude", "", false},       {"codex", "codex", "", false},
      {"gemini-cli", "gemini", "-i", false},      {"qwen-code", "qwen", "-i", false},
      {"opencode", "opencode", "--prompt", false}, {"aider", "aider", "", true},
      {"copilot-cli", "copilot", "-i", false},    {"cursor-agent", "cursor-agent", "", false},
  };
  return agents;
}

std::vector<std::string> cli_agent_args(const CliAgent& agent, std::string_view prompt) {
  // The brief path is passed as kBriefPath holds it, without joining it to the folder.
  if (agent.reads_brief) return {"--read", std::string(kBriefPath)};
  std::vector<std::string> args;
  // For gemini-cli this gives -i and then the prompt; with no flag, the prompt is the only
  // argument.
  if (!agent.flag.empty()) args.emplace_back(agent.flag);
  args.push_back(prompt_argument(prompt));
  return args;
}

std::string command_template_script(std::string_view tmpl) {
  static constexpr std::pair<std::string_view, std::string_view> kPlaceholders[] = {
      {"{prompt}", "${1}"}, {"{handoff}", "${2}"}, {"{folder}", "${3}"}};
  // quote tracks the shell quoting reached so far, so each placeholder stays one word: a bare
  // {prompt} becomes "${1}", inside double quotes it becomes ${1}, and inside single quotes those
  // quotes are closed around "${1}" and then reopened.
  enum class Quote { None, Single, Double } quote = Quote::None;
  std::string out;
  out.reserve(tmpl.size() + 16);
  std::size_t i = 0;
  while (i < tmpl.size()) {
    const char c = tmpl[i];
    bool replaced = false;
    if (c == '{') {
      for (const auto& [name, ref] : kPlaceholders) {
        // Placeholders are recognised only at a brace; an unknown {name} is copied as text.
        if (tmpl.substr(i).starts_with(name)) {
          switch (quote) {
            case Quote::None: out += '"'; out += ref; out += '"'; break;
            case Quote::Double: out += ref; break;
            // Close the single quotes, expand the value in double quotes,
            // and open them again.
            case Quote::Single: out += "'\""; out += ref; out += "\"'"; break;
          }
          i += name.size();
          replaced = true;
          break;
        }
      }
    }
    if (replaced) continue;
    out += c;
    ++i;
    // Inside single quotes only a closing quote matters; backslashes there are copied as they are.
    if (quote == Quote::Single) {
      if (c == '\'') quote = Quote::None;
    } else if (c == '\\') {
      if (i < tmpl.size()) out += tmpl[i++];  // an escaped character never changes the quoting
    } else if (c == '\'' && quote == Quote::None) {
      quote = Quote::Single;
    } else if (c == '"') {
      quote = quote == Quote::Double ? Quote::None : Quote::Double;
    }
  }
  return out;
}

std::optional<std::vector<std::string>> terminal_argv(const std::string& folder,
                                                      const std::vector<std::string>& inner,
                                                      std::string_view path_var,
                                                      const char* override_program) {
  auto with = [&](std::string program, std::vector<std::string> options) {
    std::vector<std::string> argv{std::move(program)};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), inner.begin(), inner.end());
    return argv;
  };
  // A non-empty override wins over every known terminal: a bare name is searched on PATH, a name
  // with a slash is used as it stands, and no options are added.
  if (override_program && *override_program) {
    std::string program = override_program;
    if (program.find('/') == std::string::npos) {
      auto found = find_program_in(program, path_var);
      if (!found) return std::nullopt;
      program = *found;
    }
    return with(program, {});
  }
  // The terminals we know, in the order they are tried, each with its own
  // way to set the working folder and take the program to run. The folder
  // is also the terminal's own working folder, for those without an option.
  struct Terminal {
    std::string_view name;
    std::vector<std::string> options;
  };
  const Terminal terminals[] = {
      {"x-terminal-emulator", {"-T", "Zelto", "-e"}},
      {"gnome-terminal", {"--working-directory=" + folder, "--"}},
      {"konsole", {"--workdir", folder, "-e"}},
      {"xfce4-terminal", {"--working-directory=" + folder, "-T", "Zelto", "-x"}},
      {"kitty", {"--directory", folder, "--title", "Zelto"}},
      {"alacritty", {"--working-directory", folder, "--title", "Zelto", "-e"}},
      {"foot", {"-D", folder, "-T", "Zelto"}},
      {"xterm", {"-T", "Zelto", "-e"}},
  };
  // The first terminal found on PATH is used, with its options placed in front of the inner
  // command.
  for (const auto& t : terminals)
    if (auto found = find_program_in(t.name, path_var)) return with(*found, t.options);
  return std::nullopt;
}

Launched open_terminal(ProcessRunner& runner, const std::string& folder, const std::string& program,
                       const std::vector<std::string>& args) {
  // "zelto" becomes $0 of the stay-open script, so the program and its args become "$@".
  std::vector<std::string> inner{"/bin/sh", "-c", std::string(kStayOpen), "zelto", program};
  inner.insert(inner.end(), args.begin(), args.end());
  const char* path = std::getenv("PATH");
  // ZELTO_TERMINAL, when set, names the terminal to use.
  auto argv = terminal_argv(folder, inner, path ? path : "", std::getenv("ZELTO_TERMINAL"));
  if (!argv) return tl::make_unexpected(std::string("No terminal program was found on this PC."));
  // The folder is also the terminal's working folder.
  return start(runner, *argv, folder);
}

Launched launch_app(ProcessRunner& runner, std::string_view target, const std::optional<std::string>& folder,
                    const DetectPlaces& places) {
  const auto program = detect_target(target, places);
  if (!program) return tl::make_unexpected(std::string("That app was not found on this PC."));
  std::vector<std::string> argv{*program};
  // The folder is added only when it is an existing directory, and it is made absolute;
  // claude-desktop never gets one.
  if (folder && is_folder(*folder) && target != "claude-desktop")
    argv.push_back(absolute_text(*folder));
  return start(runner, argv);
}

Launched launch_cli(ProcessRunner& runner, std::string_view target, const std::string& folder, std::string_view prompt,
                    const DetectPlaces& places) {
  if (!is_folder(folder)) return tl::make_unexpected(std::string("Pick a project folder first."));
  const CliAgent* agent = nullptr;
  for (const auto& a : cli_agents())
    if (a.id == target) agent = &a;
  if (!agent) return tl::make_unexpected(std::string("Unknown command-line agent."));
  // The program is found through the agent's row in the detection table, by its id.
  const auto program = detect_target(agent->id, places);
  if (!program)
    return tl::make_unexpected("`" + std::string(agent->program) +
                               "` is not installed (or not on PATH).");
  return open_terminal(runner, absolute_text(folder), *program, cli_agent_args(*agent, prompt));
}

Launched run_custom_command(ProcessRunner& runner, std::string_view kind, std::string_view value,
                            const std::optional<std::string>& folder, std::string_view prompt) {
  std::optional<std::string> dir;
  if (folder && is_folder(*folder)) dir = absolute_text(*folder);
  if (kind == "cli") {
    if (!dir) return tl::make_unexpected(std::string("Pick a project folder first."));
    if (trim_ws(value).empty())
      return tl::make_unexpected(std::string("The command is empty. Set it in Settings."));
    std::string tmpl(value);
    // NUL bytes become spaces before the template is turned into a script.
    for (char& c : tmpl)
      if (c == '\0') c = ' ';  // cannot stand in an argument
    // The brief path is absolute and lies under the chosen folder; the script receives the prompt
    // as ${1}, the brief as ${2} and the folder as ${3}.
    const std::string brief = (fs::path(*dir) / kBriefPath).string();
    return open_terminal(runner, *dir, "/bin/sh",
                         {"-c", command_template_script(tmpl), "zelto", prompt_argument(prompt),
                          brief, *dir});
  }
  if (kind == "app") {
    std::string_view path = trim_ws(value);
    while (!path.empty() && path.front() == '"') path.remove_prefix(1);
    while (!path.empty() && path.back() == '"') path.remove_suffix(1);
    const std::string program(path);
    if (program.find('\0') != std::string::npos || !is_executable_file(program))
      return tl::make_unexpected(
          std::string("That program wasn't found. Check the path in Settings."));
    // The program runs directly, with the folder as its only argument when there is one; no
    // working folder is set.
    std::vector<std::string> argv{absolute_text(program)};
    if (dir) argv.push_back(*dir);
    return start(runner, argv);
  }
  return tl::make_unexpected(std::string("Unknown kind of app."));
}

}  // namespace zelto
