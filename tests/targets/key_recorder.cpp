// A small X client for the paste tests: one top-level window (its class
// named after the program) that writes
// every key it receives, one line per event ("press Control_L ctrl=0"), to
// the file named by its first argument. On SIGUSR1 it asks the window
// manager to bring its window to the front.
//
//   key_recorder RECORD_FILE TITLE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

volatile sig_atomic_t activate_requested = 0;

void on_usr1(int) { activate_requested = 1; }

void request_activation(Display* d, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // from a pager: honoured without a time-stamp check
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &e);
  XFlush(d);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: key_recorder RECORD_FILE TITLE\n");
    return 2;
  }
  FILE* out = std::fopen(argv[1], "a");
  Display* d = XOpenDisplay(nullptr);
  if (!out || !d) return 1;
  struct sigaction sa {};
  sa.sa_handler = on_usr1;
  sigaction(SIGUSR1, &sa, nullptr);

  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 400, 300, 0, 0, 0xffffff);
  // Named after the program, as toolkits do.
  const char* slash = std::strrchr(argv[0], '/');
  XClassHint hint{};
  hint.res_name = const_cast<char*>(slash ? slash + 1 : argv[0]);
  hint.res_class = const_cast<char*>("ZeltoRecorder");
  XSetClassHint(d, w, &hint);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(argv[2]), std::strlen(argv[2]));
  const long pid = getpid();
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XSelectInput(d, w, KeyPressMask | KeyReleaseMask);
  XMapRaised(d, w);
  XFlush(d);

  pollfd fd{ConnectionNumber(d), POLLIN, 0};
  for (;;) {
    if (activate_requested) {
      activate_requested = 0;
      request_activation(d, w);
    }
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type != KeyPress && e.type != KeyRelease) continue;
      const KeySym sym = XLookupKeysym(&e.xkey, 0);
      const char* name = XKeysymToString(sym);
      std::fprintf(out, "%s %s ctrl=%d\n", e.type == KeyPress ? "press" : "release",
                   name ? name : "?", (e.xkey.state & ControlMask) ? 1 : 0);
      std::fflush(out);
    }
    poll(&fd, 1, 50);
  }
}
