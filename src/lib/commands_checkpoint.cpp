/*
 * Registers autosave_status, answering with the status of a log held by reference.
 */
#include "checkpoint/autosave.hpp"
#include "lib/commands.hpp"

namespace zelto {

void add_checkpoint_commands(Dispatcher& d, const AutosaveLog& log) {
  d.set_body("autosave_status", [&log](const Args&) -> Reply { return log.status(); });
}

}  // namespace zelto
