#include "lib/commands.hpp"

namespace zelto {

void add_portable_commands(Dispatcher& d, const CommandPlatform& platform) {
  add_store_commands(d);
  add_session_commands(d);
  add_context_commands(d, platform);
  add_llm_commands(d, platform);
}

}  // namespace zelto
