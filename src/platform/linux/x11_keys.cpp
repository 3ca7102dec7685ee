// Synthetic keys through the XTest extension.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/keys.hpp"
#include "platform/linux/x11_display.hpp"

namespace zelto {

namespace {

// Whether `focus` is `window` or lies inside it (toolkits often give the
// focus to a child of their top-level window).
bool inside(Display* d, Window focus, Window window) {
  const Window root = DefaultRootWindow(d);
  for (int depth = 0; focus != None && focus != PointerRoot && depth < 64; ++depth) {
    if (focus == window) return true;
    if (focus == root) return false;
    Window root_ret = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, focus, &root_ret, &parent, &children, &count)) return false;
    if (children) XFree(children);
    focus = parent;
  }
  return false;
}

class XTestKeySender : public KeySender {
 public:
  explicit XTestKeySender(x11::DisplayPtr d) : d_(std::move(d)) {}

  bool paste_into(WindowHandle window, bool enter) override {
    Display* d = d_.get();
    const KeyCode control = XKeysymToKeycode(d, XK_Control_L);
    KeyCode v = XKeysymToKeycode(d, XK_v);
    // Layouts without Latin letters: the key where V sits on a US keyboard.
    if (v == 0) v = 55;
    const KeyCode ret = XKeysymToKeycode(d, XK_Return);
    if (control == 0 || (enter && ret == 0)) return false;

    // With the server grabbed, no other client (the window manager
    // included) can move the focus between the check and the keys.
    XGrabServer(d);
    bool pressed = false;
    const auto active = x11::active_window(d);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (active && *active == window && inside(d, focus, static_cast<Window>(window))) {
      XTestFakeKeyEvent(d, control, True, CurrentTime);
      XTestFakeKeyEvent(d, v, True, CurrentTime);
      XTestFakeKeyEvent(d, v, False, CurrentTime);
      XTestFakeKeyEvent(d, control, False, CurrentTime);
      if (enter) {
        XTestFakeKeyEvent(d, ret, True, CurrentTime);
        XTestFakeKeyEvent(d, ret, False, CurrentTime);
      }
      pressed = true;
    }
    XUngrabServer(d);
    XSync(d, False);
    return pressed;
  }

 private:
  x11::DisplayPtr d_;
};

}  // namespace

std::unique_ptr<KeySender> open_key_sender() {
  auto d = x11::open_display();
  if (!d) return nullptr;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d.get(), &event_base, &error_base, &major, &minor)) return nullptr;
  return std::make_unique<XTestKeySender>(std::move(d));
}

}  // namespace zelto
