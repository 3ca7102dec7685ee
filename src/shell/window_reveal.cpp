#include "shell/window_reveal.hpp"

namespace zelto {

void reveal_window(GtkWidget* window) {
  if (gtk_widget_get_visible(window)) return;
  GtkWindow* w = GTK_WINDOW(window);
  // Mapped with a user time of 0, which tells the window manager not to give
  // it the focus; later shows by the user's hand present it as before.
  const gboolean focus_on_map = gtk_window_get_focus_on_map(w);
  gtk_window_set_focus_on_map(w, FALSE);
  gtk_widget_show(window);
  gtk_window_set_focus_on_map(w, focus_on_map);
}

}  // namespace zelto
