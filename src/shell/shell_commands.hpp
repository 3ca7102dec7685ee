// The shell's own command bodies, registered on the dispatcher after the
// portable ones.
#pragma once

#include <functional>
#include <memory>

#include "lib/command.hpp"
#include "platform/platform.hpp"
#include "shell/panel.hpp"

namespace zelto {

// open_folder, clipboard_read_text, clipboard_write_text, dock_set,
// dock_state, panel_hide, panel_show, tab_refresh and quit_app. `quit` asks
// the main loop to end the program with exit code 0. The commands that wait
// on the desktop (the clipboard's owner, the file manager) answer when it
// has answered. The platform's clipboard and file manager must be present.
void add_shell_commands(Dispatcher& d, Panel& panel, std::function<void()> quit,
                        const Platform& platform);

}  // namespace zelto
