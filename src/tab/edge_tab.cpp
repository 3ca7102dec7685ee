/*
 * Runs the edge tab, an override-redirect X11 window, on a thread of its own that alone uses its
 * display connection. Other threads reach it through post_code, which queues an int code and
 * writes to an eventfd. The loop polls the X connection and that eventfd, feeds pointer events to
 * TabInput and queued codes to on_code. draw paints edge_tab_paint's BGRA image into a pixmap used
 * as the window's background, places it at tab_rect_now, and, when no compositor runs, cuts the
 * window to its opaque pixels with the Shape extension.
 */
#include "tab/edge_tab.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dock/shell_state.hpp"
#include "tab/input.hpp"
#include "tab/paint.hpp"
#include "tab/tab_cells.hpp"
#include "platform/linux/x11_display.hpp"

namespace zelto {

namespace {

// The codes posted to the tab thread, and the eventfd that wakes its poll.
struct CodeQueue {
  // Guards `codes`; `wake` stays -1 until run creates the eventfd.
  std::mutex lock;
  std::deque<int> codes;
  int wake = -1;
};

CodeQueue& queue() {
  // Allocated once and never deleted, so it stays valid through static destruction for a post made
  // late in the process's life.
  static CodeQueue* q = new CodeQueue;
  return *q;
}

void post_code(int code) {
  CodeQueue& q = queue();
  {
    std::lock_guard g(q.lock);
    q.codes.push_back(code);
  }
  // Each write adds 1 to the eventfd counter. Several posts before the loop wakes merge into one
  // wake-up, and that wake drains every queued code. A failed write is ignored.
  const std::uint64_t one = 1;
  (void)!::write(q.wake, &one, sizeof one);
}

class EdgeTab {
 public:
  EdgeTab(Display* dpy, std::function<void()> toggle) : toggle_(std::move(toggle)), dpy_(dpy) {}

  void run() {
    if (!create_window()) return;
    CodeQueue& q = queue();
    // Non-blocking, so a post never waits on a full counter and the loop's read never blocks.
    q.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (q.wake < 0) return;
    // The poster before the window's handle: notify_tab posts only once the
    // handle is set, and whatever it posts from then on reaches the queue.
    set_tab_poster(post_code);
    shell_state().tab_hwnd.store(win_);
    if (tab_showing_condition()) draw();
    XFlush(dpy_);
    loop();
  }

 private:
  bool create_window() {
    const int screen = DefaultScreen(dpy_);
    root_ = RootWindow(dpy_, screen);
    XVisualInfo vi{};
    // A 32-bit TrueColor visual gives an alpha channel a compositor can blend. A window whose
    // visual differs from the root's needs its own colormap and an explicit border pixel, which is
    // why both are set below.
    if (XMatchVisualInfo(dpy_, screen, 32, TrueColor, &vi)) {
      visual_ = vi.visual;
      depth_ = 32;
      colormap_ = XCreateColormap(dpy_, root_, visual_, AllocNone);
    } else {
      visual_ = DefaultVisual(dpy_, screen);
      depth_ = DefaultDepth(dpy_, screen);
      colormap_ = DefaultColormap(dpy_, screen);
    }
    XSetWindowAttributes a{};
    // Override-redirect keeps the window manager from framing, placing or stacking the window.
    a.override_redirect = True;
    a.colormap = colormap_;
    a.border_pixel = 0;
    a.background_pixel = 0;
    // Only buttons, motion and crossings are asked for; repainting comes from the background
    // pixmap, not from expose events.
    a.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;
    // The 20 by 88 size at 0,0 is a placeholder until draw moves and resizes the window to the
    // tab's rectangle.
    win_ = XCreateWindow(dpy_, root_, 0, 0, 20, 88, 0, depth_, InputOutput, visual_,
                         CWOverrideRedirect | CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &a);
    if (!win_) return false;

    XStoreName(dpy_, win_, "Zelto button");
    const std::string title = "Zelto button";
    XChangeProperty(dpy_, win_, XInternAtom(dpy_, "_NET_WM_NAME", False), XInternAtom(dpy_, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    XClassHint cls{};
    std::string name = "zelto", klass = "ZeltoEdgeTab";
    cls.res_name = name.data();
    cls.res_class = klass.data();
    XSetClassHint(dpy_, win_, &cls);
    // Never given the keyboard focus.
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = False;
    XSetWMHints(dpy_, win_, &hints);
    XDefineCursor(dpy_, win_, XCreateFontCursor(dpy_, XC_hand2));
    gc_ = XCreateGC(dpy_, win_, 0, nullptr);
    // A running compositor owns the selection _NET_WM_CM_S<screen>; apply_shape checks its owner
    // on every draw.
    compositor_atom_ = XInternAtom(dpy_, ("_NET_WM_CM_S" + std::to_string(screen)).c_str(), False);
    int event_base = 0, error_base = 0;
    has_shape_ = XShapeQueryExtension(dpy_, &event_base, &error_base);
    return true;
  }

  void loop() {
    const int xfd = ConnectionNumber(dpy_);
    for (;;) {
      // XPending also counts events Xlib has already read into its buffer, which poll on the
      // socket would not see, so these are drained first.
      while (XPending(dpy_)) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        handle(ev);
      }
      // Flushes requests made by the handlers before the thread sleeps in poll.
      XFlush(dpy_);
      pollfd fds[2] = {{xfd, POLLIN, 0}, {queue().wake, POLLIN, 0}};
      // A signal interrupting poll just loops again; any other poll error ends the loop and the
      // thread's work.
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents & POLLIN) {
        std::uint64_t n = 0;
        (void)!::read(queue().wake, &n, sizeof n);
        std::deque<int> codes;
        {
          std::lock_guard g(queue().lock);
          // The codes are taken under the lock and handled after it is released, so posters never
          // wait on drawing.
          codes.swap(queue().codes);
        }
        for (int code : codes) on_code(code);
      }
      // A hangup or error on the X connection ends the loop, after any codes from this wake have
      // been handled.
      if (fds[0].revents & (POLLHUP | POLLERR)) return;
    }
  }

