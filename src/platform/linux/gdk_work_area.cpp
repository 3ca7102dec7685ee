#include <gdk/gdk.h>

#include "platform/work_area.hpp"

namespace zelto {

std::optional<WorkArea> primary_work_area() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor_at_point(display, 0, 0);
  if (!monitor) return std::nullopt;

  // GDK gives the work area in its own units; one unit is `factor` physical
  // pixels. The effective DPI comes from Xft.dpi (96 when it is not set).
  GdkRectangle r{};
  gdk_monitor_get_workarea(monitor, &r);
  const int factor = gdk_monitor_get_scale_factor(monitor) > 0 ? gdk_monitor_get_scale_factor(monitor) : 1;
  double dpi = gdk_screen_get_resolution(gdk_display_get_default_screen(display));
  if (!(dpi > 0)) dpi = 96.0;

  WorkArea wa;
  wa.x = r.x * factor;
  wa.y = r.y * factor;
  wa.width = r.width * factor;
  wa.height = r.height * factor;
  wa.scale = factor * dpi / 96.0;
  return wa;
}

}  // namespace zelto
