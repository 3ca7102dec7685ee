/*
 * Every two seconds a detached thread, on a connection opened by start_fullscreen_watch, asks
 * foreground_is_fullscreen whether the active window covers its monitor. It publishes the answer
 * in fullscreen_active and tells the edge tab to redraw when the answer changes.
 * foreground_is_fullscreen drops the desktop, docks and the tab itself, builds the window's outer
 * rectangle including its frame, and hands it with the RandR monitor list to nearest_monitor and
 * covers_monitor. While nothing is full screen, each pass also raises a viewable panel and then
 * the tab.
 */
#include "tab/fullscreen.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <optional>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "dock/shell_state.hpp"
#include "tab/fullscreen_rule.hpp"
#include "tab/tab_cells.hpp"
#include "platform/linux/x11_display.hpp"

namespace zelto {

namespace {

// The time between passes; the first check comes one period after the thread starts, since watch
// sleeps before it looks.
constexpr auto kPeriod = std::chrono::seconds(2);

// A 32-bit-format property as longs; empty when absent or on any error.
std::vector<long> long_property(Display* dpy, Window w, const char* name, Atom type) {
  std::vector<long> out;
  const auto bytes = x11::window_property(dpy, w, XInternAtom(dpy, name, False), type, 64 * 4);
  if (bytes) {
    // Bytes past the last whole long are dropped: 20 bytes on a build with 8-byte longs give two
    // longs.
    out.resize(bytes->size() / sizeof(long));
    bytes->copy(reinterpret_cast<char*>(out.data()), out.size() * sizeof(long));
  }
  return out;
}

// True for a window typed as desktop or dock in _NET_WM_WINDOW_TYPE, or whose class is
// ZeltoEdgeTab, the tab's own; a window without class hints is not excluded.
bool excluded(Display* dpy, Window w) {
  const Atom desktop = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
  const Atom dock = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DOCK", False);
  for (long t : long_property(dpy, w, "_NET_WM_WINDOW_TYPE", XA_ATOM))
    if (static_cast<Atom>(t) == desktop || static_cast<Atom>(t) == dock) return true;
  XClassHint cls{};
  bool ours = false;
  if (XGetClassHint(dpy, w, &cls)) {
    ours = cls.res_class && std::strcmp(cls.res_class, "ZeltoEdgeTab") == 0;
    // XGetClassHint hands back strings that must be freed with XFree, each only when it was set.
    if (cls.res_name) XFree(cls.res_name);
    if (cls.res_class) XFree(cls.res_class);
  }
  return ours;
}

// The window's outer rectangle on the root: its own area in root
// coordinates, grown by the frame the window manager draws around it.
std::optional<Rect> outer_rect(Display* dpy, Window w) {
  Window root = 0, child = 0;
  int x = 0, y = 0, rx = 0, ry = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(dpy, w, &root, &x, &y, &width, &height, &border, &depth)) return std::nullopt;
  // A window gone meanwhile fails these requests.
  if (!XTranslateCoordinates(dpy, w, root, 0, 0, &rx, &ry, &child)) return std::nullopt;
  // Sums are taken in 64 bits so a large width cannot overflow; e.g. rx 100, ry 50, 800 × 600 with
  // frame extents 2, 2, 30, 2 give left 98, top 20, right 902, bottom 652.
  std::int64_t left = rx, top = ry, right = std::int64_t{rx} + width, bottom = std::int64_t{ry} + height;
  const auto frame = long_property(dpy, w, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  // The extents come as left, right, top, bottom; anything but exactly four values means no frame
  // is added.
  if (frame.size() == 4) {
    left -= frame[0];
    right += frame[1];
    top -= frame[2];
    bottom += frame[3];
  }
  // Values outside the 32-bit range are clamped rather than wrapped; the example becomes Rect{98,
  // 20, 804, 632}.
  auto i32 = [](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); };
  return Rect{i32(left), i32(top), i32(right - left), i32(bottom - top)};
}

std::vector<Rect> monitors(Display* dpy) {
  std::vector<Rect> out;
  const Window root = DefaultRootWindow(dpy);
  int event_base = 0, error_base = 0;
  if (XRRQueryExtension(dpy, &event_base, &error_base)) {
    int n = 0;
    // True asks for the active monitors only; the list is freed once it is copied.
    if (XRRMonitorInfo* info = XRRGetMonitors(dpy, root, True, &n)) {
      for (int i = 0; i < n; ++i) out.push_back(Rect{info[i].x, info[i].y, info[i].width, info[i].height});
      XRRFreeMonitors(info);
    }
  }
  // Without RandR the screen is the one monitor.
  if (out.empty()) {
    const int s = DefaultScreen(dpy);
    out.push_back(Rect{0, 0, DisplayWidth(dpy, s), DisplayHeight(dpy, s)});
  }
  return out;
}

// A zero handle, a failed request or any state but IsViewable (unmapped, or mapped under an
// unmapped parent) reads as not viewable.
bool viewable(Display* dpy, std::uint64_t w) {
  if (!w) return false;
  XWindowAttributes attrs{};
  return XGetWindowAttributes(dpy, static_cast<Window>(w), &attrs) && attrs.map_state == IsViewable;
}

void watch(Display* dpy, const std::function<void()>& raise_panel) {
  for (;;) {
    std::this_thread::sleep_for(kPeriod);
    // The panel is passed as the window to ignore only while it is viewable, so a hidden panel
    // that is still the active window is judged like any other window.
    const std::uint64_t panel = shell_state().panel_hwnd.load();
    const bool panel_visible = viewable(dpy, panel);
    const bool fs = foreground_is_fullscreen(dpy, panel_visible ? panel : 0);
    // exchange both publishes the new answer and returns the old one, so the tab is redrawn only
    // on a change, not on every pass.
    if (fullscreen_active().exchange(fs) != fs) notify_tab(kTabRedraw);
    // While a window is full screen, neither the panel nor the tab is raised above it.
    if (fs) continue;
    if (panel_visible && raise_panel) raise_panel();
    notify_tab(kTabRaise);
  }
}

}  // namespace

bool foreground_is_fullscreen(Display* dpy, std::uint64_t ignore) {
  const auto active = x11::active_window(dpy);
  if (!active) return false;
  const Window w = *active;
  if (ignore && w == ignore) return false;
  if (excluded(dpy, w)) return false;
  const auto rect = outer_rect(dpy, w);
  if (!rect) return false;
  const auto monitor = nearest_monitor(*rect, monitors(dpy));
  return monitor && covers_monitor(*rect, *monitor);
}

void start_fullscreen_watch(std::function<void()> raise_panel) {
  static std::atomic<bool> started{false};
  // exchange lets only the first caller, on any thread, open a connection and start the thread; a
  // failed open still counts as started.
  if (started.exchange(true)) return;
  // Opened here, on the caller's thread, and then the watcher's alone.
  Display* dpy = x11::open_display().release();
  if (!dpy) return;
  // raise_panel is moved into the thread, which is detached and whose loop has no exit.
  std::thread([dpy, raise = std::move(raise_panel)] { watch(dpy, raise); }).detach();
}

}  // namespace zelto
