// Synthetic key presses into the window in front.
#pragma once

#include <memory>

#include "platform/foreground.hpp"

namespace zelto {

class KeySender {
 public:
  virtual ~KeySender() = default;
  // Presses Ctrl+V, then Return when `enter` is set, but only while `window`
  // is still the window in front and holds the keyboard focus: the check and
  // the keys happen with nothing else able to move the focus in between.
  // Answers whether the keys were pressed.
  virtual bool paste_into(WindowHandle window, bool enter) = 0;
};

// A key sender on the desktop's display, or null when there is none or it
// cannot press keys.
std::unique_ptr<KeySender> open_key_sender();

}  // namespace zelto
