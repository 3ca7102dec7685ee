// autostart_enabled, set_autostart, create_desktop_shortcut and
// desktop_shortcut_exists: the program's two desktop entries.
#include "lib/commands.hpp"
#include "platform/desktop_entry.hpp"
#include "platform/program_path.hpp"
#include "store/paths.hpp"

namespace zelto {

void add_desktop_entry_commands(Dispatcher& d) {
  d.set_body("autostart_enabled", [](const Args&) -> Reply { return autostart_query(); });
  d.set_body("set_autostart", [](const Args& a) -> Reply {
    const bool enabled = a.boolean("enabled");
    const auto program = own_program_path();
    if (!program) return fail(program.error());
    auto changed = enabled ? write_autostart(*program) : remove_autostart();
    if (!changed) return fail(changed.error());
    // The answer is the entry as it now stands, read back.
    return autostart_query();
  });
  d.set_body("create_desktop_shortcut", [](const Args&) -> Reply {
    const auto program = own_program_path();
    if (!program) return fail(program.error());
    auto path = create_desktop_shortcut(*program);
    if (!path) return fail(path.error());
    return path_text(*path);
  });
  d.set_body("desktop_shortcut_exists", [](const Args&) -> Reply { return desktop_shortcut_exists(); });
}

}  // namespace zelto
