#include "shell/app.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "activity/history.hpp"
#include "activity/recorder.hpp"
#include "capture/capture.hpp"
#include "checkpoint/autosave.hpp"
#include "dock/dock.hpp"
#include "dock/shell_state.hpp"
#include "lib/commands.hpp"
#include "lib/services.hpp"
#include "platform/chosen_files.hpp"
#include "platform/platform.hpp"
#include "platform/program_path.hpp"
#include "sessions/catalogue.hpp"
#include "sessions/watcher.hpp"
#include "shell/automation.hpp"
#include "shell/main_loop.hpp"
#include "shell/panel.hpp"
#include "shell/shell_commands.hpp"
#include "shell/shortcuts.hpp"
#include "shell/single_instance.hpp"
#include "shell/tray.hpp"
#include "shell/webview.hpp"
#include "shell/window_reveal.hpp"
#include "store/store.hpp"
#include "tab/edge_tab.hpp"
#include "tab/fullscreen.hpp"

namespace zelto {

namespace {

// The panel window "main" and its webview, through GTK and WebKit.
class GtkPanelHost final : public PanelHost {
 public:
  GtkPanelHost(WebKitWebContext* context, Dispatcher& dispatcher, bool automation,
               std::shared_ptr<ChosenFilesRecord> chosen, std::shared_ptr<WorkAreaSource> work_area)
      : context_(context),
        dispatcher_(dispatcher),
        automation_(automation),
        chosen_(std::move(chosen)),
        work_area_(std::move(work_area)),
        calls_(std::make_shared<PageCalls>()) {
    calls_->settled = [this] {
      if (panel_) panel_->page_settled();
    };
  }

  void set_panel(Panel* panel) { panel_ = panel; }
  WebKitWebView* view() const { return view_; }
  GtkWidget* window() const { return window_; }

  bool window_exists() override { return window_ != nullptr; }

