#include "lib/commands.hpp"

namespace zelto {

// Bodies of ai_complete, ai_models, ai_test and the secret_* commands; commands without a body
// answer that they are not available in this build.
void add_llm_commands(Dispatcher&) {}

}  // namespace zelto
