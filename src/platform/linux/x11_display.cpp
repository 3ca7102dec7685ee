/*
 * Keeps a mutex-guarded set of the displays this code opened, and one process-wide Xlib error
 * handler that silences errors on those and passes the others on to any handler installed before
 * it. open_display installs the handler once, then registers each new connection. DisplayCloser
 * takes a connection out of the set before closing it. window_property and active_window read
 * window properties on such a connection.
 */
#include "platform/linux/x11_display.hpp"

#include <X11/Xatom.h>

#include <cstdlib>
#include <mutex>
#include <set>

namespace zelto::x11 {

namespace {

std::mutex& ours_mutex() {
  static std::mutex m;
  return m;
}
std::set<Display*>& ours() {
  static std::set<Display*> s;
  return s;
}
XErrorHandler previous_handler = nullptr;

// Errors on our own connections are expected (windows come and go between
// two requests) and each request's result already says it failed. Errors on
// other connections go to whoever handled them before.
int on_error(Display* d, XErrorEvent* e) {
  {
    std::lock_guard lock(ours_mutex());
    if (ours().count(d)) return 0;
  }
  return previous_handler ? previous_handler(d, e) : 0;
}

}  // namespace

void DisplayCloser::operator()(Display* d) const {
  {
    std::lock_guard lock(ours_mutex());
    // Erased first, while the pointer still names a live connection.
    ours().erase(d);
  }
  XCloseDisplay(d);
}

DisplayPtr open_display() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  static std::once_flag installed;
  // Installed once for all threads and before the first connection, so errors on that connection
  // are already caught; the replaced handler is kept for other connections.
  std::call_once(installed, [] { previous_handler = XSetErrorHandler(on_error); });
  Display* d = XOpenDisplay(name);
  if (!d) return nullptr;
  {
    std::lock_guard lock(ours_mutex());
    ours().insert(d);
  }
  return DisplayPtr(d);
}

std::optional<std::string> window_property(Display* d, Window w, Atom property, Atom type,
                                           long max_bytes) {
  Atom actual_type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // The length is asked for in 32-bit units, rounded up: 4 bytes gives 1, 5 gives 2.
  const long longs = (max_bytes + 3) / 4;
  if (XGetWindowProperty(d, w, property, 0, longs, False, type, &actual_type, &format, &items,
                         &after, &data) != Success)
    return std::nullopt;
  std::optional<std::string> out;
  if (data && actual_type != None && (type == AnyPropertyType || actual_type == type)) {
    if (format == 8) {
      out = std::string(reinterpret_cast<const char*>(data), items);
    } else if (format == 32) {
      // Xlib hands 32-bit items back as longs.
      out = std::string(reinterpret_cast<const char*>(data), items * sizeof(long));
    }
  }
  if (data) XFree(data);
  return out;
}

std::optional<Window> active_window(Display* d) {
  const Atom net_active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  auto bytes = window_property(d, DefaultRootWindow(d), net_active, XA_WINDOW, 4);
  // A 32-bit item arrives as a long, so at least sizeof(long) bytes are needed.
  if (!bytes || bytes->size() < sizeof(long)) return std::nullopt;
  long id = 0;
  bytes->copy(reinterpret_cast<char*>(&id), sizeof(long));
  if (id == 0) return std::nullopt;
  return static_cast<Window>(id);
}

}  // namespace zelto::x11
