// autostart_enabled, set_autostart, create_desktop_shortcut and
// desktop_shortcut_exists: the program's two desktop entries.
#include "lib/commands.hpp"
#include "store/paths.hpp"

namespace zelto {

void add_desktop_entry_commands(Dispatcher& d, const Platform& platform) {
  const std::shared_ptr<DesktopEntries> entries = platform.entries;
  d.set_body("autostart_enabled", [entries](const Args&) -> Reply { return entries->autostart_enabled(); });
  d.set_body("set_autostart", [entries](const Args& a) -> Reply {
    const bool enabled = a.boolean("enabled");
    auto changed = entries->set_autostart(enabled);
    if (!changed) return fail(changed.error());
    // Returns the entry as it now stands, read back.
    return entries->autostart_enabled();
  });
  d.set_body("create_desktop_shortcut", [entries](const Args&) -> Reply {
    auto path = entries->create_shortcut();
    if (!path) return fail(path.error());
    return path_text(*path);
  });
  d.set_body("desktop_shortcut_exists", [entries](const Args&) -> Reply { return entries->shortcut_exists(); });
}

}  // namespace zelto
