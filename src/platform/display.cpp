#include "platform/display.hpp"

namespace zelto {

namespace {

// Each build links the display functions it has (X11, or none at all).
class SystemDisplay final : public DisplayAccess {
 public:
  std::unique_ptr<ForegroundProbe> foreground_probe() override { return open_foreground_probe(); }
  std::unique_ptr<KeySender> key_sender() override { return open_key_sender(); }
  tl::expected<ScreenPixels, std::string> grab(GrabArea area) override { return grab_screen_pixels(area); }
};

}  // namespace

std::shared_ptr<DisplayAccess> system_display() { return std::make_shared<SystemDisplay>(); }

}  // namespace zelto
