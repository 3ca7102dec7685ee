/*
 * Checks the PNG decoder and the screenshot saver. Fixtures are built in memory with libpng's
 * writer and fed to decode_png_rgba twice, as a byte span and as a file on disk, then compared
 * with the expected 8-bit RGBA bytes. Other cases patch a valid header to claim a huge size, cut
 * or garble the input, or hand over a named pipe, and all must be refused. save_shot_png must
 * write one file under shots_dir that decodes back to the same pixels, and nothing when the pixel
 * count is wrong.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

#include <csetjmp>
#include <fstream>

#include "capture/capture.hpp"
#include "capture/png.hpp"
#include "store/paths.hpp"
#include "support/temp_home.hpp"

namespace zelto {
namespace {

// A PNG in memory with the given layout; `rows` are the raw sample bytes.
std::vector<std::uint8_t> make_png(std::uint32_t w, std::uint32_t h, int depth, int color,
                                   const std::vector<std::vector<std::uint8_t>>& rows, bool interlaced = false,
                                   const std::vector<png_color>& palette = {},
                                   const std::vector<png_byte>& trns = {}) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here; the writer is destroyed and an empty vector
  // returned, which the decoder then refuses, so a bad fixture fails its case.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "fixture could not be written";
    return {};
  }
  // Output goes through the io pointer into `out` rather than a FILE, so each chunk libpng hands
  // over is appended to the vector.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        v->insert(v->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, depth, color, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!trns.empty()) png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
  png_write_info(png, info);
  // PNG keeps 16-bit samples big-endian, so the swap lets rows be given low byte first: {0x00,
  // 0xAB} is the sample 0xAB00, and reduced to 8 bits it decodes to 0xAB.
  if (depth == 16) png_set_swap(png);  // rows below are given little-endian
  std::vector<png_bytep> ptrs;
  // png_write_image takes non-const row pointers; libpng only reads them, and `rows` outlives the
  // call.
  for (const auto& r : rows) ptrs.push_back(const_cast<png_bytep>(r.data()));
  png_write_image(png, ptrs.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

void spit(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(DecodePng, EveryLayoutBecomesEightBitRgba) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> png;
    std::vector<std::uint8_t> rgba;  // expected, 2x2 pixels
  };
  const std::vector<png_color> pal = {{255, 0, 0}, {0, 0, 255}};
  // Worked cases: in "palette with transparency" the 1-bit row 0x40 gives indices 0 and 1, and
  // tRNS has one entry, so index 0 gets alpha 0x20 while index 1 stays opaque. In "four-bit grey"
  // 0xF3 gives 0xF, widened to 255, and 0x3, widened to 0x33.
  const Case cases[] = {
      {"palette", make_png(2, 2, 8, PNG_COLOR_TYPE_PALETTE, {{0, 1}, {1, 0}}, false, pal),
       {255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255}},
      {"palette with transparency", make_png(2, 2, 1, PNG_COLOR_TYPE_PALETTE, {{0x40}, {0x80}}, false, pal, {0x20}),
       {255, 0, 0, 0x20, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 0x20}},
      {"one-bit grey", make_png(2, 2, 1, PNG_COLOR_TYPE_GRAY, {{0x80}, {0x40}}),
       {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"four-bit grey", make_png(2, 2, 4, PNG_COLOR_TYPE_GRAY, {{0xF3}, {0x01}}),
       {255, 255, 255, 255, 0x33, 0x33, 0x33, 255, 0, 0, 0, 255, 0x11, 0x11, 0x11, 255}},
      {"sixteen-bit grey", make_png(2, 2, 16, PNG_COLOR_TYPE_GRAY, {{0x00, 0xAB, 0xFF, 0x12}, {0, 0, 0xFF, 0xFF}}),
       {0xAB, 0xAB, 0xAB, 255, 0x12, 0x12, 0x12, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"grey with alpha", make_png(2, 2, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {{10, 20, 30, 40}, {50, 60, 70, 80}}),
       {10, 10, 10, 20, 30, 30, 30, 40, 50, 50, 50, 60, 70, 70, 70, 80}},
      {"rgb", make_png(2, 2, 8, PNG_COLOR_TYPE_RGB, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}),
       {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}},
      {"interlaced rgba",
       make_png(2, 2, 8, PNG_COLOR_TYPE_RGBA, {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}}, true),
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
  };
  testing::TempHome home;
  for (const Case& c : cases) {
    const auto mem = decode_png_rgba(std::span<const std::uint8_t>(c.png));
    ASSERT_TRUE(mem) << c.name << ": " << mem.error();
    EXPECT_EQ(mem->width, 2u) << c.name;
    EXPECT_EQ(mem->pixels, c.rgba) << c.name;
    // One path is overwritten for each case, so every disk decode reads only that case's bytes.
    const auto file = home.root() / "p.png";
    spit(file, c.png);
    const auto disk = decode_png_rgba(file);
    ASSERT_TRUE(disk) << c.name;
    EXPECT_EQ(disk->pixels, c.rgba) << c.name;
  }
}

TEST(DecodePng, HugeOrBrokenPicturesAreRefusedBeforeDecoding) {
  // A header declaring 16384 x 16384 (1 GB of RGBA) and no pixel data.
  auto png = make_png(1, 1, 8, PNG_COLOR_TYPE_RGB, {{1, 2, 3}});
  // IHDR follows the 8-byte signature: its length and type take bytes 8 to 15, width starts at 16
  // and height at 20. Its CRC covers the 4-byte type plus 13 data bytes, 17 bytes from offset 12,
  // and sits at 29.
  auto huge = png;
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) huge[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  put32(16, 16384);
  put32(20, 16384);
  // The CRC is recomputed so the header stays valid and the decoder reaches its size check; 16384
  // × 16384 × 4 is 1,073,741,824 bytes.
  const std::uint32_t crc = static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), huge.data() + 12, 17));
  put32(29, crc);
  auto r = decode_png_rgba(std::span<const std::uint8_t>(huge));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The image is too large.");
  // Cut short, garbage, empty.
  const std::vector<std::uint8_t> cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() - 20));
  EXPECT_FALSE(decode_png_rgba(std::span<const std::uint8_t>(cut)));
  const std::vector<std::uint8_t> junk(100, 0x89);
  EXPECT_FALSE(decode_png_rgba(std::span<const std::uint8_t>(junk)));
  EXPECT_FALSE(decode_png_rgba(std::span<const std::uint8_t>()));
  // A named pipe is never opened for reading.
  testing::TempHome home;
  const auto fifo = home.root() / "pipe.png";
  // With no writer, opening a fifo for reading would block, so this returns only if the decoder
  // declines before reading.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(decode_png_rgba(fifo));
}

TEST(SaveShotPng, WritesAnRgbaPngThatDecodesToTheSamePixels) {
  testing::TempHome home;
  std::vector<std::uint8_t> pixels(3 * 2 * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 11);
  // "clip" becomes the file name's prefix and "clipboard" the reported source, as the two checks
  // below show.
  const auto shot = save_shot_png(pixels, 3, 2, "clip", "clipboard");
  ASSERT_TRUE(shot) << shot.error();
  EXPECT_EQ(shot->path, path_text(shots_dir() / ("clip-" + std::to_string(shot->ts) + ".png")));
  EXPECT_EQ(write_shot_json(*shot).dump(),
            "{\"path\":" + Json(shot->path).dump() + ",\"width\":3,\"height\":2,\"ts\":" + std::to_string(shot->ts) +
                ",\"source\":\"clipboard\"}");
  const auto back = decode_png_rgba(shot->path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixels, pixels);
  // Pixels that do not match the size write nothing.
  const auto bad = save_shot_png(std::span<const std::uint8_t>(pixels).first(5), 3, 2, "shot", "screen");
  EXPECT_FALSE(bad);
  // Exactly one file, the first save's, shows the refused save wrote nothing.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(shots_dir())) ++files;
  EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace zelto
