// The AI commands and the key commands, bound to a given provider context
// (tests pass a fake keyring and a loopback server's address).
#pragma once

#include <memory>

#include "lib/command.hpp"
#include "llm/llm.hpp"

namespace zelto {

void add_llm_commands(Dispatcher& d, std::shared_ptr<const LlmContext> ctx);

}  // namespace zelto
