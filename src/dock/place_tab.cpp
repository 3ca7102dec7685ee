#include "dock/place_tab.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dock/geometry.hpp"
#include "dock/shell_state.hpp"
#include "store/store.hpp"

namespace zelto {

namespace {

// tab.json when it is a small regular file; a pipe or anything large reads
// as nothing, without waiting.
std::string read_tab_json() {
  constexpr std::size_t kMax = 4096;
  const int fd = ::open((data_dir() / "tab.json").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 && static_cast<std::size_t>(st.st_size) <= kMax) {
    text.resize(kMax + 1);
    const ssize_t n = ::read(fd, text.data(), text.size());
    text.resize(n > 0 && static_cast<std::size_t>(n) <= kMax ? static_cast<std::size_t>(n) : 0);
  }
  ::close(fd);
  return text;
}

}  // namespace

void place_tab(const std::optional<WorkArea>& work_area) {
  ShellState& st = shell_state();
  if (auto on = store_pointer("/edgeTab"); on && on->is_boolean() && !on->get<bool>()) {
    st.tab_enabled.store(false);
    notify_tab(kTabSwitchedOff);
    return;
  }
  if (!work_area) return;
  const WorkArea& wa = *work_area;
  const bool left = st.dock_left.load();
  const Rect r = tab_rect(wa, left, tab_fraction(read_tab_json()));

  // Published cell by cell, the switch last, then the tab thread is told, so
  // the drawing that follows sees the whole new place.
  st.tab_x.store(r.x);
  st.tab_y.store(r.y);
  st.tab_w.store(r.width);
  st.tab_h.store(r.height);
  st.work_area_top.store(wa.y);
  st.work_area_bottom.store(static_cast<std::int32_t>(std::int64_t{wa.y} + wa.height));
  st.tab_on_left.store(left);
  st.ui_scale.store(static_cast<float>(wa.scale));
  st.tab_enabled.store(true);
  notify_tab(kTabPlaced);
}

}  // namespace zelto
