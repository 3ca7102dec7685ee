// The primary monitor's work area (the screen without docked bars) in
// physical pixels, with its scale factor (effective DPI / 96).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace zelto {

// A rectangle in physical pixels.
struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const Rect&) const = default;
};

struct WorkArea : Rect {
  double scale = 1.0;
  bool operator==(const WorkArea&) const = default;
};

class WorkAreaSource {
 public:
  virtual ~WorkAreaSource() = default;
  // The desktop's answer, or nothing when no monitor is found. Main thread
  // only.
  virtual std::optional<WorkArea> primary() = 0;
};

// GDK's monitors with the X server's Xft.dpi (src/platform/linux).
std::shared_ptr<WorkAreaSource> gdk_work_area();

}  // namespace zelto
