// The foreground probe on X11: the window manager's _NET_ACTIVE_WINDOW, the
// program behind it through _NET_WM_PID and /proc, its title from
// _NET_WM_NAME (else WM_NAME, converted to UTF-8) and its WM_CLASS.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <limits.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/foreground.hpp"
#include "platform/linux/x11_display.hpp"

namespace zelto {

namespace {

// UTF-8 needs at most three bytes per UTF-16 unit, so this many bytes always
// hold more of a title than we keep.
constexpr long kTitleBytes = 4 * static_cast<long>(kTitleUnits);

// The file name of a process's program: its executable's path, else (a
// process of another user) the kernel's short name for it.
std::string program_name(long pid) {
  if (pid <= 0) return {};
  const std::string proc = "/proc/" + std::to_string(pid);
  char target[PATH_MAX];
  const ssize_t n = ::readlink((proc + "/exe").c_str(), target, sizeof target);
  if (n > 0 && static_cast<size_t>(n) < sizeof target) {
    std::string_view path(target, static_cast<size_t>(n));
    // A program replaced on disk while it runs (an update) reads as
    // "/usr/bin/code (deleted)".
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted)) path.remove_suffix(deleted.size());
    return std::string(path_file_name(path));
  }
  FILE* f = std::fopen((proc + "/comm").c_str(), "re");
  if (!f) return {};
  char buf[64] = {};
  const bool got = std::fgets(buf, sizeof buf, f) != nullptr;
  std::fclose(f);
  if (!got) return {};
  std::string name(buf);
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// The legacy WM_NAME as UTF-8. It may be STRING (Latin-1), COMPOUND_TEXT or
// UTF8_STRING: Xlib converts each to UTF-8, so that a title never arrives as
// the raw bytes of another encoding. A title that cannot be converted is
// left out. At most `max_bytes` of the property are read.
std::string legacy_title(Display* d, Window w, long max_bytes) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XA_WM_NAME, 0, (max_bytes + 3) / 4, False, AnyPropertyType, &type, &format, &count,
                         &after, &data) != Success ||
      data == nullptr) {
    return {};
  }
  const std::unique_ptr<unsigned char, int (*)(void*)> hold(data, XFree);
  if (format != 8 || count == 0) return {};
  XTextProperty prop{data, type, format, count};
  char** list = nullptr;
  int items = 0;
  // A positive result counts characters with no UTF-8 form, written as the
  // default character; a negative one is a failure.
  if (Xutf8TextPropertyToTextList(d, &prop, &list, &items) < Success || list == nullptr) return {};
  std::string out;
  for (int i = 0; i < items; ++i) {
    if (list[i]) out += list[i];
  }
  XFreeStringList(list);
  return out;
}

class X11ForegroundProbe : public ForegroundProbe {
 public:
  explicit X11ForegroundProbe(x11::DisplayPtr d) : d_(std::move(d)) {
    Display* d0 = d_.get();
    wm_pid_ = XInternAtom(d0, "_NET_WM_PID", False);
    wm_name_ = XInternAtom(d0, "_NET_WM_NAME", False);
    utf8_ = XInternAtom(d0, "UTF8_STRING", False);
  }

  std::optional<ForegroundApp> foreground() override {
    Display* d = d_.get();
    const auto w = x11::active_window(d);
    if (!w) return std::nullopt;
    ForegroundApp app;
    app.window = *w;
    if (auto pid = x11::window_property(d, *w, wm_pid_, XA_CARDINAL, 4);
        pid && pid->size() >= sizeof(long)) {
      long value = 0;
      pid->copy(reinterpret_cast<char*>(&value), sizeof(long));
      app.exe = program_name(value);
    }
    auto title = x11::window_property(d, *w, wm_name_, utf8_, kTitleBytes);
    if (!title) title = legacy_title(d, *w, kTitleBytes);
    if (title) app.title = cut_utf16_units(*title, kTitleUnits);
    return app;
  }

  std::vector<std::string> window_classes(WindowHandle window) override {
    XClassHint hint{};
    if (!XGetClassHint(d_.get(), static_cast<Window>(window), &hint)) return {};
    std::vector<std::string> names;
    if (hint.res_name) {
      names.emplace_back(hint.res_name);
      XFree(hint.res_name);
    }
    if (hint.res_class) {
      names.emplace_back(hint.res_class);
      XFree(hint.res_class);
    }
    return names;
  }

 private:
  x11::DisplayPtr d_;
  Atom wm_pid_ = None, wm_name_ = None, utf8_ = None;
};

}  // namespace

std::unique_ptr<ForegroundProbe> open_foreground_probe() {
  auto d = x11::open_display();
  if (!d) return nullptr;
  return std::make_unique<X11ForegroundProbe>(std::move(d));
}

std::optional<ForegroundApp> foreground_app() {
  auto probe = open_foreground_probe();
  if (!probe) return std::nullopt;
  return probe->foreground();
}

}  // namespace zelto