  tl::expected<void, std::string> create_window() override {
    WebKitWebView* view = create_panel_view(context_, dispatcher_, automation_, chosen_, calls_, [this] {
      if (panel_) panel_->page_ended(std::chrono::steady_clock::now());
    });
    if (!view) return tl::make_unexpected(std::string("the webview could not be created"));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Zelto");
    gtk_window_set_role(GTK_WINDOW(window), "main");
    gtk_window_set_default_size(GTK_WINDOW(window), 440, 860);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window { background-color: #1B1A18; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));

    // Closing the panel only hides it.
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       static_cast<GtkPanelHost*>(self)->panel_->hide();
                       return TRUE;
                     }),
                     this);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       auto* host = static_cast<GtkPanelHost*>(self);
                       host->window_ = nullptr;
                       host->view_ = nullptr;
                     }),
                     this);
    window_ = window;
    view_ = view;
    webkit_web_view_load_uri(view, kPageUri);
    return {};
  }

  bool window_visible() override { return window_ && gtk_widget_get_visible(window_); }

  bool page_waiting() override { return calls_->waiting(); }

  void reload_page() override {
    if (view_) webkit_web_view_load_uri(view_, kPageUri);
  }

  // A plain label takes the view's place and says why the panel is empty:
  // it needs no web process to be drawn.
  void show_page_failure() override {
    if (!window_ || !view_) return;
    // The view is kept, out of the window, until the window goes: WebKit
    // still has work of the ended process's on it for a while, and a view
    // finalized now takes the program down.
    g_object_set_data_full(G_OBJECT(window_), "zelto-ended-view", g_object_ref(view_), g_object_unref);
    gtk_container_remove(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    view_ = nullptr;
    GtkWidget* label = gtk_label_new(kPageFailedSentence);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 40);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    gtk_widget_set_margin_start(label, 32);
    gtk_widget_set_margin_end(label, 32);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "label { color: #ECE8E1; font-size: 14px; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(label), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_container_add(GTK_CONTAINER(window_), label);
    gtk_widget_show(label);
  }

  bool driven_by_automation() override { return automation_session_ != nullptr; }

  // The WebDriver session that drives the panel, until WebKit lets it go.
  void set_automation_session(WebKitAutomationSession* session) {
    if (automation_session_)
      g_object_remove_weak_pointer(G_OBJECT(automation_session_), reinterpret_cast<gpointer*>(&automation_session_));
    automation_session_ = session;
    if (session) g_object_add_weak_pointer(G_OBJECT(session), reinterpret_cast<gpointer*>(&automation_session_));
  }

  void show_window() override {
    if (!window_) return;
    gtk_widget_show(window_);
    gtk_window_deiconify(GTK_WINDOW(window_));
    GdkWindow* gdk = gtk_widget_get_window(window_);
    // With the server's time, so that focus-stealing prevention lets it in.
    const guint32 time = gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
    gtk_window_present_with_time(GTK_WINDOW(window_), time);
  }

  void hide_window() override {
    if (window_) gtk_widget_hide(window_);
  }

  // Back to the top of the always-on-top windows, without the focus.
  void raise_window() {
    if (window_ && gtk_widget_get_visible(window_))
      if (GdkWindow* gdk = gtk_widget_get_window(window_)) gdk_window_raise(gdk);
  }

  void destroy_window() override {
    if (window_) gtk_widget_destroy(window_);
  }

  void set_asleep(bool asleep) override {
    if (!view_) return;
    if (asleep) {
      gtk_widget_hide(GTK_WIDGET(view_));
    } else {
      gtk_widget_show(GTK_WIDGET(view_));
    }
  }

  void set_geometry(const Rect& r, double scale) override {
    if (!window_) return;
    GtkWindow* w = GTK_WINDOW(window_);
    const int factor = std::max(1, gtk_widget_get_scale_factor(window_));
    const int width = std::max(1, r.width / factor);
    const int height = std::max(1, r.height / factor);
    gtk_window_set_keep_above(w, TRUE);
    gtk_window_set_skip_taskbar_hint(w, TRUE);
    // Not resizable by the user: the window manager is given a minimum and
    // maximum of this very size. (GTK's own non-resizable mode pins the
    // window to its first size, so the dock's width could not change.)
    GdkGeometry fixed{};
    fixed.min_width = fixed.max_width = width;
    fixed.min_height = fixed.max_height = height;
    gtk_window_set_geometry_hints(w, nullptr, &fixed, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    gtk_window_resize(w, width, height);
    gtk_window_move(w, r.x / factor, r.y / factor);
    // A fractional desktop scale that GDK does not apply is applied to the page.
    if (view_ && scale > 0) webkit_web_view_set_zoom_level(view_, scale / factor);
  }

  std::optional<std::uint64_t> native_handle() override {
    GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return std::nullopt;
    return static_cast<std::uint64_t>(GDK_WINDOW_XID(gdk));
  }

  std::optional<WorkArea> work_area() override { return work_area_->primary(); }

  void emit(std::string_view event, const std::optional<Json>& payload) override {
    emit_to_view(view_, event, payload);
  }

  void log(std::string_view line) override { log_line(line); }

  void post(std::function<void()> fn) override { post_main(std::move(fn)); }
  void after(unsigned ms, std::function<void()> fn) override { after_main(ms, std::move(fn)); }

 private:
  WebKitWebContext* context_;
  Dispatcher& dispatcher_;
  bool automation_;
  std::shared_ptr<ChosenFilesRecord> chosen_;
  std::shared_ptr<WorkAreaSource> work_area_;
  // The page's calls that wait for their answer, across the views made.
  std::shared_ptr<PageCalls> calls_;
  WebKitAutomationSession* automation_session_ = nullptr;  // weak
  Panel* panel_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

// Lives for the whole process; never destroyed, since detached threads may
// still use it while the process ends.
struct Program {
  bool background = false;
  bool automation = false;
  std::unique_ptr<SingleInstance> instance;
  std::unique_ptr<ThreadPoolExecutor> workers;
  std::unique_ptr<ThreadPoolExecutor> paste;
  // The desktop facilities and the program's own services, made once here
  // and handed to the commands and threads that use them.
  // The program's one catalogue: the commands and the sessions watcher
  // share its cache. Like the rest of Program it lives until the process
  // ends, so the detached watcher thread may use it to the last.
  Catalogue catalogue;
  std::unique_ptr<Services> services;
  std::unique_ptr<Dispatcher> dispatcher;
  WebKitWebContext* context = nullptr;
  std::unique_ptr<GtkPanelHost> host;
  std::unique_ptr<Panel> panel;
  std::unique_ptr<Shortcuts> shortcuts;
};

Program* g_program = nullptr;

void quit_program() {
  g_program->services->activity.save();
  gtk_main_quit();
}

// What the menu and the hot keys act on.
ShortcutHost shortcut_host() {
  ShortcutHost h;
  h.show_panel = [] { g_program->panel->schedule_show(0); };
  h.toggle_panel = [] { g_program->panel->toggle(); };
  h.dock_to_side = [](std::string_view side) { g_program->panel->dock_to_side(side); };
  h.quit = [] { post_main(quit_program); };
  // Runs on a thread of its own; a failed capture is dropped without a word.
  h.capture_screen = []() -> tl::expected<Json, std::string> {
    Services& s = *g_program->services;
    auto shot = grab_screen("screen", *s.platform.display, s.capture);
    if (!shot) return tl::make_unexpected(shot.error());
    return write_shot_json(*shot);
  };
  h.emit_pending = [] { emit_event("pending"); };
  return h;
}

// Runs once on the main thread when the main loop starts.
gboolean setup(gpointer) {
  Program& p = *g_program;
  // 1. Notification-area icon and menu.
  install_program_icon();
  create_tray(*p.shortcuts);
  // 2. The three global hot keys; a key that cannot be grabbed is recorded
  //    and start-up goes on.
  grab_hotkeys(*p.shortcuts);
  // 3. The dock side and width from the settings.
  restore_dock();
  // 4. The edge tab's thread, its place, and the full-screen watcher. A
  //    click on the tab toggles the panel on the main thread.
  start_edge_tab_thread([] { post_main([] { g_program->panel->toggle(); }); });
  p.panel->place_tab_now();
  start_fullscreen_watch([] { post_main([] { g_program->host->raise_window(); }); });
  // 5. The panel, unless started in the background.
  if (!p.background) p.panel->schedule_show(0);
  // 6-7. The activity history and the watch settings.
  Services& s = *p.services;
  s.activity.set_announce([](const Json& item) { emit_event("activity", item); });
  s.activity.load();
  s.activity.apply_watch_settings();
  // 8. The activity recorder's thread; the clipboard's changes are counted
  //    on the main thread by the platform's clipboard watch.
  {
    auto own = own_program_path();
    start_activity_recorder(s.activity, s.platform.clipboard_watch, s.platform.display,
                            own ? own->filename().string() : std::string());
  }
  // 9. The sessions watcher's thread starts here.
  WatcherHooks hooks = default_watcher_hooks(s.catalogue);
  hooks.emit = [](std::string_view name, const Json& payload) { emit_event(name, payload); };
  hooks.notify_tab = [](int code) { notify_tab(code); };
  attach_autosave(hooks, s.autosave);
  start_sessions_watcher(std::move(hooks));
  return G_SOURCE_REMOVE;
}

// The capture hides and shows only the panel's window, through the main loop.
CaptureHooks capture_hooks() {
  CaptureHooks h = panel_capture_hooks([] { return g_program->host->window(); });
  h.notify_tab = [](int code) { notify_tab(code); };
  return h;
}

// WebDriver: the automation session drives the panel's own webview.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Zelto");
  webkit_application_info_set_version(info, 0, 2, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_program->host->set_automation_session(session);
  g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer) -> WebKitWebView* {
                     Program& p = *g_program;
                     if (!p.host->window_exists()) p.panel->show(0);
                     return p.host->view();
                   }),
                   nullptr);
}

