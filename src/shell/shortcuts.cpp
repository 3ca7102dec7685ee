/*
 * Turns hot-key actions and tray-menu ids into host calls, and collects what the page later takes.
 * The collected state is a pending action, screenshot records and hot-key failures, each under its
 * own mutex, and no host call is made while a lock is held. Every host callback is checked before
 * use, so a host without one simply skips that step. Screenshots are captured off the calling
 * thread and announced through emit_pending, and take_pending empties both queues.
 */
#include "shell/shortcuts.hpp"

#include <algorithm>
#include <thread>

#include "lib/command.hpp"
#include "platform/program_path.hpp"
#include "store/paths.hpp"

namespace zelto {

void Shortcuts::record_hotkey_failure(std::string_view keys) {
  std::lock_guard lock(failures_lock_);
  // Failures are appended as given; a repeated key text is stored twice.
  hotkey_failures_.emplace_back(keys);
}

void Shortcuts::run_shortcut_action(std::string_view action) {
  if (action == "zelto") {
    {
      std::lock_guard lock(action_lock_);
      // Only "zelto" is ever stored here; a second press before take_pending leaves the same
      // value.
      pending_action_ = "zelto";
    }
    if (host_.show_panel) host_.show_panel();
    if (host_.emit_pending) host_.emit_pending();
  } else if (action == "screenshot") {
    // The capture runs detached so run_shortcut_action returns without waiting for it. The task
    // captures this, so the Shortcuts object must outlive the capture.
    auto task = [this] { capture_pending(); };
    if (host_.run_detached) {
      host_.run_detached(std::move(task));
    } else {
      std::thread(std::move(task)).detach();
    }
  } else if (action == "toggle") {
    if (host_.toggle_panel) host_.toggle_panel();
  }
}

void Shortcuts::capture_pending() {
  if (!host_.capture_screen) return;
  auto shot = host_.capture_screen();
  // A capture that fails is dropped without a word.
  if (!shot) return;
  {
    std::lock_guard lock(shots_lock_);
    pending_shots_.push_back(std::move(*shot));
  }
  // The page is told only after the shot is queued and the lock released.
  if (host_.emit_pending) host_.emit_pending();
}

void Shortcuts::on_tray_menu(std::string_view id) {
  if (id == "show") {
    if (host_.show_panel) host_.show_panel();
  } else if (id == "right" || id == "left") {
    // The menu id itself ("right" or "left") is passed as the side.
    if (host_.dock_to_side) host_.dock_to_side(id);
  } else if (id == "shot") {
    run_shortcut_action("screenshot");
  } else if (id == "quit") {
    if (host_.quit) host_.quit();
  }
}

Json Shortcuts::take_pending() {
  std::optional<std::string> action;
  {
    std::lock_guard lock(action_lock_);
    // exchange leaves nullopt behind, so a second call returns a null action.
    action = std::exchange(pending_action_, std::nullopt);
  }
  std::vector<Json> shots;
  {
    std::lock_guard lock(shots_lock_);
    // The swap empties the queue under the lock, and the JSON is built after the lock is released.
    shots.swap(pending_shots_);
  }
  Json out = Json::object();
  out["action"] = value_or_null(action);
  out["shots"] = Json::array();
  for (auto& s : shots) out["shots"].push_back(std::move(s));
  return out;
}

Json Shortcuts::shell_info(const std::string& data_dir, const std::string& exe) const {
  std::vector<std::string> failed;
  {
    std::lock_guard lock(failures_lock_);
    failed = hotkey_failures_;
  }
  Json out = Json::object();
  out["data"] = data_dir;
  out["exe"] = exe;
  out["hotkeys"] = Json::array();
  for (const HotkeyRow& row : kDefaultHotkeys) {
    Json h = Json::object();
    h["action"] = row.action;
    h["keys"] = row.keys;
    // A row is ok unless its key text was recorded as a failure: a recorded "Ctrl+Alt+S" marks the
    // screenshot row false.
    h["ok"] = std::find(failed.begin(), failed.end(), row.keys) == failed.end();
    out["hotkeys"].push_back(std::move(h));
  }
  return out;
}

void add_shortcut_commands(Dispatcher& d, Shortcuts& shortcuts) {
  d.set_body("take_pending", [&shortcuts](const Args&) -> Reply { return shortcuts.take_pending(); });
  d.set_body("shell_info", [&shortcuts](const Args&) -> Reply {
    const auto exe = own_program_path();
    // When the program's own path is unknown, exe is an empty string.
    return shortcuts.shell_info(path_text(data_dir()), exe ? path_text(*exe) : std::string());
  });
}

}  // namespace zelto
