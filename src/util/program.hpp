// Finding a program on PATH, inside the process (no shell, no `which`).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelto {

// True when `path` (links followed) is a regular file we may execute.
bool is_executable_file(const std::string& path);

// The first executable regular file named `name` in the absolute entries of
// `path_var` (PATH's syntax). A name with a "/" is never looked up.
std::optional<std::string> find_program_in(std::string_view name, std::string_view path_var);

// find_program_in with the environment's PATH.
std::optional<std::string> find_program(std::string_view name);

}  // namespace zelto
