// Screen capture and the foreground probe on a private X display (with_x.sh).
#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros that clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <bit>
#include <clocale>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture.hpp"
#include "capture/png.hpp"
#include "platform/display.hpp"
#include "platform/foreground.hpp"
#include "platform/linux/x11_screen_grab.hpp"
#include "store/paths.hpp"
#include "support/temp_home.hpp"
#include "util/json.hpp"

namespace zelto {
namespace {

struct Rgb {
  unsigned char r, g, b;
};

class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    d_ = XOpenDisplay(nullptr);
    ASSERT_NE(d_, nullptr) << "no X display";
  }
  void TearDown() override {
    for (Window w : windows_) XDestroyWindow(d_, w);
    XSync(d_, False);
    XCloseDisplay(d_);
  }

  // A window of one colour, placed exactly (the window manager keeps out).
  Window coloured(int x, int y, int w, int h, Rgb c) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = (static_cast<unsigned long>(c.r) << 16) | (c.g << 8) | c.b;
    const Window win = XCreateWindow(d_, DefaultRootWindow(d_), x, y, w, h, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d_, win);
    XSync(d_, False);
    windows_.push_back(win);
    return win;
  }

  // Maps `win` and asks the window manager to make it the active window
  // until the foreground probe sees it there (or gives up after 5 s);
  // returns what the probe saw last.
  std::optional<ForegroundApp> bring_to_front(Window win) {
    XMapRaised(d_, win);
    XSync(d_, False);
    std::optional<ForegroundApp> front;
    for (int i = 0; i < 100; ++i) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = win;
      e.xclient.message_type = XInternAtom(d_, "_NET_ACTIVE_WINDOW", False);
      e.xclient.format = 32;
      e.xclient.data.l[0] = 2;
      XSendEvent(d_, DefaultRootWindow(d_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
      XSync(d_, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      front = foreground_app();
      if (front && front->window == win) break;
    }
    return front;
  }

  void settle() {
    XSync(d_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }

  Display* d_ = nullptr;
  std::vector<Window> windows_;
  // What the captures copy the screen through.
  std::shared_ptr<DisplayAccess> display_ = system_display();
};

void expect_pixel(const RgbaImage& img, std::uint32_t x, std::uint32_t y, Rgb c) {
  const std::uint8_t* p = img.pixels.data() + (static_cast<std::size_t>(y) * img.width + x) * 4;
  EXPECT_EQ(p[0], c.r) << x << "," << y;
  EXPECT_EQ(p[1], c.g) << x << "," << y;
  EXPECT_EQ(p[2], c.b) << x << "," << y;
  EXPECT_EQ(p[3], 255) << x << "," << y;
}

bool all_opaque(const RgbaImage& img) {
  for (std::size_t i = 3; i < img.pixels.size(); i += 4)
    if (img.pixels[i] != 255) return false;
  return true;
}

TEST_F(Desktop, CaptureOfAllHasTheScreenSizeAndTheWindowsColours) {
  testing::TempHome home;
  coloured(100, 100, 200, 150, {255, 0, 0});
  coloured(700, 400, 100, 100, {0, 200, 30});
  coloured(1000, 50, 60, 60, {17, 34, 251});
  settle();
  const auto shot = grab_screen("all", *display_, {});
  ASSERT_TRUE(shot) << shot.error();
  const Screen* s = DefaultScreenOfDisplay(d_);
  EXPECT_EQ(shot->width, static_cast<std::uint32_t>(s->width));
  EXPECT_EQ(shot->height, static_cast<std::uint32_t>(s->height));
  EXPECT_EQ(shot->source, "screen");
  EXPECT_EQ(shot->path, path_text(shots_dir() / ("shot-" + std::to_string(shot->ts) + ".png")));
  const auto img = decode_png_rgba(shot->path);
  ASSERT_TRUE(img) << img.error();
  ASSERT_EQ(img->width, shot->width);
  expect_pixel(*img, 150, 150, {255, 0, 0});
  expect_pixel(*img, 299, 249, {255, 0, 0});
  expect_pixel(*img, 750, 450, {0, 200, 30});
  expect_pixel(*img, 1030, 80, {17, 34, 251});
  EXPECT_TRUE(all_opaque(*img));
  EXPECT_FALSE(capturing().load());
}

TEST_F(Desktop, OtherScopesTakeTheMonitorUnderThePointer) {
  testing::TempHome home;
  const Window root = DefaultRootWindow(d_);
  const Screen* s = DefaultScreenOfDisplay(d_);
  const int half = s->width / 2;
  // Two monitors side by side, as `xrandr --setmonitor` defines them.
  auto add_monitor = [&](const char* name, int x, int w) {
    XRRMonitorInfo* m = XRRAllocateMonitor(d_, 0);
    m->name = XInternAtom(d_, name, False);
    m->x = x;
    m->y = 0;
    m->width = w;
    m->height = s->height;
    m->mwidth = w / 4;
    m->mheight = s->height / 4;
    XRRSetMonitor(d_, root, m);
    XFree(m);
  };
  add_monitor("ZLEFT", 0, half);
  add_monitor("ZRIGHT", half, s->width - half);
  coloured(half + 40, 60, 50, 50, {250, 250, 0});
  coloured(20, 60, 50, 50, {0, 255, 255});
  settle();

  XWarpPointer(d_, None, root, 0, 0, 0, 0, half + 200, 300);
  settle();
  auto right = grab_screen("screen", *display_, {});
  XWarpPointer(d_, None, root, 0, 0, 0, 0, 5, 5);
  settle();
  auto left = grab_screen("All", *display_, {});  // not exactly "all": the pointer's monitor
  XRRDeleteMonitor(d_, root, XInternAtom(d_, "ZLEFT", False));
  XRRDeleteMonitor(d_, root, XInternAtom(d_, "ZRIGHT", False));
  XSync(d_, False);

  ASSERT_TRUE(right) << right.error();
  ASSERT_TRUE(left) << left.error();
  EXPECT_EQ(right->width, static_cast<std::uint32_t>(s->width - half));
  EXPECT_EQ(left->width, static_cast<std::uint32_t>(half));
  const auto r = decode_png_rgba(right->path);
  const auto l = decode_png_rgba(left->path);
  ASSERT_TRUE(r && l);
  expect_pixel(*r, 60, 80, {250, 250, 0});
  expect_pixel(*l, 40, 80, {0, 255, 255});
}

TEST_F(Desktop, ThePanelIsShownAgainAfterAFailedCaptureToo) {
  testing::TempHome home;
  std::vector<std::string> calls;
  CaptureHooks hooks;
  hooks.panel_seen = [] { return PanelSeen{true, false}; };
  hooks.hide_panel = [&] { calls.push_back("hide"); };
  hooks.show_panel = [&](bool focus) {
    calls.push_back(std::string(capturing().load() ? "show while capturing" : "show") + (focus ? " focused" : ""));
  };
  hooks.notify_tab = [&](int code) { calls.push_back("tab " + std::to_string(code) + (capturing() ? " on" : " off")); };
  const std::string display = std::getenv("DISPLAY");
  ::unsetenv("DISPLAY");
  const auto failed = grab_screen("screen", *display_, hooks);
  ::setenv("DISPLAY", display.c_str(), 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Could not find the screen.");
  EXPECT_EQ(calls, (std::vector<std::string>{"hide", "tab 3 on", "tab 3 off", "show"}));
  EXPECT_TRUE(std::filesystem::is_empty(shots_dir()));

  // A panel that held the keyboard focus is given it back.
  calls.clear();
  hooks.panel_seen = [] { return PanelSeen{true, true}; };
  ASSERT_TRUE(grab_screen("all", *display_, hooks));
  EXPECT_EQ(calls, (std::vector<std::string>{"hide", "tab 3 on", "tab 3 off", "show focused"}));

  calls.clear();
  hooks.panel_seen = [] { return PanelSeen{}; };
  ASSERT_TRUE(grab_screen("all", *display_, hooks));
  EXPECT_EQ(calls, (std::vector<std::string>{"tab 3 on", "tab 3 off"}));
}

TEST_F(Desktop, ZeltoHostCapturesTheScreen) {
  testing::TempHome home;
  const char* host = std::getenv("ZELTO_HOST");
  ASSERT_NE(host, nullptr);
  const std::string cmd = std::string(host) + " call capture_screen '{\"scope\":\"all\"}'";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[4096] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, p);
  ASSERT_EQ(::pclose(p), 0);
  const auto reply = parse_json(std::string_view(buf, n));
  ASSERT_TRUE(reply && reply->is_object()) << buf;
  const std::string keys = [&] {
    std::string k;
    for (auto it = reply->begin(); it != reply->end(); ++it) k += it.key() + " ";
    return k;
  }();
  EXPECT_EQ(keys, "path width height ts source ");
  EXPECT_EQ((*reply)["width"], DefaultScreenOfDisplay(d_)->width);
  EXPECT_TRUE(decode_png_rgba((*reply)["path"].get<std::string>()));
}

TEST_F(Desktop, ForegroundAppGivesTheProgramAndA511UnitTitle) {
  const Window root = DefaultRootWindow(d_);
  const Window win = XCreateSimpleWindow(d_, root, 50, 50, 300, 200, 0, 0, 0x808080);
  windows_.push_back(win);
  const std::string title(600, 'T');
  XChangeProperty(d_, win, XInternAtom(d_, "_NET_WM_NAME", False), XInternAtom(d_, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
  const long pid = ::getpid();
  XChangeProperty(d_, win, XInternAtom(d_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  const std::optional<ForegroundApp> front = bring_to_front(win);
  ASSERT_TRUE(front);
  ASSERT_EQ(front->window, win);
  EXPECT_EQ(front->title, std::string(511, 'T'));
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  EXPECT_EQ(front->exe, std::string(path_file_name(self)));
}

// A window without _NET_WM_NAME whose WM_NAME is COMPOUND_TEXT (as older
// toolkits write titles outside Latin-1) or Latin-1 STRING reads as UTF-8.
TEST_F(Desktop, ForegroundTitleFromWmNameIsConvertedToUtf8) {
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  ASSERT_TRUE(XSupportsLocale());
  const Window root = DefaultRootWindow(d_);
  struct Case {
    XICCEncodingStyle style;
    std::string title;
  };
  const Case cases[] = {
      {XCompoundTextStyle, "Caf\xC3\xA9 \xE2\x80\x94 \xCE\xB1\xCE\xB2\xCE\xB3 notes"},  // Café — αβγ notes
      {XStringStyle, "Caf\xC3\xA9 menu"},
  };
  for (const auto& c : cases) {
    const Window win = XCreateSimpleWindow(d_, root, 60, 60, 200, 100, 0, 0, 0x404040);
    windows_.push_back(win);
    char* items[] = {const_cast<char*>(c.title.c_str())};
    XTextProperty prop{};
    ASSERT_EQ(Xutf8TextListToTextProperty(d_, items, 1, c.style, &prop), Success);
    XSetWMName(d_, win, &prop);
    if (c.style == XCompoundTextStyle) EXPECT_EQ(prop.encoding, XInternAtom(d_, "COMPOUND_TEXT", False));
    XFree(prop.value);
    const std::optional<ForegroundApp> front = bring_to_front(win);
    ASSERT_TRUE(front);
    ASSERT_EQ(front->window, win);
    EXPECT_EQ(front->title, c.title);
  }
}

// X images of every layout the grab may meet become the same RGBA: 32-bit
// pixels in unpadded rows where they are (the common masks, other masks,
// the other byte order), padded rows and 16-bit pixels copied.
TEST_F(Desktop, ImagesOfEveryLayoutBecomeRgba) {
  struct Case {
    const char* name;
    int depth;
    unsigned long red, green, blue;
    int byte_order;
    int row_padding;  // bytes after each row
    bool in_place;
  };
  const Case cases[] = {
      {"32-bit, the common masks", 24, 0xFF0000, 0xFF00, 0xFF, LSBFirst, 0, true},
      {"32-bit, blue and red swapped", 24, 0xFF, 0xFF00, 0xFF0000, LSBFirst, 0, true},
      {"32-bit, most significant byte first", 24, 0xFF0000, 0xFF00, 0xFF, MSBFirst, 0, true},
      {"32-bit, padded rows", 24, 0xFF0000, 0xFF00, 0xFF, LSBFirst, 8, false},
      {"16-bit, 5-6-5", 16, 0xF800, 0x07E0, 0x001F, LSBFirst, 0, false},
  };
  // Channel values as the image holds them, and as RGBA wants them: 8 bits
  // for the 24-bit cases; 5, 6 and 5 bits spread over 0-255 for 16 bits.
  struct Pixel {
    unsigned long r, g, b;
    Rgb want;
  };
  const std::vector<Pixel> wide = {{255, 0, 0, {255, 0, 0}},   {0, 200, 30, {0, 200, 30}},
                                   {17, 34, 251, {17, 34, 251}}, {1, 2, 3, {1, 2, 3}},
                                   {128, 64, 32, {128, 64, 32}}, {0, 0, 0, {0, 0, 0}}};
  const std::vector<Pixel> narrow = {{31, 63, 31, {255, 255, 255}}, {0, 0, 0, {0, 0, 0}}, {16, 32, 8, {132, 130, 66}},
                                     {31, 0, 0, {255, 0, 0}},       {0, 63, 0, {0, 255, 0}}, {1, 1, 1, {8, 4, 8}}};
  const int w = 3, h = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Visual visual{};
    visual.c_class = TrueColor;
    visual.red_mask = c.red;
    visual.green_mask = c.green;
    visual.blue_mask = c.blue;
    visual.bits_per_rgb = 8;
    const int bpp = c.depth == 16 ? 2 : 4;
    const int stride = w * bpp + c.row_padding;
    auto* data = static_cast<char*>(std::calloc(static_cast<std::size_t>(stride) * h, 1));
    XImage* img = XCreateImage(d_, &visual, static_cast<unsigned>(c.depth), ZPixmap, 0, data, w, h, 8, stride);
    ASSERT_NE(img, nullptr);
    std::shared_ptr<XImage> owned(img, [](XImage* i) { XDestroyImage(i); });
    ASSERT_EQ(img->bits_per_pixel, bpp * 8);
    img->byte_order = c.byte_order;
    ASSERT_NE(XInitImage(img), 0);
    const auto& pixels = c.depth == 16 ? narrow : wide;
    auto place = [](unsigned long v, unsigned long mask) { return v << std::countr_zero(mask); };
    for (int i = 0; i < w * h; ++i) {
      const Pixel& p = pixels[static_cast<std::size_t>(i)];
      XPutPixel(img, i % w, i / w, place(p.r, c.red) | place(p.g, c.green) | place(p.b, c.blue));
    }

    const ScreenPixels out = image_to_rgba(img, owned);
    ASSERT_EQ(out.width, 3u);
    ASSERT_EQ(out.height, 2u);
    ASSERT_EQ(out.rgba.size(), 3u * 2 * 4);
    EXPECT_EQ(out.rgba.data() == reinterpret_cast<const std::uint8_t*>(data), c.in_place);
    for (int i = 0; i < w * h; ++i) {
      const Rgb want = pixels[static_cast<std::size_t>(i)].want;
      const std::uint8_t* got = out.rgba.data() + static_cast<std::size_t>(i) * 4;
      EXPECT_EQ((std::vector<int>{got[0], got[1], got[2], got[3]}), (std::vector<int>{want.r, want.g, want.b, 255}))
          << "pixel " << i;
    }
  }
}

}  // namespace
}  // namespace zelto
