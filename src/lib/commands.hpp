// The bodies of the commands that need no desktop. Each subsystem's file adds
// its own; the desktop program adds the shell's bodies on top.
#pragma once

#include <memory>

#include "lib/command.hpp"
#include "llm/llm.hpp"
#include "platform/chosen_files.hpp"
#include "platform/clipboard_image.hpp"
#include "platform/credential_store.hpp"
#include "platform/process.hpp"

namespace zelto {

class Catalogue;

// What the portable commands take from the program around them. The panel
// program gives its keyring and its file chooser's record; zelto-host has no
// chooser, and may point the hosted AI providers at a test server.
struct CommandPlatform {
  // The provider keys' store; none: every key call reports the keyring as
  // unreachable.
  std::shared_ptr<CredentialStore> keys;
  ProviderHosts hosts;
  // Files the user chose for the page in this run; none: no file was chosen.
  std::shared_ptr<const ChosenFiles> chosen;
  // What starts programs (git for the snapshot); none: the POSIX runner.
  std::shared_ptr<ProcessRunner> processes;
  // Pictures on the clipboard; none: no picture is ever found there.
  std::shared_ptr<ClipboardImages> clipboard_images;
};

// Every portable body below.
void add_portable_commands(Dispatcher& d, const CommandPlatform& platform = {});

void add_store_commands(Dispatcher& d);     // store_load, store_save, data_paths, path_exists
// The session catalogue's commands over the given catalogue.
void add_session_commands(Dispatcher& d, Catalogue& catalogue);
void add_context_commands(Dispatcher& d, const CommandPlatform& platform);  // hand-off, snapshot, chat files
void add_checkpoint_commands(Dispatcher& d);  // the automatic hand-off's status
void add_llm_commands(Dispatcher& d, const CommandPlatform& platform);  // AI providers and their keys
void add_target_commands(Dispatcher& d);    // target detection, launching, automatic paste
void add_source_commands(Dispatcher& d);    // sources_info
void add_desktop_entry_commands(Dispatcher& d);  // autostart and the desktop shortcut
void add_activity_commands(Dispatcher& d, std::shared_ptr<ClipboardImages> clipboard);  // activity, screenshots

}  // namespace zelto
