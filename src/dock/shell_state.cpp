#include "dock/shell_state.hpp"

namespace zelto {

ShellState& shell_state() {
  // Never destroyed: detached threads may still read it while the process ends.
  static ShellState* state = new ShellState;
  return *state;
}

namespace {
std::atomic<TabPoster> g_tab_poster{nullptr};
}

void notify_tab(int code) {
  if (shell_state().tab_hwnd.load() == 0) return;
  if (TabPoster post = g_tab_poster.load()) post(code);
}

void set_tab_poster(TabPoster poster) { g_tab_poster.store(poster); }

}  // namespace zelto
