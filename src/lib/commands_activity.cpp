#include <cerrno>
#include <system_error>

#include "activity/history.hpp"
#include "capture/capture.hpp"
#include "capture/png.hpp"
#include "lib/commands.hpp"
#include "store/paths.hpp"
#include "util/os_error.hpp"
#include "util/time.hpp"

namespace zelto {

namespace {

constexpr std::uint64_t kDefaultRecent = 300;

}  // namespace

void add_activity_commands(Dispatcher& d, Services& services) {
  ActivityHistory& history = services.activity;
  d.set_body("activity_recent", [&history](const Args& a) -> Reply {
    const Json* limit = a.raw().is_object() ? member(a.raw(), "limit") : nullptr;
    const std::uint64_t n = (!limit || limit->is_null()) ? kDefaultRecent : a.u64("limit");
    return write_items_json(history.recent(static_cast<std::size_t>(n)));
  });
  d.set_body("activity_config", [&history](const Args& a) -> Reply {
    WatchConfig c;
    c.window = a.boolean("window");
    c.clipboard = a.boolean("clipboard");
    c.exclude = a.texts("exclude");
    history.set_watch_config(std::move(c));
    return Json(nullptr);
  });
  d.set_body("activity_clear", [&history](const Args&) -> Reply {
    history.clear();
    return Json(nullptr);
  });
  d.set_body("activity_note", [&history](const Args& a) -> Reply {
    const std::string kind = a.text("kind");
    const std::string title = a.text("title");
    const std::string text = a.text("text");
    history.push(note_item(kind, title, text, now_ms()));
    return Json(nullptr);
  });
  // A worker command: the capture waits for the panel to go and must never
  // run on the main thread, which hides and shows it.
  d.set_body("capture_screen", [&services](const Args& a) -> Reply {
    auto shot = grab_screen(a.text("scope"), *services.platform.display, services.capture);
    if (!shot) return fail(shot.error());
    return write_shot_json(*shot);
  });
  const std::shared_ptr<ClipboardImages> clipboard = services.platform.clipboard_images;
  // Busy and empty clipboards both return null; only the saving can fail.
  d.set_body("clipboard_image_save", [clipboard](const Args&) -> Reply {
    if (!clipboard) return Json(nullptr);
    auto picture = clipboard->read();
    if (!picture) return Json(nullptr);
    RgbaImage image;
    if (!picture->png.empty()) {
      auto decoded = decode_png_rgba(std::span<const std::uint8_t>(picture->png));
      if (!decoded) return Json(nullptr);
      image = std::move(*decoded);
    } else {
      image.width = picture->width;
      image.height = picture->height;
      image.pixels = std::move(picture->rgba);
    }
    auto shot = save_shot_png(image.pixels, image.width, image.height, "clip", "clipboard");
    if (!shot) return fail(shot.error());
    return write_shot_json(*shot);
  });
  d.set_body("clipboard_copy_image", [clipboard](const Args& a) -> Reply {
    const auto path = checked_shot_path(a.path("path"));
    if (!path) return fail("Only Zelto's own screenshots can be copied.");
    auto image = decode_png_rgba(*path);
    if (!image) return fail(image.error());
    // Offered again as a PNG of our own making, so that what the clipboard
    // serves is exactly the decoded picture.
    std::vector<std::uint8_t> png;
    auto encoded = encode_png_rgba(image->pixels, image->width, image->height,
                                   [&png](const std::uint8_t* data, std::size_t n) {
                                     png.insert(png.end(), data, data + n);
                                     return 0;
                                   });
    if (!encoded) return fail(encoded.error());
    if (!clipboard) return fail("The clipboard is not available.");
    auto written = clipboard->write_png(std::move(png));
    if (!written) return fail(written.error());
    return Json(nullptr);
  });
  // Only a PNG of the screenshot folder, and the resolved file itself, so
  // that no other file of the data folder can be named.
  d.set_body("shot_delete", [](const Args& a) -> Reply {
    const auto path = checked_shot_path(a.path("path"));
    if (!path) return fail("Only Zelto's own screenshots can be deleted.");
    std::error_code ec;
    if (!std::filesystem::remove(*path, ec) || ec) {
      return fail(errno_text(ec ? ec.value() : ENOENT));
    }
    return Json(nullptr);
  });
}

}  // namespace zelto
