/*
 * Registers every portable command body on one dispatcher by calling each subsystem's adder,
 * handing each the services it uses.
 */
#include "lib/commands.hpp"


namespace zelto {

void add_portable_commands(Dispatcher& d, Services& services) {
  add_store_commands(d);
  add_session_commands(d, services.catalogue);
  add_context_commands(d, services.platform);
  add_checkpoint_commands(d, services.autosave);
  add_llm_commands(d, services.platform, services.hosts);
  add_target_commands(d, services.platform);
  add_source_commands(d);
  add_desktop_entry_commands(d, services.platform);
  add_activity_commands(d, services);
}

}  // namespace zelto
