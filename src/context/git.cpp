#include "context/git.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>

#include "util/program.hpp"
#include "util/text.hpp"

namespace zelto {

namespace {

namespace fs = std::filesystem;

using Config = std::vector<std::pair<std::string, std::string>>;

// Options that keep git from running anything a repository's configuration
// names and from writing into the repository: no fsmonitor, no hooks, no
// signature checks, no lazy fetches (which could run a configured transport
// command), no colours, no pager, no optional locks.
const std::vector<std::string>& hardening_args() {
  static const std::vector<std::string> args = {
      "git",
      "--no-pager",
      "--no-optional-locks",
      "-c", "core.fsmonitor=false",
      "-c", "core.hooksPath=/dev/null",
      "-c", "log.showSignature=false",
      "-c", "protocol.allow=never",
      "-c", "color.ui=never",
  };
  return args;
}

// The folder above `folder` with links resolved, or "" when it has none or
// cannot be resolved.
std::string resolved_parent(const std::string& folder) {
  std::error_code ec;
  const fs::path real = fs::canonical(folder, ec);
  if (ec || !real.has_relative_path()) return "";
  return real.parent_path().string();
}

// Where a call looks for its repository and what it takes as the work tree.
enum class Scope {
  // The project folder's own repository, its work tree the folder itself.
  Project,
  // The same repository as its own configuration describes it (whether it
  // is bare).
  ProjectAsConfigured,
  // Whatever repository holds the folder, however far up, as configured.
  Around,
};

std::vector<std::string> git_environment(const std::string& folder, const Config& config, Scope scope) {
  // GIT_* from our own environment could point git at another repository or
  // inject configuration; none of it is passed on.
  std::vector<std::string> env = environment_without({"GIT_"});
  // The repository is looked for in the project folder only: when its ".git"
  // is not a repository, git must not go on to a repository further up and
  // describe that one.
  if (scope != Scope::Around)
    if (const std::string parent = resolved_parent(folder); !parent.empty())
      env.push_back("GIT_CEILING_DIRECTORIES=" + parent);
  env.emplace_back("GIT_OPTIONAL_LOCKS=0");
  env.emplace_back("GIT_TERMINAL_PROMPT=0");
  env.emplace_back("GIT_PAGER=cat");
  env.emplace_back("GIT_NO_LAZY_FETCH=1");
  if (!config.empty()) {
    env.push_back("GIT_CONFIG_COUNT=" + std::to_string(config.size()));
    for (std::size_t i = 0; i < config.size(); ++i) {
      env.push_back("GIT_CONFIG_KEY_" + std::to_string(i) + "=" + config[i].first);
      env.push_back("GIT_CONFIG_VALUE_" + std::to_string(i) + "=" + config[i].second);
    }
  }
  return env;
}

RunResult git_run(const std::string& folder, const std::vector<std::string>& args,
                  const GitOptions& options, const Config& config, Scope scope = Scope::Project) {
  if (options.program.empty()) return {};
  std::vector<std::string> argv = hardening_args();
  // The working tree is the project folder itself (git reads "." after the
  // change of folder below), whatever core.worktree the repository names:
  // status and diff never describe another folder.
  if (scope == Scope::Project) argv.emplace_back("--work-tree=.");
  argv.emplace_back("-C");
  argv.push_back(folder);
  argv.insert(argv.end(), args.begin(), args.end());
  RunLimits limits;
  limits.timeout = options.timeout;
  limits.max_output = options.max_output;
  ProcessRunner& runner = options.runner ? *options.runner : *posix_process_runner();
  return runner.run_captured(options.program, argv, git_environment(folder, config, scope), limits);
}

// Whether the project's repository says it is bare (no work tree of its
// own); also true when it cannot be asked, so that nothing is compared.
bool bare_or_unknown(const std::string& folder, const GitOptions& options) {
  const RunResult r =
      git_run(folder, {"rev-parse", "--is-bare-repository"}, options, {}, Scope::ProjectAsConfigured);
  return !r.ok() || keep_lines(r.output, 1, false) != "false";
}

// Configuration that turns off every filter driver the repository defines,
// so that comparing the working tree never runs a clean or process command;
// nothing when the list of drivers could not be read whole (git failed, ran
// out of time or wrote too much), and then the working tree must not be
// compared at all.
std::optional<Config> filter_overrides(const std::string& folder, const GitOptions& options) {
  const RunResult r =
      git_run(folder, {"config", "-z", "--get-regexp", "^filter\\."}, options, {});
  // Exit code 1 with no output: no filter is configured.
  const bool none = r.started && r.exited && r.exit_code == 1 && r.output.empty() &&
                    !r.timed_out && !r.overflow;
  if (!r.ok() && !none) return std::nullopt;
  std::set<std::string> names;
  {
    std::size_t start = 0;
    while (start < r.output.size()) {
      std::size_t end = r.output.find('\0', start);
      if (end == std::string::npos) end = r.output.size();
      std::string_view record(r.output.data() + start, end - start);
      record = record.substr(0, record.find('\n'));  // the key, without its value
      // "filter.NAME.key"; the name may be empty ("filter..clean") or hold dots.
      const std::size_t last_dot = record.rfind('.');
      if (record.starts_with("filter.") && last_dot != std::string_view::npos && last_dot >= 7)
        names.emplace(record.substr(7, last_dot - 7));
      start = end + 1;
    }
  }
  Config out;
  for (const auto& name : names) {
    const std::string base = "filter." + name;
    out.emplace_back(base + ".clean", "");
    out.emplace_back(base + ".smudge", "");
    out.emplace_back(base + ".process", "");
    out.emplace_back(base + ".required", "false");
  }
  return out;
}

GitOptions resolved(const GitOptions& options) {
  GitOptions out = options;
  if (out.program.empty()) out.program = find_program("git").value_or("");
  return out;
}

}  // namespace

std::string keep_lines(std::string_view text, std::size_t limit, bool more_line) {
  std::string out;
  std::size_t kept = 0, left_out = 0, pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (kept < limit) {
      if (kept > 0) out += '\n';
      out += lossy_utf8(line);
      ++kept;
    } else {
      ++left_out;
    }
    pos = next;
  }
  if (more_line && left_out > 0) {
    if (!out.empty()) out += '\n';
    out += "… " + std::to_string(left_out) + " more";
  }
  return out;
}

