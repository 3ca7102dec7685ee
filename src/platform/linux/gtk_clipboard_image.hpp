// The clipboard pictures of the desktop program (GTK's clipboard).
#pragma once

#include <memory>

#include "platform/clipboard_image.hpp"

namespace zelto {

std::shared_ptr<ClipboardImages> gtk_clipboard_images();

}  // namespace zelto
