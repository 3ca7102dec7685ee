// The process-wide cells that the panel, the dock, the edge tab, the
// full-screen watcher and screen capture share. Each is one sequentially
// consistent atomic, or a value read and replaced whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/work_area.hpp"

namespace zelto {

// A value of several fields that readers on other threads always see whole:
// never some fields of one store and some of the next.
template <class T>
class SharedValue {
 public:
  explicit SharedValue(T v) : value_(v) {}
  T load() const {
    std::lock_guard<std::mutex> lock(mu_);
    return value_;
  }
  void store(const T& v) {
    std::lock_guard<std::mutex> lock(mu_);
    value_ = v;
  }
  // Changes some fields of the value as one step: `change` gets the value
  // by reference and no reader sees it half changed.
  template <class F>
  void update(F change) {
    std::lock_guard<std::mutex> lock(mu_);
    change(value_);
  }

 private:
  mutable std::mutex mu_;
  T value_;
};

struct ShellState {
  std::atomic<std::uint64_t> panel_hwnd{0};  // the panel's X window, set at each show
  std::atomic<bool> dock_left{false};
  std::atomic<std::int32_t> panel_width{440};
  std::atomic<bool> panel_shown{false};
  std::atomic<bool> tab_enabled{false};
  std::atomic<std::uint64_t> tab_hwnd{0};  // the tab's X window, once it exists
  SharedValue<Rect> tab_rect{Rect{0, 0, 20, 88}};  // the tab's place in physical pixels
  std::atomic<bool> tab_on_left{false};
  std::atomic<float> ui_scale{1.0f};
  std::atomic<std::int32_t> work_area_top{0};
  std::atomic<std::int32_t> work_area_bottom{1000};
  std::atomic<bool> tab_hover{false};
};

// The one instance of the process.
ShellState& shell_state();

// Edge-tab notification codes.
enum TabCode : int {
  kTabPlaced = 1,
  kTabSwitchedOff = 2,
  kTabRedraw = 3,
  kTabRaise = 4,
};

// Tells the edge-tab thread to redraw, hide or raise the tab. Does nothing
// while no tab window exists; never waits. Any thread.
void notify_tab(int code);

// The edge-tab thread installs its poster once its window exists (and may
// remove it with nullptr). The poster must be callable from any thread.
using TabPoster = void (*)(int code);
void set_tab_poster(TabPoster poster);

}  // namespace zelto
