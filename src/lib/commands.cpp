#include "lib/commands.hpp"

#include "sessions/catalogue.hpp"

namespace zelto {

void add_portable_commands(Dispatcher& d, const CommandPlatform& platform) {
  add_store_commands(d);
  // The program's one catalogue, until the program makes and owns it.
  add_session_commands(d, Catalogue::shared());
  add_context_commands(d, platform);
  add_checkpoint_commands(d);
  add_llm_commands(d, platform);
  add_target_commands(d);
  add_source_commands(d);
  add_desktop_entry_commands(d);
  add_activity_commands(d, platform.clipboard_images);
}

}  // namespace zelto
