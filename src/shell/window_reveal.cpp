#include "shell/window_reveal.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <chrono>
#include <future>
#include <memory>

#include "shell/main_loop.hpp"

namespace zelto {

namespace {

// The window the window manager names as active (_NET_ACTIVE_WINDOW), or
// None.
Window active_window(Display* display) {
  const Atom property = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window active = None;
  if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False, XA_WINDOW, &type, &format,
                         &count, &after, &data) == Success &&
      data && type == XA_WINDOW && format == 32 && count == 1) {
    active = static_cast<Window>(reinterpret_cast<unsigned long*>(data)[0]);
  }
  if (data) XFree(data);
  return active;
}

}  // namespace

PanelSeen see_window(GtkWidget* window) {
  PanelSeen seen;
  if (!window || !gtk_widget_get_visible(window)) return seen;
  seen.visible = true;
  seen.focused = gtk_window_is_active(GTK_WINDOW(window));
  // While a key grab holds the keyboard (the screenshot hot key still
  // pressed), GTK counts the focus as gone; the window manager still names
  // the window it gave the focus to.
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (!seen.focused && gdk && GDK_IS_X11_WINDOW(gdk))
    seen.focused = active_window(GDK_WINDOW_XDISPLAY(gdk)) == GDK_WINDOW_XID(gdk);
  return seen;
}

void reveal_window(GtkWidget* window, bool focus) {
  GtkWindow* w = GTK_WINDOW(window);
  if (focus) {
    // Shown and presented with the server's time, so that the window
    // manager's focus-stealing prevention lets it in.
    gtk_widget_show(window);
    GdkWindow* gdk = gtk_widget_get_window(window);
    const guint32 time = gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
    gtk_window_present_with_time(w, time);
    return;
  }
  if (gtk_widget_get_visible(window)) return;
  // Mapped with a user time of 0, which tells the window manager not to give
  // it the focus; later shows by the user's hand present it as before.
  const gboolean focus_on_map = gtk_window_get_focus_on_map(w);
  gtk_window_set_focus_on_map(w, FALSE);
  gtk_widget_show(window);
  gtk_window_set_focus_on_map(w, focus_on_map);
}

CaptureHooks panel_capture_hooks(std::function<GtkWidget*()> window) {
  CaptureHooks h;
  // Asked of the main thread from the capture's thread; no answer within a
  // second counts as hidden.
  h.panel_seen = [window] {
    auto answer = std::make_shared<std::promise<PanelSeen>>();
    auto future = answer->get_future();
    post_main([answer, window] { answer->set_value(see_window(window())); });
    if (future.wait_for(std::chrono::seconds(1)) != std::future_status::ready) return PanelSeen{};
    return future.get();
  };
  h.hide_panel = [window] {
    post_main([window] {
      if (GtkWidget* w = window()) gtk_widget_hide(w);
    });
  };
  h.show_panel = [window](bool focus) {
    post_main([window, focus] {
      if (GtkWidget* w = window()) reveal_window(w, focus);
    });
  };
  return h;
}

}  // namespace zelto
