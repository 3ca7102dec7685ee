/*
 * Thin accessors over the shared state that the tab's threads read; tab_showing_condition combines
 * three of them.
 */
#include "tab/tab_cells.hpp"

#include "capture/capture.hpp"
#include "dock/shell_state.hpp"
#include "sessions/attention.hpp"

namespace zelto {

std::atomic<bool>& fullscreen_active() {
  // Allocated once and never destroyed, so detached threads can still reach it while statics are
  // torn down at exit.
  static std::atomic<bool>* cell = new std::atomic<bool>(false);
  return *cell;
}

int attention_level_now() { return attention_level().load(); }

bool capture_running() { return capturing().load(); }

bool tab_showing_condition() {
  return shell_state().tab_enabled.load() && !fullscreen_active().load() && !capture_running();
}

Rect tab_rect_now() {
  return shell_state().tab_rect.load();
}

void set_tab_rect_y(std::int32_t y) {
  // Only y changes; x, width and height stay as they were.
  shell_state().tab_rect.update([y](Rect& r) { r.y = y; });
}

}  // namespace zelto
