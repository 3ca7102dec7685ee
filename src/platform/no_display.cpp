// A build without a desktop: there is never a display to probe or press
// keys into.
#include "platform/foreground.hpp"
#include "platform/keys.hpp"
#include "platform/screen_grab.hpp"

namespace zelto {

std::unique_ptr<ForegroundProbe> open_foreground_probe() { return nullptr; }

std::optional<ForegroundApp> foreground_app() { return std::nullopt; }

std::unique_ptr<KeySender> open_key_sender() { return nullptr; }

tl::expected<ScreenPixels, std::string> grab_screen_pixels(GrabArea) {
  return tl::make_unexpected(std::string("Could not find the screen."));
}

}  // namespace zelto
