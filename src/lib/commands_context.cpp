#include "lib/commands.hpp"

namespace zelto {

// Bodies of autosave_status, project_snapshot, handoff_write, targets_detect, the launch commands, auto_paste and read_chat_file; commands without a body
// answer that they are not available in this build.
void add_context_commands(Dispatcher&) {}

}  // namespace zelto
