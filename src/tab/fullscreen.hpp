// The full-screen watcher: every two seconds, on a thread of its own with
// its own X connection, it looks at the active window. While one covers its
// whole monitor the edge tab hides; otherwise a visible panel is raised
// again (by `raise_panel`, which must hand the work to the main thread) and
// the tab is asked to raise itself.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>

namespace zelto {

// Starts the watcher (once; later calls do nothing).
void start_fullscreen_watch(std::function<void()> raise_panel);

// True when the active window, unless it is `ignore`, covers the whole of
// the monitor nearest to it. The desktop, docks and the edge tab never
// count; nor does anything when there is no active window.
bool foreground_is_fullscreen(Display* dpy, std::uint64_t ignore);

}  // namespace zelto
