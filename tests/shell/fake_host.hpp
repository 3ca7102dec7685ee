// The window system as the panel sees it, for the shell's tests.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shell/page_calls.hpp"
#include "shell/panel.hpp"

namespace zelto::testing {

// The window system as the panel sees it, with time under the test's
// control: timers fire only when the test advances the clock.
class FakeHost : public PanelHost {
 public:
  bool exists = false;
  bool visible = false;
  bool asleep = false;
  int creations = 0;
  int destroyed = 0;
  int failures_left = 0;  // creations that fail before one succeeds
  int waiting_calls = 0;  // the page's calls still unanswered
  bool driven = false;    // a WebDriver session is attached
  PageCalls* calls = nullptr;  // counts the page's calls, when set
  int reloads = 0;        // the page loaded again after its process ended
  bool page_failure_shown = false;
  std::optional<WorkArea> area = WorkArea{0, 0, 1920, 1040, 1.0};
  std::optional<Rect> geometry;
  std::vector<std::string> events;
  std::vector<Json> payloads;
  std::vector<std::string> log_lines;

  bool window_exists() override { return exists; }
  tl::expected<void, std::string> create_window() override {
    ++creations;
    if (failures_left > 0) {
      --failures_left;
      return tl::make_unexpected(std::string("no display"));
    }
    exists = true;
    visible = false;
    return {};
  }
  bool window_visible() override { return exists && visible; }
  bool page_waiting() override { return calls ? calls->waiting() : waiting_calls > 0; }
  bool driven_by_automation() override { return driven; }
  void show_window() override { visible = exists; }
  void hide_window() override { visible = false; }
  void destroy_window() override {
    exists = visible = false;
    ++destroyed;
  }
  void reload_page() override { ++reloads; }
  void show_page_failure() override { page_failure_shown = true; }
  void set_asleep(bool a) override { asleep = a; }
  void set_geometry(const Rect& r, double) override { geometry = r; }
  std::optional<std::uint64_t> native_handle() override { return exists ? std::optional<std::uint64_t>(42) : std::nullopt; }
  std::optional<WorkArea> work_area() override { return area; }
  void emit(std::string_view e, const std::optional<Json>& p) override {
    events.emplace_back(e);
    payloads.push_back(p.value_or(Json()));
  }
  void log(std::string_view line) override { log_lines.emplace_back(line); }
  void post(std::function<void()> fn) override { posted.push_back(std::move(fn)); }
  void after(unsigned ms, std::function<void()> fn) override { timers.emplace(now + ms, std::move(fn)); }

  // Runs what was posted to the main thread.
  void drain() {
    while (!posted.empty()) {
      auto fn = std::move(posted.front());
      posted.pop_front();
      fn();
    }
  }
  // Moves the clock on, firing timers (and what they post) in order.
  void advance(std::uint64_t ms) {
    const std::uint64_t end = now + ms;
    drain();
    while (!timers.empty() && timers.begin()->first <= end) {
      auto it = timers.begin();
      now = it->first;
      auto fn = std::move(it->second);
      timers.erase(it);
      fn();
      drain();
    }
    now = end;
  }

  std::uint64_t now = 0;
  std::deque<std::function<void()>> posted;
  std::multimap<std::uint64_t, std::function<void()>> timers;
};

}  // namespace zelto::testing
