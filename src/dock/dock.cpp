#include "dock/dock.hpp"

#include <algorithm>

#include "dock/shell_state.hpp"
#include "store/store.hpp"

namespace zelto {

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

std::int32_t dock_width_for_side_change() {
  const Json state = dock_state_json();
  if (auto w = count_at(state, "width")) return clamp_panel_width(static_cast<std::int64_t>(*w));
  return kDefaultPanelWidth;
}

void restore_dock() {
  const auto dock = store_pointer("/dock");
  const bool left = dock && dock->is_object() && text_at(*dock, "side") == std::optional<std::string>("left");
  shell_state().dock_left.exchange(left);
  if (dock && dock->is_object()) {
    if (auto w = count_at(*dock, "width"))
      shell_state().panel_width.exchange(
          clamp_panel_width(static_cast<std::int64_t>(std::min<std::uint64_t>(*w, kMaxPanelWidth))));
  }
}

}  // namespace zelto
