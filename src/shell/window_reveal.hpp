// Showing a window again without taking the keyboard focus: for the panel
// after a screen capture, which hid it only to keep it out of the picture.
#pragma once

#include <gtk/gtk.h>

namespace zelto {

// Makes a hidden window visible again, asking the window manager not to
// focus it: whatever had the focus keeps it.
void reveal_window(GtkWidget* window);

}  // namespace zelto
