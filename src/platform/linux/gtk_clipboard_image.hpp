// The desktop program's clipboard pictures and clipboard watch (GTK).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/clipboard_image.hpp"
#include "platform/clipboard_watch.hpp"

typedef struct _GdkPixbuf GdkPixbuf;

namespace zelto {

std::shared_ptr<ClipboardImages> gtk_clipboard_images();

// What a clipboard read takes, each refusing a picture larger than
// kMaxClipboardPictureBytes before copying a byte of it: image/png data of
// `size` bytes (a negative size is GTK's "no data"), and a picture GTK
// decoded from another format.
std::optional<ClipboardPicture> picture_from_png_data(const std::uint8_t* data, std::int64_t size);
std::optional<ClipboardPicture> picture_from_pixbuf(GdkPixbuf* pixbuf);

// The clipboard as the activity recorder sees it. Create it on the main
// thread (it connects to the clipboard's owner changes there).
std::shared_ptr<ClipboardWatch> gtk_clipboard_watch();

}  // namespace zelto
