// Screenshots: the screen copied into the screenshot folder as PNG, and the
// writer that clipboard pictures share.
#pragma once

#include <tl/expected.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "capture/shot.hpp"
#include "platform/display.hpp"

namespace zelto {

// Set while a capture runs; the edge tab keeps out of the picture meanwhile.
std::atomic<bool>& capturing();

// The panel as a capture finds it before it takes it out of the picture.
struct PanelSeen {
  bool visible = false;  // the panel window exists and shows
  bool focused = false;  // and holds the keyboard focus
};

// What a capture asks of the program's own panel and edge tab. The panel
// program answers on its main thread; empty hooks (zelto-host, tests): there
// is no panel to move out of the picture.
struct CaptureHooks {
  std::function<PanelSeen()> panel_seen;
  std::function<void()> hide_panel;  // only its visibility changes
  // Shows it again; with the keyboard focus when `focus` (it had the focus
  // before the capture), else leaving the focus where it is.
  std::function<void(bool focus)> show_panel;
  std::function<void(int code)> notify_tab;
};

// Captures, through `display`, the whole desktop for scope "all" (exactly),
// else the monitor nearest the mouse pointer, into shot-<ms>.png. The panel,
// when it shows, is hidden for the capture and shown again whatever the
// outcome, getting the keyboard focus back when it had it. Never on the main
// thread.
tl::expected<Shot, std::string> grab_screen(std::string_view scope, DisplayAccess& display,
                                            const CaptureHooks& hooks);

// Writes RGBA pixels to <prefix>-<ms>.png in the screenshot folder, through
// a temporary sibling, and returns its Shot.
tl::expected<Shot, std::string> save_shot_png(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                              std::uint32_t height, std::string_view prefix,
                                              std::string_view source);

}  // namespace zelto
