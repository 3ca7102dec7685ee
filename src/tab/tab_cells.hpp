// The edge tab's view of the shared cells: its place, the showing condition
// and the cells that other parts of the program write.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/work_area.hpp"

namespace zelto {

// True while a window in front covers its whole monitor; written by the
// full-screen watcher.
std::atomic<bool>& fullscreen_active();

// The attention level (0 none, 1 live, 2 low, 3 limit, 4 ready) that the
// sessions watcher publishes. Until it runs, there is no attention: 0.
int attention_level_now();

// True while a screen capture runs (the tab keeps out of the picture).
bool capture_running();

// The tab may be on screen: switched on, and neither a full-screen window in
// front nor a capture running.
bool tab_showing_condition();

// The tab's rectangle in physical pixels, and its y while it is dragged.
Rect tab_rect_now();
void set_tab_rect_y(std::int32_t y);

}  // namespace zelto