  void on_code(int code) {
    switch (code) {
      // Both codes redraw or hide by the showing condition as it stands now.
      case kTabPlaced:
      case kTabRedraw:
        if (tab_showing_condition()) {
          draw();
        } else {
          hide();
        }
        break;
      case kTabSwitchedOff:
        hide();
        break;
      case kTabRaise:
        // Only a mapped window that should still be showing is raised.
        if (tab_showing_condition() && mapped_) XRaiseWindow(dpy_, win_);
        break;
      default:
        break;
    }
  }

  void handle(XEvent& ev) {
    switch (ev.type) {
      case ButtonPress:
        // Only the left button counts, and screen-relative y is passed so a drag tracks the
        // pointer across the screen.
        if (ev.xbutton.button == Button1) input_.press(ev.xbutton.y_root);
        break;
      case ButtonRelease:
        if (ev.xbutton.button == Button1) input_.release();
        break;
      case MotionNotify: {
        // Only the latest position matters.
        while (XCheckTypedWindowEvent(dpy_, win_, MotionNotify, &ev)) {
        }
        input_.motion(ev.xmotion.y_root);
        break;
      }
      case EnterNotify:
        // Crossings caused by grabs and ungrabs do not count as entering.
        if (ev.xcrossing.mode == NotifyNormal) input_.enter();
        break;
      case LeaveNotify:
        // Another client grabbing the pointer ends a press or drag.
        if (ev.xcrossing.mode == NotifyGrab) input_.capture_lost();
        input_.leave();
        break;
      default:
        break;
    }
  }

  void hide() {
    if (mapped_) XUnmapWindow(dpy_, win_);
    mapped_ = false;
  }

  // A drag moves only y; x stays at the tab rectangle's current x.
  void move_to(std::int32_t y) { XMoveWindow(dpy_, win_, tab_rect_now().x, y); }

  void redraw_if_showing() {
    if (tab_showing_condition()) draw();
  }

