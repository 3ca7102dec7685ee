// The screen capture on a busy 1920 x 1080 desktop, side by side with
// ImageMagick's import. Run on a display of its own (Xvfb); HOME must point
// at a scratch folder, where the screenshots go (each is deleted at once).
//   zelto-capture-bench RUNS IMPORT_PROGRAM SCRATCH_PNG
// Draws the desktop, then alternates capture_screen's capture (whole, and its
// own work without the fixed pause before it) and
// `IMPORT_PROGRAM -window root SCRATCH_PNG`. Prints KEY=VALUE lines (seconds).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "capture/capture.hpp"
#include "capture/png.hpp"
#include "platform/display.hpp"
#include "platform/screen_grab.hpp"

extern char** environ;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

using Pixels = std::vector<std::uint32_t>;  // 0xRRGGBB, row by row

struct Painter {
  int w, h;
  Pixels px;
  std::mt19937 rng{7};

  Painter(int width, int height, std::uint32_t fill) : w(width), h(height), px(static_cast<std::size_t>(w) * h, fill) {}

  void rect(int x, int y, int rw, int rh, std::uint32_t c) {
    for (int yy = std::max(0, y); yy < std::min(h, y + rh); ++yy)
      for (int xx = std::max(0, x); xx < std::min(w, x + rw); ++xx) px[static_cast<std::size_t>(yy) * w + xx] = c;
  }

  // Lines of made-up words: each letter a random 5 x 9 pattern of ink in a
  // 7 x 16 cell, as rendered text looks to a compressor.
  void text(int x, int y, int rw, int rh, const std::vector<std::uint32_t>& inks) {
    std::uniform_int_distribution<int> word_len(2, 10), bit(0, 2), ink(0, static_cast<int>(inks.size()) - 1);
    for (int line = y + 4; line + 16 <= y + rh; line += 18) {
      int cx = x + 6;
      const int indent = 14 * (std::uniform_int_distribution<int>(0, 3)(rng));
      cx += indent;
      const int end = x + rw - 6 - std::uniform_int_distribution<int>(0, rw / 3)(rng);
      while (cx + 70 < end) {
        const int n = word_len(rng);
        const std::uint32_t c = inks[static_cast<std::size_t>(ink(rng))];
        for (int i = 0; i < n; ++i, cx += 7)
          for (int gy = 0; gy < 9; ++gy)
            for (int gx = 0; gx < 5; ++gx)
              if (bit(rng) == 0) px[static_cast<std::size_t>(line + 3 + gy) * w + cx + gx] = c;
        cx += 7;
      }
    }
  }

  // A smooth, photo-like area.
  void photo(int x, int y, int rw, int rh) {
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int yy = y; yy < y + rh; ++yy)
      for (int xx = x; xx < x + rw; ++xx) {
        auto ch = [&](double f) {
          const int v = static_cast<int>(128 + 90 * std::sin((xx * f + yy * (0.013 - f / 3)) * 0.9)) + noise(rng);
          return static_cast<std::uint32_t>(std::clamp(v, 0, 255));
        };
        px[static_cast<std::size_t>(yy) * w + xx] = ch(0.011) << 16 | ch(0.017) << 8 | ch(0.007);
      }
  }

  void gradient() {
    for (int yy = 0; yy < h; ++yy)
      for (int xx = 0; xx < w; ++xx)
        px[static_cast<std::size_t>(yy) * w + xx] =
            static_cast<std::uint32_t>(20 + yy * 60 / h) << 16 | static_cast<std::uint32_t>(40 + xx * 80 / w) << 8 |
            static_cast<std::uint32_t>(90 + (xx + yy) * 100 / (w + h));
  }
};

