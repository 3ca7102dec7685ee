// The screen's pixels over X11: MIT-SHM when the server offers it (one copy
// into shared memory), else XGetImage; converted to RGBA through the
// visual's colour masks.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/linux/x11_display.hpp"
#include "platform/screen_grab.hpp"

namespace zelto {

namespace {

struct ImageDeleter {
  void operator()(XImage* img) const { XDestroyImage(img); }
};
using ImagePtr = std::unique_ptr<XImage, ImageDeleter>;

// One colour channel of the visual: where it sits and how wide it is.
struct Channel {
  unsigned long mask;
  int shift;
  int bits;
  explicit Channel(unsigned long m) : mask(m), shift(m ? std::countr_zero(m) : 0), bits(std::popcount(m)) {}
  std::uint8_t value(unsigned long pixel) const {
    if (!mask) return 0;
    const unsigned long v = (pixel & mask) >> shift;
    if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
    // Spread fewer bits over 0-255.
    const unsigned long max = (1ul << bits) - 1;
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
};

void to_rgba(XImage* img, ScreenPixels& out) {
  const Channel r(img->red_mask), g(img->green_mask), b(img->blue_mask);
  const std::size_t w = out.width, h = out.height;
  out.rgba.resize(w * h * 4);
  std::uint8_t* dst = out.rgba.data();
  const bool fast = img->bits_per_pixel == 32 && img->byte_order == LSBFirst && img->red_mask == 0xFF0000 &&
                    img->green_mask == 0xFF00 && img->blue_mask == 0xFF;
  for (std::size_t y = 0; y < h; ++y) {
    if (fast) {
      const auto* src = reinterpret_cast<const std::uint8_t*>(img->data) + y * img->bytes_per_line;
      for (std::size_t x = 0; x < w; ++x, src += 4, dst += 4) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = 255;
      }
      continue;
    }
    for (std::size_t x = 0; x < w; ++x, dst += 4) {
      const unsigned long p = XGetPixel(img, static_cast<int>(x), static_cast<int>(y));
      dst[0] = r.value(p);
      dst[1] = g.value(p);
      dst[2] = b.value(p);
      dst[3] = 255;
    }
  }
}

// The monitors XRandR knows (those set with --setmonitor included).
std::vector<ScreenRect> monitors(Display* d, Window root) {
  std::vector<ScreenRect> out;
  int event_base = 0, error_base = 0;
  if (!XRRQueryExtension(d, &event_base, &error_base)) return out;
  int n = 0;
  XRRMonitorInfo* info = XRRGetMonitors(d, root, True, &n);
  if (!info) return out;
  for (int i = 0; i < n; ++i) out.push_back(ScreenRect{info[i].x, info[i].y, info[i].width, info[i].height});
  XRRFreeMonitors(info);
  return out;
}

// Copies through shared memory and converts straight from it; false when
// MIT-SHM is missing or refuses.
bool shm_grab(Display* d, Window root, const ScreenRect& r, ScreenPixels& out) {
  if (!XShmQueryExtension(d)) return false;
  const int screen = DefaultScreen(d);
  XShmSegmentInfo shm{};
  XImage* img = XShmCreateImage(d, DefaultVisual(d, screen), static_cast<unsigned>(DefaultDepth(d, screen)),
                                ZPixmap, nullptr, &shm, static_cast<unsigned>(r.width),
                                static_cast<unsigned>(r.height));
  if (!img) return false;
  // Destroyed with its data pointer cleared: the data is the shared segment.
  ImagePtr owned(img);
  shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(img->bytes_per_line) * img->height, IPC_CREAT | 0600);
  if (shm.shmid < 0) return false;
  shm.shmaddr = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
  // Removed at once: the segment lives until both sides detach.
  shmctl(shm.shmid, IPC_RMID, nullptr);
  if (shm.shmaddr == reinterpret_cast<char*>(-1)) return false;
  img->data = shm.shmaddr;
  shm.readOnly = False;
  bool ok = XShmAttach(d, &shm) != 0;
  XSync(d, False);
  if (ok) ok = XShmGetImage(d, root, img, r.x, r.y, AllPlanes) != 0;
  XSync(d, False);
  if (ok) to_rgba(img, out);
  XShmDetach(d, &shm);
  XSync(d, False);
  shmdt(shm.shmaddr);
  img->data = nullptr;
  return ok;
}

}  // namespace

tl::expected<ScreenPixels, std::string> grab_screen_pixels(GrabArea area) {
  const auto no_screen = tl::make_unexpected(std::string("Could not find the screen."));
  x11::DisplayPtr display = x11::open_display();
  if (!display) return no_screen;
  Display* d = display.get();
  const Window root = DefaultRootWindow(d);
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(d, root, &attrs)) return no_screen;
  ScreenRect rect{0, 0, attrs.width, attrs.height};
  if (area == GrabArea::PointerMonitor) {
    Window root_ret = 0, child = 0;
    int px = 0, py = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(d, root, &root_ret, &child, &px, &py, &wx, &wy, &mask)) px = py = 0;
    if (auto m = nearest_monitor(monitors(d, root), px, py)) rect = *m;
  }
  // Keep to the root: a monitor may reach past it.
  const int x0 = std::max(0, rect.x), y0 = std::max(0, rect.y);
  const int x1 = std::min(attrs.width, rect.x + rect.width), y1 = std::min(attrs.height, rect.y + rect.height);
  rect = ScreenRect{x0, y0, x1 - x0, y1 - y0};
  if (rect.width <= 0 || rect.height <= 0) return tl::make_unexpected(std::string("Nothing to capture."));

  ScreenPixels out;
  out.width = static_cast<std::uint32_t>(rect.width);
  out.height = static_cast<std::uint32_t>(rect.height);
  if (shm_grab(d, root, rect, out)) return out;
  ImagePtr img(XGetImage(d, root, rect.x, rect.y, static_cast<unsigned>(rect.width),
                         static_cast<unsigned>(rect.height), AllPlanes, ZPixmap));
  if (!img) return tl::make_unexpected(std::string("The screen could not be read."));
  to_rgba(img.get(), out);
  return out;
}

}  // namespace zelto
