// The 256 MB limit on clipboard pictures, at its boundary. A picture over
// the limit lies on memory that cannot be read at all, so that refusing it
// after touching (or copying) a single byte crashes the test.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/clipboard_image.hpp"
#include "platform/linux/gtk_clipboard_image.hpp"

namespace zelto {
namespace {

constexpr std::uint64_t kCap = kMaxClipboardPictureBytes;

// An address range of `size` bytes that costs no memory and faults on any
// access (or, readable, reads as zeros from the shared zero page).
class Reserved {
 public:
  Reserved(std::size_t size, int prot) : size_(size) {
    void* p = ::mmap(nullptr, size, prot, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    addr_ = p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
  }
  ~Reserved() {
    if (addr_) ::munmap(addr_, size_);
  }
  Reserved(const Reserved&) = delete;
  Reserved& operator=(const Reserved&) = delete;
  std::uint8_t* data() const { return addr_; }

 private:
  std::size_t size_;
  std::uint8_t* addr_;
};

TEST(ClipboardPictureLimit, PngDataOverTheLimitIsRefusedUnread) {
  Reserved unreadable(kCap + 4096, PROT_NONE);
  ASSERT_NE(unreadable.data(), nullptr);
  EXPECT_FALSE(picture_from_png_data(unreadable.data(), static_cast<std::int64_t>(kCap) + 1));
  EXPECT_FALSE(picture_from_png_data(unreadable.data(), std::int64_t{4} << 30));
  // GTK's answers for no data.
  EXPECT_FALSE(picture_from_png_data(unreadable.data(), 0));
  EXPECT_FALSE(picture_from_png_data(unreadable.data(), -1));
  EXPECT_FALSE(picture_from_png_data(nullptr, 10));
}

TEST(ClipboardPictureLimit, PngDataOfExactlyTheLimitIsTaken) {
  // Reads as zeros without using memory; the copy taken is real (256 MB).
  Reserved zeros(kCap, PROT_READ);
  ASSERT_NE(zeros.data(), nullptr);
  auto taken = picture_from_png_data(zeros.data(), static_cast<std::int64_t>(kCap));
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->png.size(), kCap);
  EXPECT_EQ(taken->png.back(), 0);

  const std::vector<std::uint8_t> small = {0x89, 'P', 'N', 'G', 1, 2, 3};
  auto copied = picture_from_png_data(small.data(), static_cast<std::int64_t>(small.size()));
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->png, small);
}

// A picture GTK decoded: refused by its size as RGBA (4 bytes a pixel),
// whatever its own channels, before any copy; the pixel memory is unreadable.
TEST(ClipboardPictureLimit, DecodedPictureOverTheLimitIsRefusedUncopied) {
  struct Case {
    const char* name;
    int width, height;
    bool alpha;
  };
  // 8192 x 8192 is exactly 256 MB as RGBA; one more row or column is over.
  const Case cases[] = {
      {"RGBA, one row over", 8192, 8193, true},
      {"RGBA, one column over", 8193, 8192, true},
      {"RGB, one row over (192 MB as it is, over as RGBA)", 8192, 8193, false},
      {"RGB, far over", 30000, 30000, false},
  };
  for (const Case& c : cases) {
    const int channels = c.alpha ? 4 : 3;
    const std::size_t stride = static_cast<std::size_t>(c.width) * channels;
    Reserved unreadable(stride * c.height, PROT_NONE);
    ASSERT_NE(unreadable.data(), nullptr) << c.name;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(unreadable.data(), GDK_COLORSPACE_RGB, c.alpha, 8, c.width, c.height,
                                                 static_cast<int>(stride), nullptr, nullptr);
    ASSERT_NE(pixbuf, nullptr) << c.name;
    EXPECT_FALSE(picture_from_pixbuf(pixbuf)) << c.name;
    g_object_unref(pixbuf);
  }
}

TEST(ClipboardPictureLimit, DecodedPictureWithinTheLimitIsTakenAsRgba) {
  // 3 x 2 RGB with padded rows: taken as RGBA with alpha 255, padding dropped.
  const int stride = 12;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(stride) * 2, 0xEE);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int k = 0; k < 3; ++k) rgb[static_cast<std::size_t>(y * stride + x * 3 + k)] = static_cast<std::uint8_t>(y * 30 + x * 10 + k);
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, 3, 2, stride, nullptr, nullptr);
  ASSERT_NE(pixbuf, nullptr);
  auto taken = picture_from_pixbuf(pixbuf);
  g_object_unref(pixbuf);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->width, 3u);
  EXPECT_EQ(taken->height, 2u);
  std::vector<std::uint8_t> expected;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int k = 0; k < 4; ++k) expected.push_back(k == 3 ? 255 : static_cast<std::uint8_t>(y * 30 + x * 10 + k));
  EXPECT_EQ(taken->rgba, expected);
  EXPECT_TRUE(taken->png.empty());
}

}  // namespace
}  // namespace zelto
