// The primary monitor's work area (the screen without docked bars) in
// physical pixels, with its scale factor (effective DPI / 96).
#pragma once

#include <cstdint>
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

// The desktop's answer, or nothing when no monitor is found. Main thread only.
std::optional<WorkArea> primary_work_area();

}  // namespace zelto