// A later start's request, watched until it is complete; one that sends
// nothing is dropped after a while.
struct PendingShow {
  std::unique_ptr<ShowRequest> request;
  guint watch = 0;
  guint timer = 0;
};

void finish_show(PendingShow* pending, ShowRequest::State state) {
  if (pending->watch) g_source_remove(pending->watch);
  if (pending->timer) g_source_remove(pending->timer);
  delete pending;
  if (state == ShowRequest::State::Show) g_program->panel->on_second_instance();
}

gboolean on_instance_socket(gint, GIOCondition, gpointer) {
  auto request = g_program->instance->accept_request();
  if (!request) return G_SOURCE_CONTINUE;
  const auto state = request->read_available();
  if (state != ShowRequest::State::Waiting) {
    if (state == ShowRequest::State::Show) g_program->panel->on_second_instance();
    return G_SOURCE_CONTINUE;
  }
  // The bytes have not arrived yet: the loop goes on, and the request is
  // read when they do.
  auto* pending = new PendingShow{std::move(request)};
  pending->watch = g_unix_fd_add(
      pending->request->fd(), GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
      +[](gint, GIOCondition, gpointer data) -> gboolean {
        auto* p = static_cast<PendingShow*>(data);
        const auto state = p->request->read_available();
        if (state == ShowRequest::State::Waiting) return G_SOURCE_CONTINUE;
        p->watch = 0;  // removed by returning G_SOURCE_REMOVE
        finish_show(p, state);
        return G_SOURCE_REMOVE;
      },
      pending);
  pending->timer = g_timeout_add_seconds(
      2,
      +[](gpointer data) -> gboolean {
        auto* p = static_cast<PendingShow*>(data);
        p->timer = 0;
        finish_show(p, ShowRequest::State::Refused);
        return G_SOURCE_REMOVE;
      },
      pending);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void emit_event(std::string_view name, std::optional<Json> payload) {
  post_main([name = std::string(name), payload = std::move(payload)] {
    if (g_program && g_program->host) g_program->host->emit(name, payload);
  });
}

void run(int argc, char** argv) {
  // Before anything else (WebKit, any thread): without the harness's
  // switch, WebKit's inspector variables go, so that neither this process
  // nor its web processes open the page to an inspector.
  drop_inspector_variables(argc, argv);
  XInitThreads();
  auto* p = new Program;
  g_program = p;
  p->background = background_flag(argc, argv);
  // Automation only for the end-to-end tests: their switch, and WebKit's
  // WebDriver having started us (its inspector address in the environment).
  p->automation = automation_allowed(argc, argv, std::getenv("WEBKIT_INSPECTOR_SERVER"));

  // One instance per user: a later start shows the running panel and ends.
  p->instance = std::make_unique<SingleInstance>(SingleInstance::acquire(data_dir()));
  if (p->instance->role() == SingleInstance::Role::Secondary) _exit(0);

  // X11 throughout: hot keys, the edge tab and the foreground window need it.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "error while starting Zelto: cannot open the display\n");
    std::fflush(stderr);
    _exit(1);
  }

  const unsigned threads = std::max(4u, std::thread::hardware_concurrency());
  p->workers = std::make_unique<ThreadPoolExecutor>(threads);
  p->dispatcher = std::make_unique<Dispatcher>(*p->workers);

  p->context = create_web_context(p->automation);
  if (p->automation) g_signal_connect(p->context, "automation-started", G_CALLBACK(on_automation_started), nullptr);

  // The files the user picks for the page; read_chat_file reads those.
  auto chosen = std::make_shared<ChosenFilesRecord>();
  // The desktop's facilities, and the services the program keeps: the
  // program's catalogue, the activity history on data_dir()/activity.json,
  // the automatic writer's log. The real AI hosts always: the test origin
  // is zelto-host's alone.
  p->services = std::make_unique<Services>(desktop_platform(chosen), p->catalogue,
                                           data_dir() / "activity.json");
  p->services->capture = capture_hooks();
  p->host = std::make_unique<GtkPanelHost>(p->context, *p->dispatcher, p->automation, chosen,
                                           p->services->platform.work_area);
  p->panel = std::make_unique<Panel>(*p->host);
  p->host->set_panel(p->panel.get());
  // The end-to-end tests may have a hidden panel released sooner.
  if (p->automation) {
    if (auto ms = idle_release_ms_for_tests(argc, argv)) p->panel->set_idle_release_ms(*ms);
  }

  add_portable_commands(*p->dispatcher, *p->services);
  // The AI calls only start on a worker: their network wait holds no
  // thread. Automatic paste waits up to 70 s for a window to come to the
  // front, on threads of its own, so that nothing else queues behind it.
  p->paste = std::make_unique<ThreadPoolExecutor>(4);
  p->dispatcher->route_worker("auto_paste", *p->paste);
  add_shell_commands(*p->dispatcher, *p->panel, [] { post_main(quit_program); },
                     p->services->platform);
  p->shortcuts = std::make_unique<Shortcuts>(shortcut_host());
  add_shortcut_commands(*p->dispatcher, *p->shortcuts);

  if (p->instance->listen_fd() >= 0) g_unix_fd_add(p->instance->listen_fd(), G_IO_IN, on_instance_socket, nullptr);
  g_idle_add(setup, nullptr);
  gtk_main();
  p->services->activity.save();

  // The loop ended because Zelto quits. Detached threads may still run, so
  // the process ends here without running static destructors.
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace zelto
