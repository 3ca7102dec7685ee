// The running program's own file.
#pragma once

#include <tl/expected.hpp>

#include <filesystem>
#include <string>

namespace zelto {

// The full path of the running program, or the system's description of why
// it cannot be determined.
tl::expected<std::filesystem::path, std::string> own_program_path();

}  // namespace zelto
