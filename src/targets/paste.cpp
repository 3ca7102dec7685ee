/*
 * Waits for a window of one of the requested programs to come to the front, then sends the paste
 * keys into it. The four-argument auto_paste takes its clock, foreground probe and key sender as
 * interfaces and polls in a loop. The DisplayAccess overload gets the probe and key sender from
 * the display, adds a steady clock and hands off to it. names_program decides each match: first by
 * the exe file name, then through the program and class lists of the paste_programs table.
 */
#include "targets/paste.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "targets/paste_programs.hpp"
#include "util/text.hpp"

namespace zelto {

namespace {

class SteadyClock : public PasteClock {
 public:
  // Milliseconds of the steady clock since its own epoch, so only differences between two readings
  // mean anything.
  std::uint64_t now_ms() override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
  void sleep_ms(std::uint64_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

}  // namespace

std::string paste_name(std::string_view name) { return to_lower(lossy_utf8(name)); }

bool names_program(std::string_view wanted, std::string_view exe,
                   const std::vector<std::string>& classes) {
  if (wanted.empty()) return false;
  const std::string program = paste_name(exe);
  if (program == wanted) return true;
  // The table is keyed by the name the page sends, so a wanted name missing from it can match only
  // by the exact lower-cased exe name.
  const PasteProgram* row = paste_program(wanted);
  if (!row) return false;
  if (std::find(row->programs.begin(), row->programs.end(), program) != row->programs.end()) return true;
  // Each class name is lower-cased before the lookup, so "Google-chrome" becomes "google-chrome",
  // which the chrome.exe row lists.
  return std::any_of(classes.begin(), classes.end(), [&](const std::string& c) {
    const std::string name = paste_name(c);
    return std::find(row->classes.begin(), row->classes.end(), name) != row->classes.end();
  });
}

bool auto_paste(const PasteRequest& request, ForegroundProbe& probe, KeySender& keys,
                PasteClock& clock) {
  std::vector<std::string> wanted;
  for (const auto& p : request.processes) {
    std::string name = paste_name(p);
    // An empty name would match any window whose program cannot be found.
    if (!name.empty()) wanted.push_back(std::move(name));
  }
  // Requests are capped: a timeout of 90000 ms waits at most 60000 ms.
  const std::uint64_t limit = std::min(request.timeout_ms, kPasteLongestWaitMs);
  const std::uint64_t delay = std::min(request.delay_ms, kPasteLongestDelayMs);
  const std::uint64_t start = clock.now_ms();
  for (;;) {
    // Checked before every probe, so a zero limit returns false without looking once.
    if (clock.now_ms() - start >= limit) return false;
    if (auto app = probe.foreground()) {
      std::vector<std::string> classes;
      bool classes_read = false;
      // The exe check runs first for every wanted name. The window classes are read at most once
      // per poll, and only after an exe check has failed. They are then matched with an empty exe,
      // which can never equal a non-empty wanted name.
      const bool match = std::any_of(wanted.begin(), wanted.end(), [&](const std::string& w) {
        if (names_program(w, app->exe, {})) return true;
        if (!classes_read) {
          classes = probe.window_classes(app->window);
          classes_read = true;
        }
        return names_program(w, "", classes);
      });
      if (match) {
        clock.sleep_ms(delay);
        // The user may have switched windows during the delay: press only
        // into the window that matched.
        const auto again = probe.foreground();
        // If the window changed or paste_into fails, the loop keeps polling until the limit.
        if (again && again->window == app->window && keys.paste_into(app->window, request.enter))
          return true;
      }
    }
    // Runs after every pass that did not paste, including one whose delay already ran.
    clock.sleep_ms(kPastePollMs);
  }
}

bool auto_paste(const PasteRequest& request, DisplayAccess& display) {
  // Returns before any probe is opened when the capped timeout is zero.
  if (std::min(request.timeout_ms, kPasteLongestWaitMs) == 0) return false;
  auto probe = display.foreground_probe();
  if (!probe) return false;
  auto keys = display.key_sender();
  if (!keys) return false;
  SteadyClock clock;
  return auto_paste(request, *probe, *keys, clock);
}

}  // namespace zelto
