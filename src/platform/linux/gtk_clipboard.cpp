#include <gtk/gtk.h>

#include "platform/clipboard.hpp"

namespace zelto {

std::optional<std::string> clipboard_text() {
  GtkClipboard* clip = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clip) return std::nullopt;
  // Waits for the owner's answer while the main loop keeps running.
  gchar* text = gtk_clipboard_wait_for_text(clip);
  if (!text) return std::nullopt;
  std::string out(text);  // a C string: cut at its first NUL
  g_free(text);
  return out;
}

bool set_clipboard_text(std::string_view text) {
  GtkClipboard* clip = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clip) return false;
  if (text.size() > static_cast<std::size_t>(G_MAXINT)) return false;
  // GTK serves the text from the main loop for as long as we own the clipboard.
  gtk_clipboard_set_text(clip, text.data(), static_cast<gint>(text.size()));
  return true;
}

}  // namespace zelto
