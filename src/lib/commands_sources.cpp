#include "lib/commands.hpp"
#include "sessions/sources_info.hpp"

namespace zelto {

// sources_info: which assistants' stores are present; it takes no arguments.
void add_source_commands(Dispatcher& d) {
  d.set_body("sources_info", [](const Args&) -> Reply { return sources_info_json(sources_info()); });
}

}  // namespace zelto
