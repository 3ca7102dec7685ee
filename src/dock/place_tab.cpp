#include "dock/place_tab.hpp"

#include <string>

#include "dock/geometry.hpp"
#include "dock/shell_state.hpp"
#include "store/settings.hpp"
#include "util/file.hpp"

namespace zelto {

namespace {

// tab.json when it is a small regular file; a pipe or anything large reads
// as nothing, without waiting.
std::string read_tab_json() {
  constexpr std::size_t kMax = 4096;
  auto file = open_regular_nonblocking((data_dir() / "tab.json").string());
  if (!file) return {};
  auto text = read_up_to(file->fd(), kMax, static_cast<std::size_t>(file->st().st_size));
  return text && text->size() <= kMax ? std::move(*text) : std::string();
}

}  // namespace

void place_tab(const std::optional<WorkArea>& work_area) {
  ShellState& st = shell_state();
  if (!current_settings()->edge_tab) {
    st.tab_enabled.store(false);
    notify_tab(kTabSwitchedOff);
    return;
  }
  if (!work_area) return;
  const WorkArea& wa = *work_area;
  const bool left = st.dock_left.load();
  const Rect r = tab_rect(wa, left, tab_fraction(read_tab_json()));

  // Published cell by cell (the rectangle as one value), the switch last,
  // then the tab thread is told, so the drawing that follows sees the whole
  // new place.
  st.tab_rect.store(r);
  st.work_area_top.store(wa.y);
  st.work_area_bottom.store(static_cast<std::int32_t>(std::int64_t{wa.y} + wa.height));
  st.tab_on_left.store(left);
  st.ui_scale.store(static_cast<float>(wa.scale));
  st.tab_enabled.store(true);
  notify_tab(kTabPlaced);
}

}  // namespace zelto
