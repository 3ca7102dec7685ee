// The shell's own command bodies, registered on the dispatcher after the
// portable ones.
#pragma once

#include <functional>

#include "lib/command.hpp"
#include "shell/panel.hpp"

namespace zelto {

// open_folder, clipboard_read_text, clipboard_write_text, dock_set,
// dock_state, panel_hide, panel_show, tab_refresh and quit_app. `quit` asks
// the main loop to end the program with exit code 0.
void add_shell_commands(Dispatcher& d, Panel& panel, std::function<void()> quit);

}  // namespace zelto
