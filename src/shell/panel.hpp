// The panel window's life: showing it (creating it on demand, with retries),
// hiding it, putting its webview to sleep, destroying it after 45 s hidden
// (later while a call of the page waits for its answer),
// placing it from the dock, and answering a second launch.
//
// The window system is reached through PanelHost, so that the logic runs the
// same against GTK and against the fakes of the tests.
#pragma once

#include <tl/expected.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dock/geometry.hpp"
#include "platform/work_area.hpp"
#include "util/json.hpp"

namespace zelto {

class PanelHost {
 public:
  virtual ~PanelHost() = default;

  // Main thread only.
  virtual bool window_exists() = 0;
  // Creates the hidden window with its webview loading the packaged page;
  // the shell's error text on failure.
  virtual tl::expected<void, std::string> create_window() = 0;
  virtual bool window_visible() = 0;
  // Shows, unminimizes and focuses the window.
  virtual void show_window() = 0;
  virtual void hide_window() = 0;
  virtual void destroy_window() = 0;
  // Hides the webview (and so throttles its page) while the panel is hidden.
  virtual void set_asleep(bool asleep) = 0;
  // Keeps the window on top and out of the taskbar, fixed in size, and gives
  // it this size and position in physical pixels.
  virtual void set_geometry(const Rect& rect, double scale) = 0;
  virtual std::optional<std::uint64_t> native_handle() = 0;
  virtual std::optional<WorkArea> work_area() = 0;
  // Whether a call of the page waits for its answer (an AI polish, a key
  // the keyring is asked for): the page that waits on it is not released.
  // The host tells the panel when the last one is answered
  // (`Panel::page_settled`).
  virtual bool page_waiting() = 0;
  // Whether a WebDriver session (the end-to-end harness's) drives the view.
  // WebKit may still hold work of the driver's on a hidden view, a
  // screenshot taken while the panel was hidden, and destroying the view
  // then crashes it: such a view is not released.
  virtual bool driven_by_automation() = 0;
  // Loads the packaged page again in the panel's view, whose page ended.
  virtual void reload_page() = 0;
  // Shows kPageFailedSentence in the panel's window in place of its page.
  virtual void show_page_failure() = 0;
  // Delivers a named event to the page; no payload when absent.
  virtual void emit(std::string_view event, const std::optional<Json>& payload) = 0;
  virtual void log(std::string_view line) = 0;

  // Any thread: runs `fn` on the main thread, later.
  virtual void post(std::function<void()> fn) = 0;
  // Main thread: runs `fn` on the main thread after `ms` milliseconds.
  virtual void after(unsigned ms, std::function<void()> fn) = 0;
};

inline constexpr unsigned kRetryDelayMs = 350;
inline constexpr std::uint32_t kMaxShowRetries = 5;
inline constexpr unsigned kIdleDestroyMs = 45000;
inline constexpr unsigned kSecondLaunchDelayMs = 60;
// A page whose web process ends this many times within kPageEndsWindow is
// not loaded again: the panel says so instead of starting it over and over.
inline constexpr std::size_t kPageEndsBeforeGivingUp = 3;
inline constexpr std::chrono::seconds kPageEndsWindow{60};
inline constexpr const char* kPageFailedSentence =
    "Zelto could not show its panel: its page stopped three times within a minute. "
    "Restart Zelto to get it back: choose “Quit Zelto” in its menu in the notification area, "
    "then start Zelto again.";

class Panel {
 public:
  explicit Panel(PanelHost& host) : host_(host) {}

  // Any thread: counts a new generation and posts a show request.
  void schedule_show(std::uint32_t attempt = 0);
  // Main thread: the posted show request.
  void show(std::uint32_t attempt);
  // Main thread: hides the panel, re-places the tab, arms the idle timer.
  void hide();
  // Main thread: the page's last waiting call was answered. A release the
  // idle timer put off for it is armed again, a whole idle time from now.
  void page_settled();
  // How long a hidden panel keeps its window and page (kIdleDestroyMs
  // unless the end-to-end harness asks for less).
  void set_idle_release_ms(unsigned ms) { idle_release_ms_ = ms; }
  // Main thread: the web process of the panel's page ended (it crashed, or
  // the system ended it) at `now`. The page is loaded again, with what the
  // back end keeps for it; after kPageEndsBeforeGivingUp ends within
  // kPageEndsWindow the panel shows a sentence instead.
  void page_ended(std::chrono::steady_clock::time_point now);
  // Main thread: hides a visible panel, else schedules a show.
  void toggle();
  // Sizes and places the window from the dock state.
  tl::expected<void, std::string> place();
  // Main thread: a second launch asked to see the panel.
  void on_second_instance();

  // Changes the dock, re-places panel and tab, emits "dock-changed".
  Json set_dock(std::string_view side, std::int64_t width);
  // Moves the dock to a side, keeping the width (the tray's menu).
  Json dock_to_side(std::string_view side);
  // Places the edge tab from the current work area.
  void place_tab_now();

 private:
  void give_up();
  void set_shown(bool shown);
  void destroy_idle(std::uint64_t generation);

  PanelHost& host_;
  std::atomic<std::uint64_t> generation_{0};
  unsigned idle_release_ms_ = kIdleDestroyMs;
  // The hide whose release waits for the page's calls to be answered.
  std::optional<std::uint64_t> release_put_off_;
  // When the page's web process ended, within the last kPageEndsWindow.
  std::deque<std::chrono::steady_clock::time_point> page_ends_;
};

}  // namespace zelto