// An override-redirect window showing `p` at (x, y), so that no window
// manager moves or decorates it.
Window show(Display* d, int x, int y, const Painter& p) {
  const int screen = DefaultScreen(d);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.background_pixel = 0;
  Window win = XCreateWindow(d, RootWindow(d, screen), x, y, static_cast<unsigned>(p.w), static_cast<unsigned>(p.h), 0,
                             CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
  Pixmap pm = XCreatePixmap(d, win, static_cast<unsigned>(p.w), static_cast<unsigned>(p.h),
                            static_cast<unsigned>(DefaultDepth(d, screen)));
  std::vector<std::uint32_t> data(p.px);
  XImage* img = XCreateImage(d, DefaultVisual(d, screen), static_cast<unsigned>(DefaultDepth(d, screen)), ZPixmap, 0,
                             reinterpret_cast<char*>(data.data()), static_cast<unsigned>(p.w),
                             static_cast<unsigned>(p.h), 32, 0);
  GC gc = XCreateGC(d, pm, 0, nullptr);
  XPutImage(d, pm, gc, img, 0, 0, 0, 0, static_cast<unsigned>(p.w), static_cast<unsigned>(p.h));
  img->data = nullptr;
  XDestroyImage(img);
  XFreeGC(d, gc);
  XSetWindowBackgroundPixmap(d, win, pm);
  XFreePixmap(d, pm);
  XMapRaised(d, win);
  return win;
}

// A desktop: a gradient background, an editor, a web page with a photo, a
// terminal and three plain coloured windows.
void draw_desktop(Display* d) {
  Painter background(kWidth, kHeight, 0);
  background.gradient();
  show(d, 0, 0, background);

  Painter editor(1100, 820, 0x1e1f29);
  editor.rect(0, 0, 1100, 30, 0x2b2d3a);
  editor.rect(0, 30, 220, 790, 0x23242f);
  editor.text(0, 40, 220, 780, {0xa0a4b8});
  editor.text(230, 40, 860, 780, {0xf8f8f2, 0xff79c6, 0x8be9fd, 0x50fa7b, 0xf1fa8c, 0x6272a4});
  show(d, 60, 50, editor);

  Painter page(820, 900, 0xffffff);
  page.rect(0, 0, 820, 70, 0xe8eaed);
  page.text(20, 90, 780, 260, {0x202124, 0x1a0dab});
  page.photo(40, 360, 420, 300);
  page.text(480, 360, 320, 300, {0x202124});
  page.text(20, 680, 780, 210, {0x3c4043});
  show(d, 1040, 120, page);

  Painter terminal(700, 380, 0x000000);
  terminal.text(0, 0, 700, 380, {0xd0d0d0, 0x5fd75f, 0x5f87ff});
  show(d, 300, 640, terminal);

  const std::uint32_t colours[] = {0xd03030, 0x30a050, 0x3050d0};
  for (int i = 0; i < 3; ++i) show(d, 1200 + i * 220, 860 - i * 40, Painter(260, 180, colours[i]));
  XSync(d, False);
}

double seconds(const std::function<bool()>& fn, bool& ok) {
  const auto t0 = std::chrono::steady_clock::now();
  ok = fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One capture of the whole desktop: `capture` answers the Shot; its file is
// deleted at once.
bool timed_capture(std::vector<double>& times,
                   const std::function<tl::expected<zelto::Shot, std::string>()>& capture) {
  std::string path;
  bool ok = false;
  times.push_back(seconds([&] {
    auto shot = capture();
    if (shot) path = shot->path;
    return static_cast<bool>(shot);
  }, ok));
  if (ok) std::filesystem::remove(path);
  return ok;
}

// capture_screen's capture whole, with its fixed pause for the panel
// program's edge tab to leave the screen.
tl::expected<zelto::Shot, std::string> capture_screen() {
  static const auto display = zelto::system_display();
  return zelto::grab_screen("all", *display, {});
}

// The capture's own work: the screen read and saved as a PNG file.
tl::expected<zelto::Shot, std::string> capture_work() {
  auto pixels = zelto::grab_screen_pixels(zelto::GrabArea::Desktop);
  if (!pixels) return tl::make_unexpected(pixels.error());
  return zelto::save_shot_png(pixels->rgba, pixels->width, pixels->height, "shot", "screen");
}

bool run_import(const std::string& program, const std::string& out) {
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("-window"),
                             const_cast<char*>("root"), const_cast<char*>(out.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void report(const char* key, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  std::cout << key << "_BEST=" << times.front() << "\n" << key << "_MEDIAN=" << times[times.size() / 2] << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: zelto-capture-bench RUNS IMPORT_PROGRAM SCRATCH_PNG\n";
    return 2;
  }
  const int runs = std::max(1, std::stoi(argv[1]));
  const std::string import_program = argv[2], scratch = argv[3];
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::cerr << "capture bench: no X display\n";
    return 1;
  }
  if (DisplayWidth(d, DefaultScreen(d)) != kWidth || DisplayHeight(d, DefaultScreen(d)) != kHeight ||
      DefaultDepth(d, DefaultScreen(d)) != 24) {
    std::cerr << "capture bench: the display must be 1920x1080x24\n";
    return 1;
  }
  draw_desktop(d);

  // The capture must show the desktop: its size, and the red window's colour.
  auto check = capture_screen();
  if (!check) {
    std::cerr << "capture bench: " << check.error() << "\n";
    return 1;
  }
  auto decoded = zelto::decode_png_rgba(check->path);
  std::cout << "PNG_BYTES=" << std::filesystem::file_size(check->path) << "\n";
  std::filesystem::remove(check->path);
  const std::size_t at = (static_cast<std::size_t>(950) * kWidth + 1300) * 4;
  if (!decoded || decoded->width != kWidth || decoded->height != kHeight || decoded->pixels[at] != 0xd0 ||
      decoded->pixels[at + 1] != 0x30 || decoded->pixels[at + 2] != 0x30 || decoded->pixels[at + 3] != 255) {
    std::cerr << "capture bench: the capture does not show the desktop\n";
    return 1;
  }

  std::vector<double> zelto_times, work_times, import_times, grab_times, encode_times;
  for (int i = 0; i < runs; ++i) {
    bool ok = false;
    // Alternate which goes first, so that neither always finds a warm cache.
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == (i % 2 == 0)) {
        if (!timed_capture(zelto_times, capture_screen) || !timed_capture(work_times, capture_work)) return 1;
      } else {
        import_times.push_back(seconds([&] { return run_import(import_program, scratch); }, ok));
        if (!ok) {
          std::cerr << "capture bench: " << import_program << " failed\n";
          return 1;
        }
      }
    }
    // The capture's two halves on their own.
    zelto::ScreenPixels pixels;
    grab_times.push_back(seconds([&] {
      auto p = zelto::grab_screen_pixels(zelto::GrabArea::Desktop);
      if (p) pixels = std::move(*p);
      return static_cast<bool>(p);
    }, ok));
    std::size_t bytes = 0;
    encode_times.push_back(seconds([&] {
      return static_cast<bool>(zelto::encode_png_rgba(pixels.rgba, pixels.width, pixels.height,
                                                      [&](const std::uint8_t*, std::size_t n) {
                                                        bytes += n;
                                                        return 0;
                                                      }));
    }, ok));
  }
  std::cout << "IMPORT_BYTES=" << std::filesystem::file_size(scratch) << "\n";
  report("ZELTO", zelto_times);
  report("WORK", work_times);
  report("IMPORT", import_times);
  report("GRAB", grab_times);
  report("ENCODE", encode_times);
  XCloseDisplay(d);
  return 0;
}
