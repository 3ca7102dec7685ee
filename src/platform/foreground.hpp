// The foreground-window probe: which program's window is in front, and its
// title. One connection to the display per probe object; use it from one
// thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto {

// A top-level window of the desktop (an X window id here).
using WindowHandle = std::uint64_t;

struct ForegroundApp {
  // The file name of the window's program ("code", "firefox-esr"), as the
  // system gives it; empty when it cannot be found.
  std::string exe;
  // The window's title, at most `kTitleUnits` UTF-16 units, invalid UTF-8
  // replaced by U+FFFD.
  std::string title;
  WindowHandle window = 0;
};

// Titles are cut to this many UTF-16 units.
inline constexpr std::size_t kTitleUnits = 511;

class ForegroundProbe {
 public:
  virtual ~ForegroundProbe() = default;
  // The window in front, or nothing when no window is in front. Never fails.
  virtual std::optional<ForegroundApp> foreground() = 0;
  // A window's class names (the instance name, then the class name, such as
  // "jetbrains-idea" and "jetbrains-idea"); empty when it has none.
  virtual std::vector<std::string> window_classes(WindowHandle window) = 0;
};

// A probe on the desktop's display, or null when there is none (no X
// display, or it cannot be opened).
std::unique_ptr<ForegroundProbe> open_foreground_probe();

// The window in front, through a probe of its own; nothing when no window is
// in front or there is no display.
std::optional<ForegroundApp> foreground_app();

// Lossy UTF-8 of `bytes`, cut to at most `units` UTF-16 units without
// splitting a character.
std::string cut_utf16_units(std::string_view bytes, std::size_t units);

// The last component of a path, split at "/" or "\".
std::string_view path_file_name(std::string_view path);

}  // namespace zelto
