/*
 * Lists every command the page may call, each marked to run on the main thread or on a worker, and
 * answers lookups by exact name.
 */
#include "lib/command_table.hpp"

namespace zelto {

// A function-local static, so the table is built once on first use and the same vector is returned
// to every caller. Any command not listed here is refused by command_runs.
const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = {
      {"sessions_list", Runs::Worker},
      {"session_load", Runs::Worker},
      {"sessions_search", Runs::Worker},
      {"usage_limits", Runs::Worker},
      {"attention_state", Runs::Worker},
      {"sources_info", Runs::Main},
      {"autosave_status", Runs::Main},
      {"project_snapshot", Runs::Worker},
      {"handoff_write", Runs::Worker},
      {"targets_detect", Runs::Worker},
      {"launch_app", Runs::Main},
      {"launch_cli", Runs::Main},
      {"launch_custom", Runs::Main},
      {"auto_paste", Runs::Worker},
      {"read_chat_file", Runs::Worker},
      {"ai_complete", Runs::Worker},
      {"ai_models", Runs::Worker},
      {"ai_test", Runs::Worker},
      {"secret_set", Runs::Main},
      {"secret_has", Runs::Main},
      {"secret_delete", Runs::Main},
      {"store_load", Runs::Main},
      {"store_save", Runs::Main},
      {"data_paths", Runs::Main},
      {"open_folder", Runs::Main},
      {"path_exists", Runs::Main},
      {"clipboard_read_text", Runs::Main},
      {"clipboard_write_text", Runs::Main},
      {"dock_set", Runs::Main},
      {"dock_state", Runs::Main},
      {"panel_hide", Runs::Main},
      {"panel_show", Runs::Main},
      {"tab_refresh", Runs::Main},
      {"quit_app", Runs::Main},
      {"take_pending", Runs::Main},
      {"shell_info", Runs::Main},
      {"autostart_enabled", Runs::Main},
      {"set_autostart", Runs::Main},
      {"create_desktop_shortcut", Runs::Main},
      {"desktop_shortcut_exists", Runs::Main},
      {"capture_screen", Runs::Worker},
      {"clipboard_image_save", Runs::Worker},
      {"clipboard_copy_image", Runs::Worker},
      {"shot_delete", Runs::Main},
      {"activity_recent", Runs::Main},
      {"activity_config", Runs::Main},
      {"activity_clear", Runs::Main},
      {"activity_note", Runs::Main},
  };
  return table;
}

// A linear scan over the table. A name is matched exactly, and an unknown name gives nullopt
// rather than a default.
std::optional<Runs> command_runs(std::string_view name) {
  for (const auto& c : command_table()) {
    if (c.name == name) return c.runs;
  }
  return std::nullopt;
}

}  // namespace zelto
