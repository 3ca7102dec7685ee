#include "targets/paste.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "util/text.hpp"

namespace zelto {

namespace {

class SteadyClock : public PasteClock {
 public:
  std::uint64_t now_ms() override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
  void sleep_ms(std::uint64_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

bool names_one(std::string_view wanted, std::string_view candidate) {
  const std::string name = paste_name(candidate);
  if (name == wanted) return true;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("-_. ", start);
    if (end == std::string::npos) end = name.size();
    if (std::string_view(name).substr(start, end - start) == wanted) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string paste_name(std::string_view name) {
  std::string out = to_lower(lossy_utf8(name));
  if (out.ends_with(".exe")) out.resize(out.size() - 4);
  if (out.ends_with("64")) out.resize(out.size() - 2);
  return out;
}

bool names_program(std::string_view wanted, std::string_view exe,
                   const std::vector<std::string>& classes) {
  if (wanted.empty()) return false;
  if (names_one(wanted, exe)) return true;
  return std::any_of(classes.begin(), classes.end(),
                     [&](const std::string& c) { return names_one(wanted, c); });
}

bool auto_paste(const PasteRequest& request, ForegroundProbe& probe, KeySender& keys,
                PasteClock& clock) {
  std::vector<std::string> wanted;
  for (const auto& p : request.processes) {
    std::string name = paste_name(p);
    // An empty name would match any window whose program cannot be found.
    if (!name.empty()) wanted.push_back(std::move(name));
  }
  const std::uint64_t limit = std::min(request.timeout_ms, kPasteLongestWaitMs);
  const std::uint64_t delay = std::min(request.delay_ms, kPasteLongestDelayMs);
  const std::uint64_t start = clock.now_ms();
  for (;;) {
    if (clock.now_ms() - start >= limit) return false;
    if (auto app = probe.foreground()) {
      std::vector<std::string> classes;
      bool classes_read = false;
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
        if (again && again->window == app->window && keys.paste_into(app->window, request.enter))
          return true;
      }
    }
    clock.sleep_ms(kPastePollMs);
  }
}

bool auto_paste(const PasteRequest& request) {
  if (std::min(request.timeout_ms, kPasteLongestWaitMs) == 0) return false;
  auto probe = open_foreground_probe();
  if (!probe) return false;
  auto keys = open_key_sender();
  if (!keys) return false;
  SteadyClock clock;
  return auto_paste(request, *probe, *keys, clock);
}

}  // namespace zelto
