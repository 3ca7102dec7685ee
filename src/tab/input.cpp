/*
 * TabInput turns the tab thread's pointer events into drags, clicks and hover changes. press
 * records where the cursor and the tab started. motion moves the shared tab rectangle and the
 * window once the threshold is passed. release either saves the position or toggles the panel, and
 * hover lives in a shared cell that triggers a redraw on each change.
 */
#include "tab/input.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "dock/shell_state.hpp"
#include "store/store.hpp"
#include "tab/tab_cells.hpp"

namespace zelto {

void TabInput::press(std::int32_t cursor_y) {
  pressed_ = true;
  dragging_ = false;
  drag_start_y_ = cursor_y;
  drag_start_tab_y_ = tab_rect_now().y;
}

void TabInput::motion(std::int32_t cursor_y) {
  const ShellState& st = shell_state();
  if (pressed_) {
    const std::int64_t dy = std::int64_t{cursor_y} - drag_start_y_;
    // Once passed, the threshold stays passed until release; at scale 2 the cursor must move more
    // than 10 pixels.
    if (!dragging_ && static_cast<double>(std::llabs(dy)) > 5.0 * st.ui_scale.load()) dragging_ = true;
    if (dragging_) {
      const std::int64_t top = st.work_area_top.load();
      // lowest never goes above top, so a tab taller than the work area stays at its top; with top
      // 0, bottom 1080 and height 100, y runs from 0 to 980.
      const std::int64_t lowest = std::max(top, std::int64_t{st.work_area_bottom.load()} - tab_rect_now().height);
      const auto y = static_cast<std::int32_t>(std::clamp(std::int64_t{drag_start_tab_y_} + dy, top, lowest));
      set_tab_rect_y(y);
      if (actions_.move_to) actions_.move_to(y);
    }
  }
  hover_on();
}

void TabInput::hover_on() {
  // exchange redraws only when hover turns on, not on every motion.
  if (!shell_state().tab_hover.exchange(true) && actions_.redraw) actions_.redraw();
}

void TabInput::enter() { hover_on(); }

void TabInput::leave() {
  shell_state().tab_hover.store(false);
  if (actions_.redraw) actions_.redraw();
}

void TabInput::release() {
  const bool was_dragging = std::exchange(dragging_, false);
  const bool was_pressed = std::exchange(pressed_, false);
  if (was_dragging) {
    const ShellState& st = shell_state();
    const std::int64_t top = st.work_area_top.load();
    std::int64_t travel = std::int64_t{st.work_area_bottom.load()} - top - tab_rect_now().height;
    // A travel below 2 becomes 1, which keeps the division positive; in the example above, y 490
    // over a travel of 980 saves 0.5.
    if (travel < 2) travel = 1;
    const double fraction =
        std::clamp(static_cast<double>(tab_rect_now().y - top) / static_cast<double>(travel), 0.0, 1.0);
    if (actions_.save_fraction) actions_.save_fraction(fraction);
  } else if (was_pressed) {
    if (actions_.toggle_panel) actions_.toggle_panel();
  }
}

void TabInput::capture_lost() {
  pressed_ = false;
  dragging_ = false;
}

void save_tab_fraction(double fraction) {
  Json doc = Json::object();
  doc["y"] = fraction;
  (void)write_atomic(data_dir() / "tab.json", doc.dump());
}

}  // namespace zelto
