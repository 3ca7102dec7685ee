// The screen's pixels over X11: MIT-SHM when the server offers it (one copy
// into shared memory), else XGetImage; converted to RGBA through the
// visual's colour masks.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/linux/x11_display.hpp"
#include "platform/linux/x11_screen_grab.hpp"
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

// Whether the image holds 32-bit pixels, rows without padding, that can be
// turned into RGBA where they are.
bool convertible_in_place(const XImage* img) {
  return img->bits_per_pixel == 32 && img->bytes_per_line == img->width * 4;
}

// Pixel by pixel through the visual's masks into `dst`, which may be the
// image's own memory when convertible_in_place: each pixel is read before
// its bytes are written over.
void masks_to_rgba(XImage* img, std::uint8_t* dst) {
  const Channel r(img->red_mask), g(img->green_mask), b(img->blue_mask);
  for (int y = 0; y < img->height; ++y) {
    for (int x = 0; x < img->width; ++x, dst += 4) {
      const unsigned long p = XGetPixel(img, x, y);
      dst[0] = r.value(p);
      dst[1] = g.value(p);
      dst[2] = b.value(p);
      dst[3] = 255;
    }
  }
}

// 32-bit pixels to RGBA in their own memory, in one pass.
void to_rgba_in_place(XImage* img) {
  const bool common = std::endian::native == std::endian::little && img->byte_order == LSBFirst &&
                      img->red_mask == 0xFF0000 && img->green_mask == 0xFF00 && img->blue_mask == 0xFF;
  auto* px = reinterpret_cast<std::uint8_t*>(img->data);
  if (!common) {
    masks_to_rgba(img, px);
    return;
  }
  // The common visual: bytes B, G, R, unused.
  const std::size_t n = static_cast<std::size_t>(img->width) * static_cast<std::size_t>(img->height);
  for (std::size_t i = 0; i < n; ++i, px += 4) {
    std::uint32_t p;
    std::memcpy(&p, px, 4);
    const std::uint32_t rgba = (p >> 16 & 0xFF) | (p & 0xFF00) | (p & 0xFF) << 16 | 0xFF000000u;
    std::memcpy(px, &rgba, 4);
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

// Copies through shared memory and converts there, so that the segment is
// the capture's only copy of the screen; false when MIT-SHM is missing or
// refuses.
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
  const std::size_t size = static_cast<std::size_t>(img->bytes_per_line) * img->height;
  shm.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (shm.shmid < 0) return false;
  shm.shmaddr = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
  // Removed at once: the segment lives until both sides detach.
  shmctl(shm.shmid, IPC_RMID, nullptr);
  if (shm.shmaddr == reinterpret_cast<char*>(-1)) return false;
  // Detached from this process when the last holder of the pixels lets go.
  std::shared_ptr<const void> segment(shm.shmaddr, [](char* addr) { shmdt(addr); });
  img->data = shm.shmaddr;
  shm.readOnly = False;
  bool ok = XShmAttach(d, &shm) != 0;
  XSync(d, False);
  if (ok) ok = XShmGetImage(d, root, img, r.x, r.y, AllPlanes) != 0;
  XShmDetach(d, &shm);
  XSync(d, False);
  if (ok) {
#ifdef MADV_POPULATE_WRITE
    // Maps the pages the server filled in one go rather than one fault at a time.
    madvise(shm.shmaddr, size, MADV_POPULATE_WRITE);
#endif
    out = image_to_rgba(img, segment);
  }
  img->data = nullptr;
  return ok;
}

}  // namespace

ScreenPixels image_to_rgba(XImage* img, std::shared_ptr<const void> memory) {
  ScreenPixels out;
  out.width = static_cast<std::uint32_t>(img->width);
  out.height = static_cast<std::uint32_t>(img->height);
  const std::size_t size = static_cast<std::size_t>(out.width) * out.height * 4;
  if (convertible_in_place(img)) {
    to_rgba_in_place(img);
    out.rgba = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(img->data), size);
    out.memory = std::move(memory);
  } else {
    auto buffer = std::make_shared<std::vector<std::uint8_t>>(size);
    masks_to_rgba(img, buffer->data());
    out.rgba = std::span<const std::uint8_t>(*buffer);
    out.memory = std::move(buffer);
  }
  return out;
}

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
  if (shm_grab(d, root, rect, out)) return out;
  std::shared_ptr<XImage> img(XGetImage(d, root, rect.x, rect.y, static_cast<unsigned>(rect.width),
                                        static_cast<unsigned>(rect.height), AllPlanes, ZPixmap),
                              ImageDeleter());
  if (!img) return tl::make_unexpected(std::string("The screen could not be read."));
  return image_to_rgba(img.get(), img);
}

}  // namespace zelto
