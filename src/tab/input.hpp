// The edge tab's pointer handling: a press and release that moves no more
// than 5 × the scale factor is a click, which shows or hides the panel; a
// longer vertical move drags the tab along the edge, within the work area,
// and its release saves the position as a fraction of the tab's travel.
#pragma once

#include <cstdint>
#include <functional>

namespace zelto {

struct TabInputActions {
  std::function<void(std::int32_t y)> move_to;  // the window to this y, same x
  std::function<void()> redraw;                  // draws the tab when it may be shown
  std::function<void()> toggle_panel;
  std::function<void(double fraction)> save_fraction;
};

// Runs on the tab thread; reads and writes the tab's shared cells.
class TabInput {
 public:
  explicit TabInput(TabInputActions actions) : actions_(std::move(actions)) {}

  void press(std::int32_t cursor_y);
  void motion(std::int32_t cursor_y);
  void release();
  // The pointer entered the tab (hover on) or left it (hover off).
  void enter();
  void leave();
  // Another client took the pointer: the press or drag ends, nothing saved.
  void capture_lost();

  bool pressed() const { return pressed_; }
  bool dragging() const { return dragging_; }

 private:
  void hover_on();

  TabInputActions actions_;
  bool pressed_ = false;
  bool dragging_ = false;
  std::int32_t drag_start_y_ = 0;
  std::int32_t drag_start_tab_y_ = 0;
};

// tab.json in the data folder: {"y": fraction}, written through a temporary
// sibling. A failure is silent.
void save_tab_fraction(double fraction);

}  // namespace zelto
