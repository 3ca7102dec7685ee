#include <gtk/gtk.h>

#include "platform/clipboard.hpp"

namespace zelto {

namespace {

using TextDone = std::function<void(std::optional<std::string>)>;

class DesktopClipboard final : public Clipboard {
 public:
  void read_text(TextDone done) override {
    ::GtkClipboard* clip = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clip) {
      done(std::nullopt);
      return;
    }
    // GTK calls back from the main loop once the owner has answered (or
    // failed to); the loop runs on meanwhile, without a nested loop.
    gtk_clipboard_request_text(
        clip,
        +[](::GtkClipboard*, const gchar* text, gpointer data) {
          auto* cb = static_cast<TextDone*>(data);
          (*cb)(text ? std::optional<std::string>(text) : std::nullopt);  // a C string: cut at its first NUL
          delete cb;
        },
        new TextDone(std::move(done)));
  }

  bool write_text(std::string_view text) override {
    ::GtkClipboard* clip = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clip) return false;
    if (text.size() > static_cast<std::size_t>(G_MAXINT)) return false;
    // GTK serves the text from the main loop for as long as we own the clipboard.
    gtk_clipboard_set_text(clip, text.data(), static_cast<gint>(text.size()));
    return true;
  }
};

}  // namespace

std::shared_ptr<Clipboard> gtk_clipboard() {
  static const std::shared_ptr<Clipboard> clipboard = std::make_shared<DesktopClipboard>();
  return clipboard;
}

}  // namespace zelto
