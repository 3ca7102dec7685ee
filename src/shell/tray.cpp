#include "shell/tray.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "store/paths.hpp"
#include "store/store.hpp"

namespace zelto {

extern const std::string_view kZeltoIconSvg;

namespace {

fs::path icon_theme_dir() { return data_dir() / "icons"; }

std::string read_all(const fs::path& p) {
  std::string out;
  if (FILE* f = std::fopen(p.c_str(), "rbe")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) {
      out.append(buf, n);
      if (out.size() > kZeltoIconSvg.size()) break;  // differs anyway
    }
    std::fclose(f);
  }
  return out;
}

}  // namespace

void install_program_icon() {
  const fs::path dir = icon_theme_dir() / "hicolor" / "scalable" / "apps";
  const fs::path file = dir / "zelto.svg";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_regular_file(fs::symlink_status(file, ec)) || read_all(file) != kZeltoIconSvg)
    (void)write_atomic(file, kZeltoIconSvg, 0644);
  gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), icon_theme_dir().c_str());
  gtk_window_set_default_icon_name("zelto");
}

void create_tray(Shortcuts& shortcuts) {
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* open_item = nullptr;
  for (const TrayEntry& entry : kTrayMenu) {
    GtkWidget* item;
    if (entry.id.empty()) {
      item = gtk_separator_menu_item_new();
    } else {
      item = gtk_menu_item_new_with_label(std::string(entry.label).c_str());
      g_object_set_data_full(G_OBJECT(item), "zelto-id", g_strndup(entry.id.data(), entry.id.size()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* it, gpointer s) {
                         const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(it), "zelto-id"));
                         static_cast<Shortcuts*>(s)->on_tray_menu(id ? id : "");
                       }),
                       &shortcuts);
      if (!open_item) open_item = item;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);

  // Lives as long as the process.
  AppIndicator* indicator = app_indicator_new("zelto", "zelto", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_icon_theme_path(indicator, icon_theme_dir().c_str());
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  // The icon's own activation (a middle click on most hosts) opens the panel,
  // like the menu's first entry.
  app_indicator_set_secondary_activate_target(indicator, open_item);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  // The title is the tooltip of a notification area that shows indicators;
  // without one the icon falls back to a tray window, which keeps the
  // program's name as its own so that only the panel is titled "Zelto".
  g_signal_connect(indicator, "connection-changed", G_CALLBACK(+[](AppIndicator* ind, gboolean connected, gpointer) {
                     if (connected) app_indicator_set_title(ind, "Zelto");
                   }),
                   nullptr);
}

namespace {

struct Grab {
  KeyCode code = 0;
  unsigned modifiers = 0;
  std::string_view action;
  bool down = false;
  Time last_press = 0;
};

// A held key repeats its press, without releases between, every few tens
// of milliseconds after a first delay under a second. A press after a longer
// silence is a new one even when its release never reached us (another
// client may have grabbed the keyboard meanwhile).
constexpr Time kRepeatGapMs = 1000;

struct HotkeyState {
  Shortcuts* shortcuts = nullptr;
  unsigned ignored = 0;  // NumLock and CapsLock
  std::vector<Grab> grabs;
};

// The modifier bit that holds `sym`, or 0.
unsigned modifier_of(Display* dpy, KeySym sym) {
  const KeyCode code = XKeysymToKeycode(dpy, sym);
  if (!code) return 0;
  XModifierKeymap* map = XGetModifierMapping(dpy);
  if (!map) return 0;
  unsigned mask = 0;
  for (int mod = 0; mod < 8 && !mask; ++mod)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (map->modifiermap[mod * map->max_keypermod + k] == code) {
        mask = 1u << mod;
        break;
      }
  XFreeModifiermap(map);
  return mask;
}

GdkFilterReturn on_key_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* st = static_cast<HotkeyState*>(data);
  auto* ev = static_cast<XEvent*>(xevent);
  if (ev->type != KeyPress && ev->type != KeyRelease) return GDK_FILTER_CONTINUE;
  const XKeyEvent& key = ev->xkey;
  const unsigned mods = key.state & (ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask) &
                        ~st->ignored;
  for (Grab& g : st->grabs) {
    if (g.code != key.keycode) continue;
    if (ev->type == KeyRelease) {
      g.down = false;
      continue;
    }
    if (mods != g.modifiers) continue;
    const bool repeat = g.down && key.time - g.last_press <= kRepeatGapMs;
    g.down = true;
    g.last_press = key.time;
    if (repeat) return GDK_FILTER_REMOVE;
    st->shortcuts->run_shortcut_action(g.action);
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

bool wayland_session() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return (wayland && *wayland) || (type && std::strcmp(type, "wayland") == 0);
}

}  // namespace

void grab_hotkeys(Shortcuts& shortcuts) {
  GdkDisplay* gd = gdk_display_get_default();
  if (wayland_session() || !gd || !GDK_IS_X11_DISPLAY(gd)) {
    for (const HotkeyRow& row : kDefaultHotkeys) shortcuts.record_hotkey_failure(row.keys);
    return;
  }
  Display* dpy = GDK_DISPLAY_XDISPLAY(gd);
  const Window root = DefaultRootWindow(dpy);
  auto* st = new HotkeyState;  // lives as long as the process
  st->shortcuts = &shortcuts;
  const unsigned numlock = modifier_of(dpy, XK_Num_Lock);
  const unsigned alt = modifier_of(dpy, XK_Alt_L) ? modifier_of(dpy, XK_Alt_L) : Mod1Mask;
  st->ignored = LockMask | numlock;
  std::vector<unsigned> variants = {0, LockMask};
  if (numlock) {
    variants.push_back(numlock);
    variants.push_back(numlock | LockMask);
  }
  const KeySym syms[] = {XK_z, XK_s, XK_space};
  for (std::size_t i = 0; i < kDefaultHotkeys.size(); ++i) {
    Grab g;
    g.code = XKeysymToKeycode(dpy, syms[i]);
    g.modifiers = ControlMask | alt;
    g.action = kDefaultHotkeys[i].action;
    bool ok = g.code != 0;
    if (ok) {
      // Another program's grab of the same key fails ours with BadAccess,
      // which arrives asynchronously: the trap waits for it.
      gdk_x11_display_error_trap_push(gd);
      for (unsigned v : variants) XGrabKey(dpy, g.code, g.modifiers | v, root, False, GrabModeAsync, GrabModeAsync);
      ok = gdk_x11_display_error_trap_pop(gd) == 0;
      if (!ok) {
        gdk_x11_display_error_trap_push(gd);
        for (unsigned v : variants) XUngrabKey(dpy, g.code, g.modifiers | v, root);
        gdk_x11_display_error_trap_pop_ignored(gd);
      }
    }
    if (ok) {
      st->grabs.push_back(g);
    } else {
      shortcuts.record_hotkey_failure(kDefaultHotkeys[i].keys);
    }
  }
  XkbSetDetectableAutoRepeat(dpy, True, nullptr);
  gdk_window_add_filter(nullptr, on_key_event, st);
}

}  // namespace zelto
