#include "lib/commands.hpp"

namespace zelto {

void add_portable_commands(Dispatcher& d) {
  add_store_commands(d);
  add_session_commands(d);
  add_context_commands(d);
  add_llm_commands(d);
  add_desktop_entry_commands(d);
}

}  // namespace zelto
