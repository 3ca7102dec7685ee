// X images as RGBA, for the screen grab.
#pragma once

#include <X11/Xlib.h>

#include <memory>

#include "platform/screen_grab.hpp"

namespace zelto {

// The image's pixels as RGBA through its colour masks, top row first, alpha
// 255. 32-bit pixels in rows without padding are converted where they are,
// and the result then holds `memory` (what keeps img->data alive); any
// other image is copied into memory of the result's own.
ScreenPixels image_to_rgba(XImage* img, std::shared_ptr<const void> memory);

}  // namespace zelto
