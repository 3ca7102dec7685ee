// A private connection to the X display for the probes and the key sender.
// Errors on these connections (a window that went away while we asked about
// it) are swallowed instead of ending the process; the call that caused one
// just returns nothing.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <string>

namespace zelto::x11 {

struct DisplayCloser {
  void operator()(Display* d) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Opens $DISPLAY; null when it is unset or cannot be opened.
DisplayPtr open_display();

// The window named by the root's _NET_ACTIVE_WINDOW, or nothing.
std::optional<Window> active_window(Display* d);

// A window property's raw bytes (at most `max_bytes`), or nothing when the
// window lacks it or has gone.
std::optional<std::string> window_property(Display* d, Window w, Atom property, Atom type,
                                           long max_bytes);

}  // namespace zelto::x11
