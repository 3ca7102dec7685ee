#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/work_area.hpp"

namespace zelto {

namespace {

// The Xft.dpi resource of the X server (what `xrdb` sets), or 0.
double xft_dpi(GdkDisplay* display) {
  if (!GDK_IS_X11_DISPLAY(display)) return 0;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const char* resources = XResourceManagerString(x);
  if (!resources) return 0;
  XrmInitialize();
  XrmDatabase db = XrmGetStringDatabase(resources);
  if (!db) return 0;
  double dpi = 0;
  char* type = nullptr;
  XrmValue value{};
  if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr && type && std::strcmp(type, "String") == 0) {
    dpi = std::strtod(value.addr, nullptr);
  }
  XrmDestroyDatabase(db);
  return dpi > 0 ? dpi : 0;
}

std::optional<WorkArea> primary_work_area() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor_at_point(display, 0, 0);
  if (!monitor) return std::nullopt;

  // GDK gives the work area in its own units; one unit is `factor` physical
  // pixels.
  GdkRectangle r{};
  gdk_monitor_get_workarea(monitor, &r);
  const int factor = std::max(1, gdk_monitor_get_scale_factor(monitor));

  WorkArea wa;
  wa.x = r.x * factor;
  wa.y = r.y * factor;
  wa.width = r.width * factor;
  wa.height = r.height * factor;
  // The effective DPI is Xft.dpi when the X server has it; otherwise GDK's
  // own scale and font resolution (96 when nothing is set). Xlib reads the
  // resources once, as the display opens, so they are parsed once too.
  static const double resource_dpi = xft_dpi(display);
  if (resource_dpi > 0) {
    wa.scale = resource_dpi / 96.0;
  } else {
    double resolution = gdk_screen_get_resolution(gdk_display_get_default_screen(display));
    if (!(resolution > 0)) resolution = 96.0;
    wa.scale = factor * resolution / 96.0;
  }
  return wa;
}

class GdkWorkArea final : public WorkAreaSource {
 public:
  std::optional<WorkArea> primary() override { return primary_work_area(); }
};

}  // namespace

std::shared_ptr<WorkAreaSource> gdk_work_area() {
  static const std::shared_ptr<WorkAreaSource> source = std::make_shared<GdkWorkArea>();
  return source;
}

}  // namespace zelto
