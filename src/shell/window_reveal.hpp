// The panel around a screen capture: hidden only to keep it out of the
// picture, then shown again, with the keyboard focus when it had it before
// and without it otherwise.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "capture/capture.hpp"

namespace zelto {

// Whether the window shows, and whether it is the window in front holding
// the keyboard focus. Main thread.
PanelSeen see_window(GtkWidget* window);

// Makes a hidden window visible again. With `focus` it is presented and
// takes the keyboard focus back; without, the window manager is asked not to
// focus it, and whatever had the focus keeps it. Main thread.
void reveal_window(GtkWidget* window, bool focus = false);

// A capture's hooks for the panel window that `window` returns (null when
// there is none), asked and moved on the main thread; the edge tab's hook is
// left to the caller. `window` runs on the main thread only.
CaptureHooks panel_capture_hooks(std::function<GtkWidget*()> window);

}  // namespace zelto
