// Automatic paste: wait until a window of one of the target's programs is in
// front, then press Ctrl+V (and Return) into it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display.hpp"
#include "platform/foreground.hpp"
#include "platform/keys.hpp"

namespace zelto {

struct PasteRequest {
  std::vector<std::string> processes;  // program names such as "code.exe" or "idea64.exe"
  std::uint64_t timeout_ms = 0;        // at most 60 s counts
  std::uint64_t delay_ms = 0;          // at most 10 s counts
  bool enter = false;
};

inline constexpr std::uint64_t kPasteLongestWaitMs = 60000;
inline constexpr std::uint64_t kPasteLongestDelayMs = 10000;
inline constexpr std::uint64_t kPastePollMs = 250;

// Time as automatic paste sees it; tests drive it by hand.
class PasteClock {
 public:
  virtual ~PasteClock() = default;
  virtual std::uint64_t now_ms() = 0;  // monotonic
  virtual void sleep_ms(std::uint64_t ms) = 0;
};

// A program name as it is compared: lower-cased ("Code.EXE" -> "code.exe").
std::string paste_name(std::string_view name);

// Whether a wanted name (already through paste_name) names the window's
// program, exactly: it equals the program's file name (letter case aside),
// or the table of paste_programs.hpp maps it to that program's file name or
// to one of the window's class names. An empty name names nothing.
bool names_program(std::string_view wanted, std::string_view exe,
                   const std::vector<std::string>& classes);

// Waits for a listed program's window to come in front (looking every
// 250 ms), waits the delay, looks again and presses the keys only when the
// same window is still in front; otherwise goes on waiting. Answers whether
// the keys were pressed before the time ran out.
bool auto_paste(const PasteRequest& request, ForegroundProbe& probe, KeySender& keys,
                PasteClock& clock);

// auto_paste on `display`; false at once when it has no window in front to
// probe or cannot press keys.
bool auto_paste(const PasteRequest& request, DisplayAccess& display);

}  // namespace zelto
