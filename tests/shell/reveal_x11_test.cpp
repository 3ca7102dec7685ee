// The panel shown again after a capture, on a real X display with a window
// manager (run through with_x.sh): it becomes visible, and the window the
// user was typing into keeps the keyboard focus.
// GoogleTest before the X11 headers, whose macros clash with its names.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/foreground.hpp"
#include "platform/linux/posix_spawn.hpp"
#include "shell/window_reveal.hpp"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs the GTK loop until `done` holds or the time is up; answers `done`.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= end) return false;
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    g_usleep(20000);
  }
  return true;
}

Window xid(GtkWidget* w) {
  GdkWindow* gdk = gtk_widget_get_window(w);
  return gdk ? GDK_WINDOW_XID(gdk) : 0;
}

bool in_front(Window window) {
  const auto app = foreground_app();
  return app && app->window == window;
}

bool front_is(const std::string& exe) {
  const auto app = foreground_app();
  return app && app->exe == exe;
}

// Whether the window manager manages the window as shown (WM_STATE Normal).
bool managed_and_shown(Window window) {
  Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const Atom wm_state = XInternAtom(d, "WM_STATE", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool normal = false;
  if (XGetWindowProperty(d, window, wm_state, 0, 2, False, wm_state, &type, &format, &count, &after, &data) ==
          Success &&
      data && count >= 1 && format == 32) {
    normal = reinterpret_cast<long*>(data)[0] == NormalState;
  }
  if (data) XFree(data);
  return normal;
}

struct Recorder {
  pid_t pid = -1;
  ~Recorder() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      wait_child(pid);
    }
  }
};

TEST(X11Reveal, ThePanelShowsAgainAndTheFocusStaysWithTheUsersWindow) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under with_x.sh";
  const char* recorder = std::getenv("KEY_RECORDER");
  ASSERT_NE(recorder, nullptr);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  // The panel, shown and in front, as the user opened it.
  GtkWidget* panel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(panel), 300, 400);
  gtk_window_set_keep_above(GTK_WINDOW(panel), TRUE);
  gtk_widget_show(panel);
  gtk_window_present(GTK_WINDOW(panel));
  ASSERT_TRUE(pump_until([&] { return xid(panel) && in_front(xid(panel)); }, std::chrono::seconds(10)));
  const Window panel_window = xid(panel);

  // Then the user's own program comes in front and takes the keyboard.
  const fs::path record = fs::temp_directory_path() / ("reveal-" + std::to_string(::getpid()) + ".keys");
  Recorder user;
  auto pid = spawn_child(recorder, {recorder, record.string(), "editor"});
  ASSERT_TRUE(pid);
  user.pid = *pid;
  ASSERT_TRUE(pump_until([] { return front_is("zelto-keyrec"); }, std::chrono::seconds(10)));
  const auto editor = foreground_app();

  // A capture hides the panel and shows it again.
  gtk_widget_hide(panel);
  ASSERT_TRUE(pump_until([&] { return !managed_and_shown(panel_window); }, std::chrono::seconds(10)));
  reveal_window(panel);
  EXPECT_TRUE(gtk_widget_get_visible(panel));
  ASSERT_TRUE(pump_until([&] { return managed_and_shown(panel_window); }, std::chrono::seconds(10)));
  // Watched for a while after the window manager took the window: the focus
  // never moves to the panel.
  const bool focus_moved = pump_until([&] { return in_front(panel_window); }, std::chrono::milliseconds(1500));
  EXPECT_FALSE(focus_moved) << "the panel took the keyboard focus";
  const auto front = foreground_app();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->window, editor->window);

  gtk_widget_destroy(panel);
  std::error_code ec;
  fs::remove(record, ec);
}

}  // namespace
}  // namespace zelto
