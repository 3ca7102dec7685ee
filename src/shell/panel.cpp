/*
 * Runs the panel window's life through PanelHost: show creates the window on demand and retries on
 * a timer, hide arms an idle timer that destroys it, and placement comes from the shared dock
 * state. generation_ ties these together: each schedule_show and each hide bumps it, and a
 * destroy_idle timer acts only if the generation it captured is still current, so any later show
 * or hide cancels an older release. set_shown keeps shell_state's panel_shown flag and the edge
 * tab in step.
 */
#include "shell/panel.hpp"

#include "dock/dock.hpp"
#include "dock/place_tab.hpp"
#include "dock/shell_state.hpp"

namespace zelto {

void Panel::schedule_show(std::uint32_t attempt) {
  // Bumping before the post makes any pending idle release stale.
  generation_.fetch_add(1);
  host_.post([this, attempt] { show(attempt); });
}

void Panel::set_shown(bool shown) {
  // Exactly one tab notification per real change.
  if (shell_state().panel_shown.exchange(shown) != shown) notify_tab(kTabRedraw);
}

void Panel::give_up() {
  set_shown(false);
  place_tab_now();
}

void Panel::show(std::uint32_t attempt) {
  if (!host_.window_exists()) {
    auto created = host_.create_window();
    if (!created) {
      host_.log("opening the panel failed (try " + std::to_string(attempt + 1) + "): " + created.error());
      if (attempt < kMaxShowRetries) {
        // With kMaxShowRetries at 5, attempts 0 to 5 make six tries 350 ms apart; the sixth
        // failure logs "try 6" and gives up.
        host_.after(kRetryDelayMs, [this, attempt] { schedule_show(attempt + 1); });
      } else {
        give_up();
      }
      return;
    }
  }
  host_.set_asleep(false);
  if (auto handle = host_.native_handle()) shell_state().panel_hwnd.store(*handle);
  (void)place();
  host_.show_window();
  // Window managers may move a window as they map it: place it again.
  (void)place();
  set_shown(true);
  host_.emit("panel-shown", std::nullopt);
}

void Panel::hide() {
  if (host_.window_exists()) {
    host_.hide_window();
    host_.set_asleep(true);
  }
  set_shown(false);
  place_tab_now();
  host_.emit("panel-hidden", std::nullopt);
  // `gen` is the value after the increment, what load() returns until the next show or hide.
  const std::uint64_t gen = generation_.fetch_add(1) + 1;
  host_.after(idle_release_ms_, [this, gen] { destroy_idle(gen); });
}

void Panel::destroy_idle(std::uint64_t gen) {
  // Only the timer of the latest hide, with nothing shown since, destroys.
  if (generation_.load() != gen) return;
  if (!host_.window_exists() || host_.window_visible()) return;
  // A page that waits for an answer (a polish the user closed the panel
  // on) stays until it has it, and an idle time after.
  if (host_.page_waiting()) {
    host_.log("the hidden panel is kept: a call of the page waits for its answer");
    // Remembered so that page_settled can arm the release again once the page's calls are
    // answered.
    release_put_off_ = gen;
    return;
  }
  if (host_.driven_by_automation()) {
    host_.log("the hidden panel is kept: a test driver is attached");
    return;
  }
  host_.destroy_window();
}

void Panel::page_settled() {
  // Acts only if no show or hide happened since the release was put off.
  if (!release_put_off_ || *release_put_off_ != generation_.load()) return;
  const std::uint64_t gen = *release_put_off_;
  release_put_off_.reset();
  host_.after(idle_release_ms_, [this, gen] { destroy_idle(gen); });
}

void Panel::page_ended(std::chrono::steady_clock::time_point now) {
  while (!page_ends_.empty() && now - page_ends_.front() >= kPageEndsWindow) page_ends_.pop_front();
  page_ends_.push_back(now);
  if (page_ends_.size() >= kPageEndsBeforeGivingUp) {
    host_.log("the panel's page ended again: it is not loaded any more, the panel says why");
    host_.show_page_failure();
    return;
  }
  host_.log("the panel's page ended (its web process stopped): loading it again");
  host_.reload_page();
}

void Panel::toggle() {
  if (host_.window_exists() && host_.window_visible()) {
    hide();
  } else {
    schedule_show(0);
  }
}

tl::expected<void, std::string> Panel::place() {
  if (!host_.window_exists()) return tl::make_unexpected(std::string("The panel window is missing."));
  const auto wa = host_.work_area();
  if (!wa) return tl::make_unexpected(std::string("No screen found."));
  const ShellState& st = shell_state();
  // The rectangle follows from the work area, the dock side and the panel width held in
  // shell_state.
  host_.set_geometry(panel_rect(*wa, st.dock_left.load(), st.panel_width.load()), wa->scale);
  return {};
}

void Panel::on_second_instance() {
  // Waits kSecondLaunchDelayMs before the usual show request.
  host_.after(kSecondLaunchDelayMs, [this] { schedule_show(0); });
}

void Panel::place_tab_now() { place_tab(host_.work_area()); }

Json Panel::set_dock(std::string_view side, std::int64_t width) {
  apply_dock(side, width);
  (void)place();  // without a window the new place applies at the next show
  place_tab_now();
  Json state = dock_state_json();
  host_.emit("dock-changed", state);
  return state;
}

Json Panel::dock_to_side(std::string_view side) { return set_dock(side, dock_width_for_side_change()); }

}  // namespace zelto
