#include "capture/png.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>

#include "support/temp_home.hpp"
#include "util/base64.hpp"

namespace zelto {
namespace {

namespace fs = std::filesystem;

// A 2x3 PNG (RGBA, 8 bits) as standard Base64.
const char* kPngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAADCAYAAAC56t6BAAAAEUlEQVR4nGP4z8DwH4QZMBgAoXkL9U3EmgcAAAAASUVORK5CYII=";

fs::path write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(Png, SizeOnlyForPngsThatDecodeAndFitTheLimits) {
  testing::TempHome home;
  const fs::path ok = write(home.root() / "ok.png", *decode_base64(kPngBase64));
  ASSERT_TRUE(png_size(ok));
  EXPECT_EQ(png_size(ok)->width, 2u);
  EXPECT_EQ(png_size(ok)->height, 3u);
  auto rgba = decode_png_rgba(ok);
  ASSERT_TRUE(rgba);
  EXPECT_EQ(rgba->pixels.size(), 2u * 3u * 4u);

  std::string truncated = *decode_base64(kPngBase64);
  truncated.resize(truncated.size() - 20);
  EXPECT_FALSE(png_size(write(home.root() / "cut.png", truncated)));
  EXPECT_EQ(decode_png_rgba(home.root() / "cut.png").error(), "Could not decode the image.");

  // A header that declares 100000 x 100000 pixels is refused before decoding.
  std::string huge = *decode_base64(kPngBase64);
  const unsigned char dims[8] = {0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0};
  huge.replace(16, 8, reinterpret_cast<const char*>(dims), 8);
  // The header's checksum is fixed so that only the size is wrong.
  const uLong crc = ::crc32(0L, reinterpret_cast<const Bytef*>(huge.data() + 12), 17);
  for (int k = 0; k < 4; ++k) huge[29 + k] = static_cast<char>((crc >> (24 - 8 * k)) & 0xFF);
  const fs::path big = write(home.root() / "huge.png", huge);
  EXPECT_FALSE(png_size(big));
  EXPECT_FALSE(decode_png_rgba(big));
}

}  // namespace
}  // namespace zelto
