// The desktop facilities the program uses, gathered in one bundle that the
// program builds once at its start and hands to what needs them: the panel
// program with the desktop's own implementations, zelto-host with what a
// program without a window has, tests with fakes.
#pragma once

#include <memory>

#include "platform/chosen_files.hpp"
#include "platform/clipboard.hpp"
#include "platform/clipboard_image.hpp"
#include "platform/clipboard_watch.hpp"
#include "platform/credential_store.hpp"
#include "platform/desktop_entry.hpp"
#include "platform/display.hpp"
#include "platform/file_manager.hpp"
#include "platform/process.hpp"
#include "platform/work_area.hpp"

namespace zelto {

struct Platform {
  // Always present.
  std::shared_ptr<CredentialStore> keys;     // the provider keys' store
  std::shared_ptr<ProcessRunner> processes;  // programs started and run
  std::shared_ptr<DisplayAccess> display;    // the window in front, key presses, screen copies
  std::shared_ptr<DesktopEntries> entries;   // autostart and the desktop shortcut

  // Absent where the program has no window; each user says what absence means.
  std::shared_ptr<const ChosenFiles> chosen;          // none: no file was chosen
  std::shared_ptr<ClipboardImages> clipboard_images;  // none: no picture is ever found
  std::shared_ptr<Clipboard> clipboard;               // the clipboard's text
  std::shared_ptr<ClipboardWatch> clipboard_watch;    // the clipboard as the recorder sees it
  std::shared_ptr<FileManager> files;                 // showing files and folders
  std::shared_ptr<WorkAreaSource> work_area;          // the primary monitor's work area
};

// What every build has: no keyring (every key call reports it unreachable),
// the POSIX process runner, this build's display and the user's desktop
// entries; nothing of a window.
Platform portable_platform();

// The desktop's own facilities (src/platform/linux, desktop build only): the
// Secret Service, GTK's clipboard and work area, the file manager on D-Bus.
// `chosen` is the record the panel's file chooser fills. Main thread, after
// GTK has started (the clipboard watch connects to the clipboard there).
Platform desktop_platform(std::shared_ptr<const ChosenFiles> chosen);

}  // namespace zelto
