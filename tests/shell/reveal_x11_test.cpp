// The panel shown again after a capture, on a real X display with a window
// manager (run through with_x.sh): it becomes visible; the window the user
// was typing into keeps the keyboard focus, and a panel that had the focus
// gets it back.
// GoogleTest before the X11 headers, whose macros clash with its names.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "capture/capture.hpp"
#include "platform/display.hpp"
#include "platform/foreground.hpp"
#include "platform/linux/posix_spawn.hpp"
#include "shell/window_reveal.hpp"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs the GTK loop until `done` holds or the time is up; returns `done`.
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

// A display whose screen cannot be copied: the capture fails after it has
// hidden the panel, and must show it again all the same.
class NoScreen final : public DisplayAccess {
 public:
  std::unique_ptr<ForegroundProbe> foreground_probe() override { return nullptr; }
  std::unique_ptr<KeySender> key_sender() override { return nullptr; }
  tl::expected<ScreenPixels, std::string> grab(GrabArea) override {
    return tl::make_unexpected(std::string("Nothing to capture."));
  }
};

// Runs a capture of the panel through the program's own hooks on a thread of
// its own, the GTK loop answering its questions meanwhile.
void capture_with_panel(GtkWidget* panel) {
  NoScreen screen;
  const CaptureHooks hooks = panel_capture_hooks([panel] { return panel; });
  std::atomic<bool> done{false};
  std::thread capture([&] {
    (void)grab_screen("screen", screen, hooks);
    done = true;
  });
  while (!done.load()) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    g_usleep(5000);
  }
  capture.join();
  // The capture's last request, the show, is posted before it returns.
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

class X11CaptureFocus : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under with_x.sh";
    recorder_ = std::getenv("KEY_RECORDER");
    ASSERT_NE(recorder_, nullptr);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    record_ = fs::temp_directory_path() / ("capture-focus-" + std::to_string(::getpid()) + ".keys");
    // The user's own program, in front.
    auto pid = spawn_child(recorder_, {recorder_, record_.string(), "editor"});
    ASSERT_TRUE(pid);
    user_.pid = *pid;
    ASSERT_TRUE(pump_until([] { return front_is("zelto-keyrec"); }, std::chrono::seconds(10)));
    editor_ = foreground_app()->window;
    // The panel, shown and placed above.
    panel_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(panel_), 300, 400);
    gtk_window_set_keep_above(GTK_WINDOW(panel_), TRUE);
  }
  void TearDown() override {
    if (panel_) gtk_widget_destroy(panel_);
    std::error_code ec;
    fs::remove(record_, ec);
  }
  // Shows the panel and brings it in front with the focus, as the user's
  // click on the tab does.
  void show_panel_in_front() {
    gtk_widget_show(panel_);
    GdkWindow* gdk = gtk_widget_get_window(panel_);
    gtk_window_present_with_time(GTK_WINDOW(panel_), gdk_x11_get_server_time(gdk));
    ASSERT_TRUE(pump_until([&] { return in_front(xid(panel_)) && gtk_window_is_active(GTK_WINDOW(panel_)); },
                           std::chrono::seconds(10)));
  }

  const char* recorder_ = nullptr;
  fs::path record_;
  Recorder user_;
  Window editor_ = 0;
  GtkWidget* panel_ = nullptr;
};

TEST_F(X11CaptureFocus, APanelThatHadTheFocusGetsItBack) {
  show_panel_in_front();
  const Window panel_window = xid(panel_);
  const PanelSeen seen = see_window(panel_);
  EXPECT_TRUE(seen.visible);
  EXPECT_TRUE(seen.focused);

  capture_with_panel(panel_);
  EXPECT_TRUE(gtk_widget_get_visible(panel_));
  EXPECT_TRUE(pump_until([&] { return managed_and_shown(panel_window) && in_front(panel_window); },
                         std::chrono::seconds(10)))
      << "the panel did not get the keyboard focus back";
}

TEST_F(X11CaptureFocus, APanelWithoutTheFocusLeavesItWithTheUsersWindow) {
  // Shown, then the user's program comes back in front.
  show_panel_in_front();
  const Window panel_window = xid(panel_);
  ::kill(user_.pid, SIGUSR1);  // the recorder asks to be made active
  ASSERT_TRUE(pump_until([&] { return in_front(editor_); }, std::chrono::seconds(10)));
  ASSERT_TRUE(pump_until([&] { return !gtk_window_is_active(GTK_WINDOW(panel_)); }, std::chrono::seconds(10)));
  const PanelSeen seen = see_window(panel_);
  EXPECT_TRUE(seen.visible);
  EXPECT_FALSE(seen.focused);

  capture_with_panel(panel_);
  EXPECT_TRUE(gtk_widget_get_visible(panel_));
  ASSERT_TRUE(pump_until([&] { return managed_and_shown(panel_window); }, std::chrono::seconds(10)));
  // Watched for a while after the window manager took the window: the focus
  // never moves to the panel.
  EXPECT_FALSE(pump_until([&] { return in_front(panel_window); }, std::chrono::milliseconds(1500)))
      << "the panel took the keyboard focus";
  EXPECT_TRUE(in_front(editor_));
}

// The screenshot hot key is still held when the capture asks: another client
// grabs the keyboard meanwhile, and GTK counts the panel's focus as gone.
// The panel still counts as focused: the window manager still names it.
TEST_F(X11CaptureFocus, AKeyboardGrabDoesNotHideThePanelsFocus) {
  show_panel_in_front();
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync, CurrentTime),
            GrabSuccess);
  XSync(other, False);
  const bool gtk_lost_it =
      pump_until([&] { return !gtk_window_is_active(GTK_WINDOW(panel_)); }, std::chrono::seconds(5));
  const PanelSeen seen = see_window(panel_);
  XUngrabKeyboard(other, CurrentTime);
  XCloseDisplay(other);
  EXPECT_TRUE(gtk_lost_it) << "the grab did not take GTK's focus (the case is not reached)";
  EXPECT_TRUE(seen.focused);
}

}  // namespace
}  // namespace zelto
