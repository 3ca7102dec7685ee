/*
 * Registers the shell's command bodies on the dispatcher. The file-manager and clipboard-read
 * commands are async bodies: they keep the ReplyFn and call it from the platform's completion
 * callback. The other commands answer at once with null, a failure, or the panel's or dock's own
 * reply. Bodies copy platform.files and platform.clipboard but hold the panel by reference, so the
 * panel must outlive the dispatcher's bodies.
 */
#include "shell/shell_commands.hpp"

#include <sys/stat.h>

#include "dock/dock.hpp"

namespace zelto {

void add_shell_commands(Dispatcher& d, Panel& panel, std::function<void()> quit,
                        const Platform& platform) {
  // A file is shown selected in its folder, a folder is opened; nothing is
  // ever opened or run by its own type.
  d.set_async_body("open_folder", [files = platform.files](const Args& a, ReplyFn reply) {
    const std::string path = a.path("path");
    struct stat st {};
    // An empty path, or one that stat cannot read, fails at once without reaching the file
    // manager.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return reply(fail("That folder no longer exists."));
    // The file manager's result becomes null on success, or a failure carrying its own message.
    FileManager::Done done = [reply](tl::expected<void, std::string> shown) {
      reply(shown ? Reply(Json(nullptr)) : fail(shown.error()));
    };
    // Only a directory is opened; any other kind of file is shown selected in its folder.
    if (S_ISDIR(st.st_mode)) {
      files->open_folder(path, std::move(done));
    } else {
      files->show_file(path, std::move(done));
    }
  });
  d.set_async_body("clipboard_read_text", [clipboard = platform.clipboard](const Args&, ReplyFn reply) {
    clipboard->read_text([reply](std::optional<std::string> text) { reply(value_or_null(text)); });
  });
  d.set_body("clipboard_write_text", [clipboard = platform.clipboard](const Args& a) -> Reply {
    const std::string text = a.text("text");
    if (!clipboard->write_text(text))
      return fail(
          "Unknown error while interacting with the clipboard: Could not place the specified text to the clipboard");
    return Json(nullptr);
  });
  d.set_body("dock_set", [&panel](const Args& a) -> Reply {
    const std::string side = a.text("side");
    // An unsigned 32-bit width: anything else is refused before the dock
    // changes.
    const std::uint32_t width = a.u32("width");
    // The validated unsigned width is widened to a signed 64-bit value for set_dock.
    return panel.set_dock(side, static_cast<std::int64_t>(width));
  });
  d.set_body("dock_state", [](const Args&) -> Reply { return dock_state_json(); });
  d.set_body("panel_hide", [&panel](const Args&) -> Reply {
    panel.hide();
    return Json(nullptr);
  });
  d.set_body("panel_show", [&panel](const Args&) -> Reply {
    panel.schedule_show(0);
    return Json(nullptr);
  });
  d.set_body("tab_refresh", [&panel](const Args&) -> Reply {
    panel.place_tab_now();
    return Json(nullptr);
  });
  // The quit function is moved into the body, so the caller's copy is consumed.
  d.set_body("quit_app", [quit = std::move(quit)](const Args&) -> Reply {
    quit();
    return Json(nullptr);
  });
}

}  // namespace zelto
