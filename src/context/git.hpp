// The git facts of a project (branch, status, log, diffstat), asked of the
// real git program in a way that is safe in folders nobody here controls.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

namespace zelto {

struct GitOptions {
  // The git program; empty means "search PATH" (and no facts when absent).
  std::string program;
  // Each call is killed after this long, and its fact is then empty.
  std::chrono::milliseconds timeout{5000};
  // Each call is killed when it writes more than this, and its fact is then
  // empty.
  std::size_t max_output = RunLimits{}.max_output;
  // What starts git; the POSIX runner when null.
  std::shared_ptr<ProcessRunner> runner;
};

struct GitFacts {
  std::string branch;
  std::string status;
  std::string log;
  std::string diffstat;
};

// One git call: "git" with the hardening options, "-C" `folder`, then `args`.
// `folder` is the working tree whatever the repository's configuration says,
// and its repository is looked for in `folder` only, never further up.
// Answers the output's first `limit` lines joined with "\n" (a final line
// feed ends the last line; a carriage return before a line feed is dropped),
// followed by "… N more" when `more_line` is set and N further lines were
// left out; "" when git cannot run, fails or runs out of time.
// `config` holds extra configuration as key/value pairs.
std::string run_git(const std::string& folder, const std::vector<std::string>& args,
                    std::size_t limit, const GitOptions& options, bool more_line = false,
                    const std::vector<std::pair<std::string, std::string>>& config = {});

// The lines of `text` as run_git keeps them.
std::string keep_lines(std::string_view text, std::size_t limit, bool more_line);

// The four facts, the calls running in parallel. A bare repository (its
// ".git" a bare repository, as when linked work trees are kept beside it) has
// no work tree: its status and diffstat stay empty.
GitFacts git_facts(const std::string& folder, const GitOptions& options);

// Whether git tracks no file inside `folder`/`name`: true when no repository
// lies around it (no ".git" in it or in any folder above it), or when the
// repository git finds lists no tracked file there; false when it lists one,
// or when git cannot tell (not installed, refused the repository, failed or
// ran out of time).
bool git_tracks_nothing_in(const std::string& folder, const std::string& name,
                           const GitOptions& options = {});

}  // namespace zelto
