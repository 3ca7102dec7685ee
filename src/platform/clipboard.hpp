// Clipboard text. Main thread only: the desktop clipboard is served from the
// main loop.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelto {

// The clipboard's text, cut at its first NUL, or nothing when it holds no
// text or cannot be read.
std::optional<std::string> clipboard_text();

// Puts the text on the clipboard; false when the clipboard refused it.
bool set_clipboard_text(std::string_view text);

}  // namespace zelto
