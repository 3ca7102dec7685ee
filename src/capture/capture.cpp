/*
 * Saves RGBA pixels as a timestamped PNG in the screenshot folder and grabs the screen into one.
 * grab_screen hides the panel if it shows, raises the shared capturing flag and tells the tab,
 * waits, then grabs and saves through save_shot_png. Afterwards, whatever the outcome, it lowers
 * the flag, tells the tab again and restores the panel, in that order.
 */
#include "capture/capture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "capture/png.hpp"
#include "platform/screen_grab.hpp"
#include "store/store.hpp"
#include "util/fd.hpp"
#include "util/io.hpp"
#include "util/os_error.hpp"
#include "util/time.hpp"

namespace zelto {

namespace {

// The same code is sent when the capture starts and when it ends.
constexpr int kTabRedrawCode = 3;

}  // namespace

std::atomic<bool>& capturing() {
  // Allocated once and never freed, so the flag stays usable even while static objects are
  // destroyed at exit.
  static auto* cell = new std::atomic<bool>(false);
  return *cell;
}

tl::expected<Shot, std::string> save_shot_png(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                              std::uint32_t height, std::string_view prefix,
                                              std::string_view source) {
  const std::int64_t ts = now_ms();
  const fs::path dir = shots_dir();
  // For example, prefix "shot" and ts 5000 give "shot-5000.png".
  const std::string name = std::string(prefix) + "-" + std::to_string(ts) + ".png";
  // The folder is opened once, and the atomic write works relative to this descriptor.
  UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd) return tl::make_unexpected(errno_text(errno));
  std::string encode_error;
  // The callback returns an error number: 0 on success, or EIO when encoding failed, with the
  // encoder's message kept in encode_error.
  const int err = write_atomic_at(
      dir_fd.get(), name,
      [&](int fd) {
        auto done = encode_png_rgba(pixels, width, height,
                                    [fd](const std::uint8_t* data, std::size_t n) {
                                      return write_all(fd, reinterpret_cast<const char*>(data), n);
                                    });
        if (done) return 0;
        encode_error = done.error();
        return EIO;
      },
      0600);
  // The encoder's own message is preferred; otherwise the write's error number is turned into
  // text.
  if (err) return tl::make_unexpected(!encode_error.empty() ? encode_error : errno_text(err));
  Shot shot;
  shot.path = path_text(dir / name);
  shot.width = width;
  shot.height = height;
  shot.ts = ts;
  shot.source = std::string(source);
  return shot;
}

tl::expected<Shot, std::string> grab_screen(std::string_view scope, DisplayAccess& display,
                                            const CaptureHooks& h) {
  const PanelSeen seen = h.panel_seen ? h.panel_seen() : PanelSeen{};
  const bool was_visible = seen.visible;
  if (was_visible && h.hide_panel) h.hide_panel();
  // exchange returns the old value, so the tab is told only when this call is the one that raised
  // the flag.
  if (!capturing().exchange(true) && h.notify_tab) h.notify_tab(kTabRedrawCode);
  // Time for the window manager to take the panel (and the tab) away.
  std::this_thread::sleep_for(std::chrono::milliseconds(was_visible ? 250 : 80));

  // Starts as an error with empty text; each branch below replaces it.
  tl::expected<Shot, std::string> result = tl::make_unexpected(std::string());
  auto pixels = display.grab(scope == "all" ? GrabArea::Desktop : GrabArea::PointerMonitor);
  if (!pixels) {
    result = tl::make_unexpected(pixels.error());
  } else {
    result = save_shot_png(pixels->rgba, pixels->width, pixels->height, "shot", "screen");
  }

  // Reached on both branches, so the flag is lowered and the tab told even when the grab or the
  // save failed.
  if (capturing().exchange(false) && h.notify_tab) h.notify_tab(kTabRedrawCode);
  if (was_visible && h.show_panel) h.show_panel(seen.focused);
  return result;
}

}  // namespace zelto
