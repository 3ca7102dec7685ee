// The desktop's display as the program reaches it: the window in front, key
// presses into it and copies of the screen. Each call opens what it needs on
// a connection of its own, so that any thread may call.
#pragma once

#include <tl/expected.hpp>

#include <memory>
#include <string>

#include "platform/foreground.hpp"
#include "platform/keys.hpp"
#include "platform/screen_grab.hpp"

namespace zelto {

class DisplayAccess {
 public:
  virtual ~DisplayAccess() = default;
  // A probe of the window in front, or null when there is no display.
  virtual std::unique_ptr<ForegroundProbe> foreground_probe() = 0;
  // A key sender, or null when there is no display or it cannot press keys.
  virtual std::unique_ptr<KeySender> key_sender() = 0;
  // The screen's pixels, with grab_screen_pixels' failures.
  virtual tl::expected<ScreenPixels, std::string> grab(GrabArea area) = 0;
};

// The display this build reaches: X11 in the desktop build (none when no
// display can be opened), never one in a build without a desktop.
std::shared_ptr<DisplayAccess> system_display();

}  // namespace zelto
