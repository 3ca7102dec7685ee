// The desktop clipboard's text. Main thread only: the desktop clipboard is
// served from the main loop, and a read is answered when the clipboard's
// owner answers, without blocking the loop meanwhile.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zelto {

class Clipboard {
 public:
  virtual ~Clipboard() = default;

  // Asks for the clipboard's text; `done` is called exactly once on the main
  // thread, now or later, with the text cut at its first NUL, or nothing when
  // the clipboard holds no text or cannot be read.
  virtual void read_text(std::function<void(std::optional<std::string>)> done) = 0;

  // Puts the text on the clipboard; false when the clipboard refused it.
  virtual bool write_text(std::string_view text) = 0;
};

// The GTK clipboard (src/platform/linux).
std::shared_ptr<Clipboard> gtk_clipboard();

}  // namespace zelto
