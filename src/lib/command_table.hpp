// The table of the commands the page may call, and where each runs.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace zelto {

enum class Runs { Main, Worker };

struct CommandSpec {
  std::string_view name;
  Runs runs;
};

// Every command, in the order of the command table.
const std::vector<CommandSpec>& command_table();
// How a command runs, or nothing for an unknown name (matched exactly).
std::optional<Runs> command_runs(std::string_view name);

}  // namespace zelto
