/*
 * Keeps the dock's side and panel width in the process-wide shell cells: it reports them as JSON,
 * sets them from a request, and restores them from the saved settings at start-up.
 */
#include "dock/dock.hpp"

#include <algorithm>

#include "dock/shell_state.hpp"
#include "store/settings.hpp"

namespace zelto {

// A 64-bit width from a request is brought into the panel's range before it is narrowed to 32
// bits, so a huge value cannot wrap around.
std::int32_t clamp_panel_width(std::int64_t width) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(width, kMinPanelWidth, kMaxPanelWidth));
}

Json dock_state_json() {
  Json out = Json::object();
  out["side"] = shell_state().dock_left.load() ? "left" : "right";
  out["width"] = shell_state().panel_width.load();
  return out;
}

void apply_dock(std::string_view side, std::int64_t width) {
  shell_state().dock_left.exchange(side == "left");
  shell_state().panel_width.exchange(clamp_panel_width(width));
}

// A negative stored width falls back to the default; any other width is clamped again.
std::int32_t dock_width_for_side_change() {
  const std::int32_t width = shell_state().panel_width.load();
  return width >= 0 ? clamp_panel_width(width) : kDefaultPanelWidth;
}

void restore_dock() {
  const DockSettings dock = current_settings()->dock;
  shell_state().dock_left.exchange(dock.left);
  if (dock.width) shell_state().panel_width.exchange(*dock.width);
}

}  // namespace zelto
