// The notification-area icon with its menu, and the global hot keys.
#pragma once

#include "shell/shortcuts.hpp"

namespace zelto {

// Puts the program's icon where the desktop looks for it (our data folder's
// icon theme) and makes it the default icon of our windows.
void install_program_icon();

// The icon "zelto" with the menu of kTrayMenu; activating the icon opens the
// panel. A desktop without a notification area just shows no icon.
void create_tray(Shortcuts& shortcuts);

// Grabs the three hot keys on the root window, with and without NumLock and
// CapsLock; a key another program holds is recorded as failed, and so are
// all three when the session is Wayland (an X grab sees only X windows there).
// Key presses run their action on the main thread; releases and a held key's
// repeats do nothing.
void grab_hotkeys(Shortcuts& shortcuts);

}  // namespace zelto