std::string run_git(const std::string& folder, const std::vector<std::string>& args,
                    std::size_t limit, const GitOptions& options, bool more_line,
                    const Config& config) {
  const GitOptions opts = resolved(options);
  const RunResult r = git_run(folder, args, opts, config);
  if (!r.ok()) return "";
  return keep_lines(r.output, limit, more_line);
}

GitFacts git_facts(const std::string& folder, const GitOptions& options) {
  const GitOptions opts = resolved(options);
  GitFacts f;
  if (opts.program.empty()) return f;
  const auto start = std::chrono::steady_clock::now();
  {
    std::jthread branch(
        [&] { f.branch = run_git(folder, {"rev-parse", "--abbrev-ref", "HEAD"}, 1, opts); });
    std::jthread log(
        [&] { f.log = run_git(folder, {"log", "--oneline", "-n", "10", "--no-color"}, 10, opts); });
    // status and diff compare the working tree, which a bare repository
    // does not have (the folder around it would show as deleted and
    // untracked files), and which may run filter commands: those are turned
    // off first, within the same time limit.
    const std::optional<Config> filters =
        bare_or_unknown(folder, opts) ? std::nullopt : filter_overrides(folder, opts);
    if (filters) {  // else status and diff stay empty
      GitOptions rest = opts;
      rest.timeout = std::max(std::chrono::milliseconds(0),
                              opts.timeout - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now() - start));
      std::jthread diff([&] {
        f.diffstat = run_git(folder,
                             {"diff", "--stat", "--no-ext-diff", "--no-textconv", "--no-color",
                              "--ignore-submodules=dirty"},
                             40, rest, false, *filters);
      });
      f.status = run_git(folder, {"status", "--porcelain=v1", "--ignore-submodules=dirty"}, 60,
                         rest, true, *filters);
    }
  }  // every call has ended here
  return f;
}

bool git_tracks_nothing_in(const std::string& folder, const std::string& name, const GitOptions& options) {
  // No ".git" in the folder or above it that could be a repository (a file
  // naming one, or a folder with a HEAD): no repository git could find.
  std::error_code ec;
  const fs::path real = fs::canonical(fs::path(folder) / name, ec);
  if (ec) return false;
  bool repository = false;
  for (fs::path p = real;; p = p.parent_path()) {
    struct stat st {};
    const fs::path dot_git = p / ".git";
    if (::lstat(dot_git.c_str(), &st) == 0 &&
        (!S_ISDIR(st.st_mode) || ::lstat((dot_git / "HEAD").c_str(), &st) == 0)) {
      repository = true;
      break;
    }
    if (p == p.root_path() || p.empty()) break;
  }
  if (!repository) return true;
  // The repository around it, as git finds it: anything listed is tracked.
  const GitOptions opts = resolved(options);
  const RunResult r = git_run(folder, {"--literal-pathspecs", "ls-files", "-z", "--", name}, opts, {},
                              Scope::Around);
  return r.ok() && r.output.empty();
}

}  // namespace zelto
