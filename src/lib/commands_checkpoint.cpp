#include "checkpoint/autosave.hpp"
#include "lib/commands.hpp"

namespace zelto {

void add_checkpoint_commands(Dispatcher& d) {
  d.set_body("autosave_status", [](const Args&) -> Reply { return autosave_status(); });
}

}  // namespace zelto
