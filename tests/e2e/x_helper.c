/* A small X client for the shell's end-to-end tests, built by the test:
 *   x_helper grab KEYSYM       holds Ctrl+Alt+KEYSYM (with the NumLock and
 *                              CapsLock variants) until its input closes
 *   x_helper window W H [TITLE] maps an undecorated W x H window at 0, 0
 *                              (titled TITLE, with this process's id as its
 *                              _NET_WM_PID), prints its id, and lives until
 *                              its input closes
 *   x_helper shot X Y W H       writes what the X screen shows in that
 *                              rectangle to standard output as a binary PPM
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void wait_for_stdin_close(Display* d) {
  char buf[64];
  XFlush(d);
  while (read(0, buf, sizeof buf) > 0) {
  }
}

int main(int argc, char** argv) {
  Display* d = XOpenDisplay(NULL);
  if (!d || argc < 3) return 2;
  Window root = DefaultRootWindow(d);
  if (strcmp(argv[1], "grab") == 0) {
    KeyCode code = XKeysymToKeycode(d, XStringToKeysym(argv[2]));
    unsigned variants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
    for (int i = 0; i < 4; ++i) XGrabKey(d, code, ControlMask | Mod1Mask | variants[i], root, False, GrabModeAsync, GrabModeAsync);
    XSync(d, False);
    printf("grabbed\n");
    fflush(stdout);
    wait_for_stdin_close(d);
    return 0;
  }
  if (strcmp(argv[1], "window") == 0 && (argc == 4 || argc == 5)) {
    unsigned w = (unsigned)atoi(argv[2]), h = (unsigned)atoi(argv[3]);
    const char* title = argc == 5 ? argv[4] : "x_helper window";
    Window win = XCreateSimpleWindow(d, root, 0, 0, w, h, 0, 0, 0x202020);
    XStoreName(d, win, title);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    XChangeProperty(d, win, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    (const unsigned char*)title, (int)strlen(title));
    long pid = (long)getpid();
    XChangeProperty(d, win, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    (unsigned char*)&pid, 1);
    /* No frame: the window's own rectangle is its outer rectangle. */
    Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    long hints[5] = {2, 0, 0, 0, 0};
    XChangeProperty(d, win, motif, motif, 32, PropModeReplace, (unsigned char*)hints, 5);
    XSizeHints size;
    memset(&size, 0, sizeof size);
    size.flags = PPosition | USPosition | PSize;
    XSetWMNormalHints(d, win, &size);
    XMapWindow(d, win);
    XSync(d, False);
    printf("%lu\n", (unsigned long)win);
    fflush(stdout);
    wait_for_stdin_close(d);
    return 0;
  }
  if (strcmp(argv[1], "shot") == 0 && argc == 6) {
    int x = atoi(argv[2]), y = atoi(argv[3]);
    unsigned w = (unsigned)atoi(argv[4]), h = (unsigned)atoi(argv[5]);
    XImage* img = XGetImage(d, root, x, y, w, h, AllPlanes, ZPixmap);
    if (!img) return 1;
    printf("P6\n%u %u\n255\n", w, h);
    for (unsigned j = 0; j < h; ++j) {
      for (unsigned i = 0; i < w; ++i) {
        unsigned long p = XGetPixel(img, (int)i, (int)j);
        unsigned char rgb[3] = {(unsigned char)((p & img->red_mask) >> 16), (unsigned char)((p & img->green_mask) >> 8),
                                (unsigned char)(p & img->blue_mask)};
        fwrite(rgb, 1, 3, stdout);
      }
    }
    XDestroyImage(img);
    return 0;
  }
  return 2;
}
