// X errors on the connections that the tab and the watcher open for
// themselves. Those threads query windows that may vanish at any moment, so
// an error there is counted, never fatal; errors on GDK's own connection go
// on to GDK's handler as before.
#pragma once

#include <X11/Xlib.h>

namespace zelto {

// Main thread, once, after GDK has set its handler and before the threads
// start.
void install_x_error_filter();

// Opens a connection of our own whose errors are counted.
Display* open_own_display();

// The errors counted on this thread so far.
unsigned long x_errors_on_this_thread();

}  // namespace zelto
