#include "lib/commands.hpp"

namespace zelto {

// Bodies of sessions_list, session_load, sessions_search, usage_limits, attention_state and sources_info; commands without a body
// answer that they are not available in this build.
void add_session_commands(Dispatcher&) {}

}  // namespace zelto
