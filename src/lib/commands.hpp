// The bodies of the commands that need no desktop. Each subsystem's file adds
// its own; the desktop program adds the shell's bodies on top.
#pragma once

#include <memory>

#include "lib/command.hpp"
#include "lib/services.hpp"

namespace zelto {

class Catalogue;

// Every portable body below, over the program's services. The bodies keep
// references into `services`, which must outlive the dispatcher.
void add_portable_commands(Dispatcher& d, Services& services);

void add_store_commands(Dispatcher& d);     // store_load, store_save, data_paths, path_exists
// The session catalogue's commands over the given catalogue.
void add_session_commands(Dispatcher& d, Catalogue& catalogue);
void add_context_commands(Dispatcher& d, const Platform& platform);  // hand-off, snapshot, chat files
void add_checkpoint_commands(Dispatcher& d, const AutosaveLog& log);  // the automatic hand-off's status
void add_llm_commands(Dispatcher& d, const Platform& platform, const ProviderHosts& hosts);  // AI providers and their keys
void add_target_commands(Dispatcher& d, const Platform& platform);  // target detection, launching, automatic paste
void add_source_commands(Dispatcher& d);    // sources_info
void add_desktop_entry_commands(Dispatcher& d, const Platform& platform);  // autostart and the desktop shortcut
// activity, screenshots and clipboard pictures
void add_activity_commands(Dispatcher& d, Services& services);

}  // namespace zelto