  // The picture to the window's background, so the server repaints it
  // itself; the window placed and sized to the tab's rectangle and shown.
  void draw() {
    const Rect r = tab_rect_now();
    const TabImage img = edge_tab_paint(tab_paint_input_now());
    // An empty picture changes nothing, and the window keeps whatever it showed last.
    if (img.bgra.empty()) return;
    // The pixmap is made again only when the picture's size changes.
    if (!pixmap_ || pixmap_w_ != img.width || pixmap_h_ != img.height) {
      if (pixmap_) XFreePixmap(dpy_, pixmap_);
      pixmap_ = XCreatePixmap(dpy_, win_, static_cast<unsigned>(img.width), static_cast<unsigned>(img.height),
                              static_cast<unsigned>(depth_));
      pixmap_w_ = img.width;
      pixmap_h_ = img.height;
    }
    // XCreateImage borrows the vector's bytes: rows of width times 4 bytes, 32-bit pixels.
    XImage* xi = XCreateImage(dpy_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                              const_cast<char*>(reinterpret_cast<const char*>(img.bgra.data())),
                              static_cast<unsigned>(img.width), static_cast<unsigned>(img.height), 32, img.width * 4);
    if (xi) {
      // The bytes are blue, green, red, alpha: a little-endian 32-bit pixel.
      xi->byte_order = LSBFirst;
      XPutImage(dpy_, pixmap_, gc_, xi, 0, 0, 0, 0, static_cast<unsigned>(img.width),
                static_cast<unsigned>(img.height));
      xi->data = nullptr;  // the vector owns the pixels
      XDestroyImage(xi);
    }
    // The background is set here and XClearWindow below repaints the window from it.
    XSetWindowBackgroundPixmap(dpy_, win_, pixmap_);
    XMoveResizeWindow(dpy_, win_, r.x, r.y, static_cast<unsigned>(img.width), static_cast<unsigned>(img.height));
    apply_shape(img);
    XClearWindow(dpy_, win_);
    if (!mapped_) {
      // The first draw maps the window on top of the others.
      XMapRaised(dpy_, win_);
      mapped_ = true;
    }
    XFlush(dpy_);
  }

  // Without a compositor the alpha is not blended: the window is cut to the
  // body's shape instead (pixels at least half covered).
  void apply_shape(const TabImage& img) {
    if (!has_shape_) return;
    // Blending needs both the 32-bit visual and a running compositor; otherwise the window is cut
    // to shape.
    const bool composited = depth_ == 32 && XGetSelectionOwner(dpy_, compositor_atom_) != None;
    if (composited) {
      // A mask of None gives back the full rectangle once a compositor appears.
      if (shaped_) XShapeCombineMask(dpy_, win_, ShapeBounding, 0, 0, None, ShapeSet);
      shaped_ = false;
      return;
    }
    std::vector<XRectangle> rects;
    // Each row is scanned for runs of alpha at least 128, and each run becomes a rectangle one
    // pixel high. For example, alphas 0,200,255,100,130 give x 1 width 2 and x 4 width 1. The
    // scan's row-then-column order is the YXBanded order passed below.
    for (std::int32_t y = 0; y < img.height; ++y) {
      const std::uint8_t* row = img.bgra.data() + static_cast<std::size_t>(y) * img.width * 4;
      std::int32_t x = 0;
      while (x < img.width) {
        while (x < img.width && row[x * 4 + 3] < 128) ++x;
        const std::int32_t start = x;
        while (x < img.width && row[x * 4 + 3] >= 128) ++x;
        if (x > start)
          rects.push_back(XRectangle{static_cast<short>(start), static_cast<short>(y),
                                     static_cast<unsigned short>(x - start), 1});
      }
    }
    XShapeCombineRectangles(dpy_, win_, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet,
                            YXBanded);
    shaped_ = true;
  }

  std::function<void()> toggle_;
  // TabInput drives the window through these actions: move on drag, redraw, toggle the panel, and
  // save the tab's fraction.
  TabInput input_{TabInputActions{
      [this](std::int32_t y) { move_to(y); },
      [this] { redraw_if_showing(); },
      [this] {
        if (toggle_) toggle_();
      },
      [](double fraction) { save_tab_fraction(fraction); },
  }};
  Display* dpy_ = nullptr;
  Window root_ = 0;
  Window win_ = 0;
  Visual* visual_ = nullptr;
  int depth_ = 24;
  Colormap colormap_ = 0;
  GC gc_ = nullptr;
  Pixmap pixmap_ = 0;
  std::int32_t pixmap_w_ = 0;
  std::int32_t pixmap_h_ = 0;
  Atom compositor_atom_ = None;
  bool has_shape_ = false;
  bool shaped_ = false;
  bool mapped_ = false;
};

}  // namespace

void start_edge_tab_thread(std::function<void()> toggle_panel) {
  static std::atomic<bool> started{false};
  // Only the first call starts a thread; later calls return at once.
  if (started.exchange(true)) return;
  // Opened here, on the caller's thread, and then the tab thread's alone.
  Display* dpy = x11::open_display().release();
  if (!dpy) return;
  // Lives, with its thread, as long as the process.
  auto* tab = new EdgeTab(dpy, std::move(toggle_panel));
  // Detached: the thread is never joined.
  std::thread([tab] { tab->run(); }).detach();
}

}  // namespace zelto
