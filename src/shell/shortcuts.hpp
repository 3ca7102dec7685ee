// The notification-area menu, the global hot keys' actions and the pending
// hand-off items that the page collects with take_pending.
//
// The desktop (menu, key grabs, panel, capture) is reached through
// ShortcutHost, so the logic runs the same against GTK and X11 and against
// the fakes of the tests.
#pragma once

#include <tl/expected.hpp>

#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace zelto {

class Dispatcher;

struct HotkeyRow {
  std::string_view action;
  std::string_view keys;  // the accelerator text shown to the user
};

// Ctrl+Alt+Z opens the hand-off, Ctrl+Alt+S takes a screenshot, Ctrl+Alt+Space
// shows or hides the panel; in this order.
inline constexpr std::array<HotkeyRow, 3> kDefaultHotkeys = {{
    {"zelto", "Ctrl+Alt+Z"},
    {"screenshot", "Ctrl+Alt+S"},
    {"toggle", "Ctrl+Alt+Space"},
}};

struct TrayEntry {
  std::string_view id;  // empty for the separator
  std::string_view label;
};

// The notification-area menu, top to bottom. "Open Zelto" comes first: it is
// also what activating the icon itself does.
inline constexpr std::array<TrayEntry, 6> kTrayMenu = {{
    {"show", "Open Zelto"},
    {"right", "Button on the right"},
    {"left", "Button on the left"},
    {"shot", "Capture screenshot  (Ctrl+Alt+S)"},
    {"", ""},
    {"quit", "Quit Zelto"},
}};

struct ShortcutHost {
  std::function<void()> show_panel;                        // any thread
  std::function<void()> toggle_panel;                      // main thread
  std::function<void(std::string_view side)> dock_to_side;  // main thread
  std::function<void()> quit;
  // Takes a screenshot of the whole screen and returns the saved shot's
  // JSON record, or the failure. Runs on a thread of its own.
  std::function<tl::expected<Json, std::string>()> capture_screen;
  // Tells the page that take_pending has something for it; any thread.
  std::function<void()> emit_pending;
  // Runs a task on a new detached thread (tests run it at once).
  std::function<void(std::function<void()>)> run_detached;
};

class Shortcuts {
 public:
  explicit Shortcuts(ShortcutHost host) : host_(std::move(host)) {}

  // A hot key that could not be registered; shell_info reports it.
  void record_hotkey_failure(std::string_view keys);

  // "zelto", "screenshot" or "toggle"; any other id does nothing.
  void run_shortcut_action(std::string_view action);
  // The action of a menu entry by its id; an unknown id is ignored.
  void on_tray_menu(std::string_view id);

  // {action, shots}, emptying both: the action (or null) first, then the
  // screenshots in the order their captures finished.
  Json take_pending();
  // {data, exe, hotkeys: [{action, keys, ok}]}.
  Json shell_info(const std::string& data_dir, const std::string& exe) const;

 private:
  void capture_pending();

  ShortcutHost host_;
  // One lock each; no code holds two of them.
  mutable std::mutex failures_lock_;
  std::vector<std::string> hotkey_failures_;
  std::mutex action_lock_;
  std::optional<std::string> pending_action_;
  std::mutex shots_lock_;
  std::vector<Json> pending_shots_;
};

// take_pending and shell_info on the dispatcher.
void add_shortcut_commands(Dispatcher& d, Shortcuts& shortcuts);

}  // namespace zelto
