// Reading PNG files with libpng. A picture's size is checked against limits
// before any pixel is decoded, so a file that declares a huge picture cannot
// make us allocate for it.
#pragma once

#include <tl/expected.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zelto {

// The largest picture decoded: each side at most this many pixels, and at
// most kMaxPngPixels in all (256 MB as RGBA).
inline constexpr std::uint32_t kMaxPngSide = 16384;
inline constexpr std::uint64_t kMaxPngPixels = std::uint64_t{64} << 20;

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, row by row
};

// The file decoded to 8-bit RGBA; fails with "Could not decode the image.",
// "Unsupported PNG format." or "The image is too large.".
tl::expected<RgbaImage, std::string> decode_png_rgba(const std::filesystem::path& path);

// The same from PNG bytes in memory.
tl::expected<RgbaImage, std::string> decode_png_rgba(std::span<const std::uint8_t> bytes);

// Receives the encoded bytes block by block; returns 0 or an error number.
using PngSink = std::function<int(const std::uint8_t* data, std::size_t size)>;

// Encodes 8-bit RGBA (top row first) as a PNG of one image, not interlaced,
// with fast compression and no ancillary chunks. Fails when the pixels do not
// match the size, or with the sink's error.
tl::expected<void, std::string> encode_png_rgba(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                std::uint32_t height, const PngSink& sink);

struct PngSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Width and height of a PNG that decodes completely (every row is decoded,
// one row at a time); nothing for anything else or a picture over the limits.
std::optional<PngSize> png_size(const std::filesystem::path& path);

}  // namespace zelto
