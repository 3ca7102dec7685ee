// Pictures on the desktop clipboard. Any thread: the work is handed to the
// main loop, which serves the clipboard, and the caller waits for it.
#pragma once

#include <tl/expected.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelto {

// The largest clipboard picture taken: 256 MB, as data or as pixels.
inline constexpr std::size_t kMaxClipboardPictureBytes = std::size_t{256} << 20;

struct ClipboardPicture {
  // The PNG bytes, when the clipboard offers image/png.
  std::vector<std::uint8_t> png;
  // Otherwise the picture converted to RGBA, top row first.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

class ClipboardImages {
 public:
  virtual ~ClipboardImages() = default;
  // The clipboard's picture; nothing when it holds none, when its owner does
  // not answer within a second, or when the picture is too large.
  virtual std::optional<ClipboardPicture> read() = 0;
  // Offers PNG bytes as image/png until another program takes the
  // clipboard. Fails when the main loop does not take them within a second.
  virtual tl::expected<void, std::string> write_png(std::vector<std::uint8_t> png) = 0;
};

}  // namespace zelto
