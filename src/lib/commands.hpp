// The bodies of the commands that need no desktop. Each subsystem's file adds
// its own; the desktop program adds the shell's bodies on top.
#pragma once

#include "lib/command.hpp"

namespace zelto {

// Every portable body below.
void add_portable_commands(Dispatcher& d);

void add_store_commands(Dispatcher& d);     // store_load, store_save, data_paths, path_exists
void add_session_commands(Dispatcher& d);   // the session catalogue
void add_context_commands(Dispatcher& d);   // hand-off writing, snapshot, chat files
void add_llm_commands(Dispatcher& d);       // AI providers and their keys
void add_desktop_entry_commands(Dispatcher& d);  // autostart and the desktop shortcut

}  // namespace zelto
