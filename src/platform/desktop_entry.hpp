// Starting with the desktop session, and the shortcut on the desktop: two
// desktop entries that name the running program.
//
//   autostart: $XDG_CONFIG_HOME/autostart/com.zelto.app.desktop, which
//              starts the program with --background (no panel shown)
//   shortcut:  Zelto.desktop in the user's desktop folder, mode 0755
//
// Both are written whole through a temporary sibling; nothing else is
// written.
#pragma once

#include <tl/expected.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace zelto {

// One argument of an Exec line: the text between double quotes, with ", `,
// $ and \ escaped by a backslash and % doubled (the desktop-entry quoting
// rules). The key-file escapes of the line come on top (entry texts below).
std::string desktop_exec_arg(std::string_view arg);

// The whole text of the autostart entry and of the shortcut for a program.
std::string autostart_entry_text(const std::filesystem::path& program);
std::string shortcut_entry_text(const std::filesystem::path& program);

std::filesystem::path autostart_entry_path();

// True while the autostart entry is a regular file the session would start:
// a desktop entry that is not marked hidden or disabled.
bool autostart_query();

// Writes the autostart entry for the program, or removes it. The system's
// description on failure; removing an entry that is not there succeeds.
tl::expected<void, std::string> write_autostart(const std::filesystem::path& program);
tl::expected<void, std::string> remove_autostart();

// The user's desktop folder (XDG user directories) when it exists.
tl::expected<std::filesystem::path, std::string> desktop_dir();

// Creates or replaces Zelto.desktop in the desktop folder and returns its
// path; "Could not find the desktop folder." or "Could not create the
// desktop shortcut." on failure.
tl::expected<std::filesystem::path, std::string> create_desktop_shortcut(const std::filesystem::path& program);

// True when anything named Zelto.desktop is in the desktop folder.
bool desktop_shortcut_exists();

// The two entries as the program's commands reach them, for the running
// program: its own file is what the entries start.
class DesktopEntries {
 public:
  virtual ~DesktopEntries() = default;
  virtual bool autostart_enabled() = 0;
  // Writes or removes the autostart entry; the system's description of why
  // the program's own file or the entry could not be had on failure.
  virtual tl::expected<void, std::string> set_autostart(bool enabled) = 0;
  virtual tl::expected<std::filesystem::path, std::string> create_shortcut() = 0;
  virtual bool shortcut_exists() = 0;
};

// The user's entries, through the functions above.
std::shared_ptr<DesktopEntries> user_desktop_entries();

}  // namespace zelto
