// The desktop program's clipboard pictures and clipboard watch (GTK).
#pragma once

#include <memory>

#include "platform/clipboard_image.hpp"
#include "platform/clipboard_watch.hpp"

namespace zelto {

std::shared_ptr<ClipboardImages> gtk_clipboard_images();

// The clipboard as the activity recorder sees it. Create it on the main
// thread (it connects to the clipboard's owner changes there).
std::shared_ptr<ClipboardWatch> gtk_clipboard_watch();

}  // namespace zelto
