/*
 * An Xlib error handler that separates the program's own connections, kept in eight slots, from
 * all others. Errors on an own connection bump a per-thread counter. Errors on any other
 * connection go on to the handler that was installed before.
 */
#include "tab/x_errors.hpp"

#include <array>
#include <atomic>

namespace zelto {

namespace {

std::array<std::atomic<Display*>, 8> g_own{};
XErrorHandler g_previous = nullptr;
thread_local unsigned long t_errors = 0;

bool is_own(Display* d) {
  for (const auto& slot : g_own)
    if (slot.load() == d) return true;
  return false;
}

int on_x_error(Display* d, XErrorEvent* e) {
  if (d && is_own(d)) {
    // Returning 0 swallows the error; the count is thread_local, so each thread reads only the
    // errors raised during its own calls.
    ++t_errors;
    return 0;
  }
  return g_previous ? g_previous(d, e) : 0;
}

}  // namespace

void install_x_error_filter() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  g_previous = XSetErrorHandler(on_x_error);
}

Display* open_own_display() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return nullptr;
  for (auto& slot : g_own) {
    Display* empty = nullptr;
    // The first empty slot is claimed atomically, so two threads opening at the same moment never
    // share a slot.
    if (slot.compare_exchange_strong(empty, d)) return d;
  }
  // No room to tell its errors apart: better no connection than a fatal one.
  XCloseDisplay(d);
  return nullptr;
}

unsigned long x_errors_on_this_thread() { return t_errors; }

}  // namespace zelto
