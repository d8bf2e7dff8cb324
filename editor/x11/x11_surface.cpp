/*
 * Puts palette frames into one X11 window and turns that window's events into listener calls. Open
 * connects to the display, picks a visual and creates the window; Show converts a frame and keeps
 * the result, so an Expose is answered without asking the listener. Pump is the engine: it drains
 * the event queue, fires the periodic tick and sleeps on the connection in between. Menus, lists,
 * pictures and messages are popup windows that run Pump in a nested loop with input diverted to
 * their own handler, and they return when that handler is done. X errors on these connections set
 * one shared flag instead of ending the process.
 */
#include "editor/x11/x11_surface.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace kv::x11 {
namespace {

using Clock = std::chrono::steady_clock;

// A host may destroy its window, and the panel inside it, at any moment; the
// requests the panel has in flight then fail with errors that Xlib's default
// handler answers by ending the process, the host with it. So errors on the
// surfaces' own display connections are recorded and otherwise ignored, and
// every other error goes to the handler that was there before. Xlib's
// handler is process-wide: it is put in place once and left there.
using XErrorHandlerFunction = int (*)(Display*, XErrorEvent*);
XErrorHandlerFunction g_previousHandler = nullptr;
// Membership decides how an error is treated: a display is entered right after it is opened and
// removed just before it is closed.
std::vector<Display*> g_ourDisplays;  // UI threads only, like all of Xlib here
// One flag for all displays. It stays set until an ErrorTrap clears it, so it has meaning only
// between a trap's construction and its Failed().
bool g_xError = false;

int RecordXError(Display* display, XErrorEvent* event) {
  if (std::find(g_ourDisplays.begin(), g_ourDisplays.end(), display) != g_ourDisplays.end()) {
    g_xError = true;
    return 0;
  }
  return g_previousHandler != nullptr ? g_previousHandler(display, event) : 0;
}

// The handler must be installed once only. A second installation would store RecordXError as its
// own predecessor, and an error on a foreign display would then recurse without end.
void AdoptDisplay(Display* display) {
  static bool installed = false;
  if (!installed) {
    installed = true;
    g_previousHandler = XSetErrorHandler(RecordXError);
  }
  g_ourDisplays.push_back(display);
}

// From here on, errors on this display go to the previous handler, so the caller syncs first to
// collect the late ones.
void ReleaseDisplay(Display* display) {
  g_ourDisplays.erase(std::remove(g_ourDisplays.begin(), g_ourDisplays.end(), display), g_ourDisplays.end());
}

// Whether the requests made between construction and Failed() failed.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : display_(display) {
    // Requests are answered asynchronously. This round trip brings in the errors of earlier
    // requests before the flag is cleared, so they are not blamed on the trapped ones.
    XSync(display_, False);
    g_xError = false;
  }
  bool Failed() {
    // Waits until the server has processed the trapped requests; without it their errors could
    // still be on the way.
    XSync(display_, False);
    return g_xError;
  }

 private:
  Display* display_;
};

// Colours of the windows around the panel, in the panel's tones.
constexpr uint32_t kPopupBackground = 0x23272D;
constexpr uint32_t kPopupText = 0xECE4D0;
constexpr uint32_t kPopupBorder = 0x7E8894;
constexpr uint32_t kPopupHighlight = 0x3E6A8E;
constexpr uint32_t kPopupDim = 0x9AA2AC;

// Converts 0x00RRGGBB to a pixel of a TrueColor visual.
struct PixelFormat {
  unsigned long redMask = 0, greenMask = 0, blueMask = 0;
  unsigned long Pixel(uint32_t rgb) const {
    return Channel(rgb >> 16 & 0xFF, redMask) | Channel(rgb >> 8 & 0xFF, greenMask) | Channel(rgb & 0xFF, blueMask);
  }
  // Fits an 8-bit value to the width of the mask and moves it into place. With mask 0xF800 the
  // shift is 11 and the width 5 bits, so 0xFF becomes 31 and then 0xF800. A 10-bit channel shifts
  // left by 2 instead, and 0xFF becomes 0x3FC.
  static unsigned long Channel(uint32_t value, unsigned long mask) {
    // An empty mask has as many trailing zeros as the type has bits, and a shift by that amount is
    // undefined.
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const unsigned long scaled = bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8) : value >> (8 - bits);
    return (scaled << shift) & mask;
  }
};

// A 32-bit client-side image whose storage this object owns.
struct Image {
  // Points into `data` while it is set, so the vector must not be resized before Release().
  XImage* image = nullptr;
  std::vector<uint32_t> data;

  // Replaces the image by a converted copy of the frame. The old image goes first, because
  // resizing the vector may move its storage. The 256 palette entries are converted once, so that
  // each pixel costs one table lookup.
  void Build(Display* display, Visual* visual, int depth, const PixelFormat& format, const PaletteFrame& frame) {
    Release();
    unsigned long lut[256];
    // Indexes beyond the palette's size become black instead of reading past its end.
    for (int i = 0; i < 256; ++i) lut[i] = format.Pixel(i < frame.paletteSize ? frame.palette[i] : 0);
    data.resize(static_cast<size_t>(frame.width) * frame.height);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint32_t>(lut[frame.pixels[i]]);
    // Xlib keeps the pointer and does not copy the pixels. Rows are width * 4 bytes, without
    // padding.
    image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                         reinterpret_cast<char*>(data.data()), static_cast<unsigned>(frame.width),
                         static_cast<unsigned>(frame.height), 32, frame.width * 4);
    if (image != nullptr) {
      // The pixels are in this machine's byte order; Xlib converts when the
      // server's differs.
      image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    }
  }
  // Copies a rectangle to the same place in the window, cut to the image: in a 640-pixel-wide
  // image, x = 600 and w = 100 leave w = 40. Before the first Build there is no image and nothing
  // is drawn.
  void Put(Display* display, Window window, GC gc, int x, int y, int w, int h) const {
    if (image == nullptr) return;
    x = std::max(0, x);
    y = std::max(0, y);
    w = std::min(w, image->width - x);
    h = std::min(h, image->height - y);
    if (w > 0 && h > 0) XPutImage(display, window, gc, image, x, y, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
  }
  // XDestroyImage would also free the pixel pointer, which here belongs to the vector; hence it is
  // cleared first. A second call does nothing.
  void Release() {
    if (image != nullptr) {
      image->data = nullptr;  // the vector owns the pixels
      XDestroyImage(image);
      image = nullptr;
    }
  }
  ~Image() { Release(); }
};

}  // namespace

// The connection and everything created on it. Surface's destructor body destroys the windows
// first; this object's destructor then frees the drawing resources and closes the connection.
struct Surface::Impl {
  Display* display = nullptr;
  Visual* visual = nullptr;
  int depth = 24;
  Colormap colormap = 0;
  Window root = 0;
  GC gc = nullptr;
  PixelFormat format;
  Image frame;
  Atom wmProtocols = 0, wmDelete = 0;
  XFontStruct* font = nullptr;
  // Created by the first ShowValue and then kept: HideValue only unmaps it.
  Window value = 0;
  std::string valueText;
  Clock::time_point nextTick;
  // Set when the left button goes down on the panel. Drags and releases reach the listener only
  // while it is set.
  bool leftDown = false;
  // Borrowed from the caller of RunModal and reset before RunModal returns; null means input goes
  // to the panel.
  const std::function<bool(void*)>* modal = nullptr;  // the open modal window's handler
  Window modalWindow = 0;
  bool modalDone = false;

  ~Impl() {
    frame.Release();
    if (display == nullptr) return;
    if (font != nullptr) XFreeFont(display, font);
    if (gc != nullptr) XFreeGC(display, gc);
    // Collects outstanding errors while the display is still listed as ours; after ReleaseDisplay
    // they would reach the previous handler.
    XSync(display, False);
    ReleaseDisplay(display);
    XCloseDisplay(display);
  }

  unsigned long Pixel(uint32_t rgb) const { return format.Pixel(rgb); }

  // Creates a window that the window manager neither places nor decorates. Position is in screen
  // pixels and the size excludes the one-pixel border; a size below 1 is raised to 1, since X
  // rejects empty windows. The window is returned unmapped, and the caller maps and destroys it.
  Window Popup(int x, int y, int w, int h) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.save_under = True;
    // The panel's visual may differ from the root's. X then requires an explicit colormap and
    // border pixel, or the creation fails.
    attributes.colormap = colormap;
    attributes.background_pixel = Pixel(kPopupBackground);
    attributes.border_pixel = Pixel(kPopupBorder);
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask;
    return XCreateWindow(display, root, x, y, static_cast<unsigned>(std::max(w, 1)),
                         static_cast<unsigned>(std::max(h, 1)), 1, depth, InputOutput, visual,
                         CWOverrideRedirect | CWSaveUnder | CWColormap | CWBackPixel | CWBorderPixel | CWEventMask,
                         &attributes);
  }

  int TextWidth(const std::string& text) const {
    // Without a loaded font, widths are estimated at 6 pixels per byte; LineHeight and Ascent have
    // matching fallbacks.
    return font == nullptr ? static_cast<int>(text.size()) * 6 : XTextWidth(font, text.data(), static_cast<int>(text.size()));
  }
  int LineHeight() const { return font == nullptr ? 13 : font->ascent + font->descent; }
  int Ascent() const { return font == nullptr ? 10 : font->ascent; }

  // `y` is the baseline, not the top of the line, so callers add Ascent() to the top.
  void Text(Window w, int x, int y, const std::string& text, uint32_t colour) {
    XSetForeground(display, gc, Pixel(colour));
    XDrawString(display, w, gc, x, y, text.data(), static_cast<int>(text.size()));
  }
  void Fill(Window w, int x, int y, int width, int height, uint32_t colour) {
    XSetForeground(display, gc, Pixel(colour));
    // A negative size would turn into a huge one in the unsigned conversion, so it is cut to zero.
    XFillRectangle(display, w, gc, x, y, static_cast<unsigned>(std::max(width, 0)), static_cast<unsigned>(std::max(height, 0)));
  }

  void DrawValue() {
    if (value == 0) return;
    XWindowAttributes a;
    XGetWindowAttributes(display, value, &a);
    Fill(value, 0, 0, a.width, a.height, kPopupBackground);
    const int x = (a.width - TextWidth(valueText)) / 2;
    // Centres the line and then moves down to the baseline: for height 21, line height 13 and
    // ascent 10 it gives 4 + 10 = 14.
    const int y = (a.height - LineHeight()) / 2 + Ascent();
    Text(value, x, y, valueText, kPopupText);
  }

  // With owner_events False, pointer events are reported against `w` even when the pointer is
  // elsewhere. That is why the popup handlers compare coordinates with the window's size and don't
  // rely on the event's window alone. The popup must be mapped before this, as X refuses to grab
  // for a window that is not viewable.
  bool Grab(Window w) {
    const unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    XGrabPointer(display, w, False, mask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    XGrabKeyboard(display, w, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    return true;
  }
  void Ungrab() {
    XUngrabPointer(display, CurrentTime);
    XUngrabKeyboard(display, CurrentTime);
    // Sends the releases now; left in the output buffer, they would hold the user's pointer and
    // keyboard until the next flush.
    XFlush(display);
  }
};

Surface::Surface() : impl_(std::make_unique<Impl>()) {}

Surface::~Surface() {
  Display* display = impl_->display;
  if (display == nullptr) return;
  // A host may have destroyed its window, and ours with it, before the UI is
  // cleaned up: the errors are ignored.
  if (impl_->value != 0) XDestroyWindow(display, impl_->value);
  // Zero once a DestroyNotify has been handled, so a window already gone is not destroyed again.
  if (window_ != 0) XDestroyWindow(display, window_);
  XSync(display, False);
}

// Creates a child of `parent`, or a top-level window when it is 0. Width and height are unscaled.
// On failure it returns null with the reason in `error`, and the half-built surface closes what it
// had opened.
std::unique_ptr<Surface> Surface::Open(unsigned long parent, int width, int height, int scale,
                                       const std::string& title, std::string& error) {
  std::unique_ptr<Surface> surface(new Surface);
  Impl& d = *surface->impl_;
  const char* name = std::getenv("DISPLAY");
  d.display = XOpenDisplay(nullptr);
  if (d.display == nullptr) {
    error = name == nullptr || *name == 0 ? "no X display (DISPLAY is not set)"
                                          : std::string("cannot open the X display \"") + name + "\"";
    return nullptr;
  }
  // Must come before the parent is queried: a stale window id then yields an error to report
  // instead of ending the process.
  AdoptDisplay(d.display);
  const int screen = DefaultScreen(d.display);
  d.root = RootWindow(d.display, screen);
  d.visual = DefaultVisual(d.display, screen);
  d.depth = DefaultDepth(d.display, screen);
  d.colormap = DefaultColormap(d.display, screen);
  if (parent != 0) {
    // A child shares its parent's visual, depth and colours.
    XWindowAttributes a;
    ErrorTrap trap(d.display);
    if (XGetWindowAttributes(d.display, parent, &a) == 0 || trap.Failed()) {
      error = "the host's window does not exist";
      return nullptr;
    }
    d.visual = a.visual;
    d.depth = a.depth;
    d.colormap = a.colormap;
  }
  // PixelFormat computes pixels directly from the colour masks, which works only with a TrueColor
  // visual.
  if (d.visual->c_class != TrueColor || d.depth < 15) {
    error = "the X display has no true-colour visual";
    return nullptr;
  }
  d.format.redMask = d.visual->red_mask;
  d.format.greenMask = d.visual->green_mask;
  d.format.blueMask = d.visual->blue_mask;

  surface->width_ = width;
  surface->height_ = height;
  surface->scale_ = scale;
  const unsigned w = static_cast<unsigned>(width * scale), h = static_cast<unsigned>(height * scale);
  XSetWindowAttributes attributes{};
  attributes.background_pixmap = None;  // the frame covers every pixel: no erase, no flicker
  attributes.border_pixel = 0;
  attributes.colormap = d.colormap;
  // StructureNotifyMask delivers the DestroyNotify by which the surface learns that its window is
  // gone.
  attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                          StructureNotifyMask;
  Window window = XCreateWindow(d.display, parent != 0 ? parent : d.root, 0, 0, w, h, 0, d.depth, InputOutput,
                                d.visual, CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask, &attributes);
  surface->window_ = window;

  XSizeHints* hints = XAllocSizeHints();
  hints->flags = PMinSize | PMaxSize | PBaseSize | PSize;
  // Equal minimum and maximum sizes ask the window manager for a window that cannot be resized.
  hints->min_width = hints->max_width = hints->base_width = hints->width = static_cast<int>(w);
  hints->min_height = hints->max_height = hints->base_height = hints->height = static_cast<int>(h);
  XSetWMNormalHints(d.display, window, hints);
  XFree(hints);
  if (parent == 0) XStoreName(d.display, window, title.c_str());
  // The class names the panel also inside a host's window (tools find it so).
  XClassHint* classHint = XAllocClassHint();
  classHint->res_name = const_cast<char*>("kvdxi");
  classHint->res_class = const_cast<char*>("KorvaneDXi");
  XSetClassHint(d.display, window, classHint);
  XFree(classHint);
  d.wmProtocols = XInternAtom(d.display, "WM_PROTOCOLS", False);
  d.wmDelete = XInternAtom(d.display, "WM_DELETE_WINDOW", False);
  // With this protocol, the window manager's close button sends a ClientMessage instead of cutting
  // the connection.
  XSetWMProtocols(d.display, window, &d.wmDelete, 1);

  d.gc = XCreateGC(d.display, window, 0, nullptr);
  d.font = XLoadQueryFont(d.display, scale >= 2 ? "10x20" : "6x13");
  // If neither font loads, `font` stays null and the text metrics use their fixed fallbacks.
  if (d.font == nullptr) d.font = XLoadQueryFont(d.display, "fixed");
  if (d.font != nullptr) XSetFont(d.display, d.gc, d.font->fid);
  XMapWindow(d.display, window);
  XFlush(d.display);
  d.nextTick = Clock::now() + std::chrono::milliseconds(kTickMs);
  return surface;
}

int Surface::DisplayFd() const { return XConnectionNumber(impl_->display); }

// The frame is drawn pixel for pixel, so it must already have the window's scale. The converted
// copy stays in `d.frame` for later Expose events.
void Surface::Show(const PaletteFrame& frame) {
  Impl& d = *impl_;
  d.frame.Build(d.display, d.visual, d.depth, d.format, frame);
  d.frame.Put(d.display, window_, d.gc, 0, 0, frame.width, frame.height);
  XFlush(d.display);
}

void Surface::TickIfDue() {
  const auto now = Clock::now();
  if (now < impl_->nextTick) return;
  // Advancing from the due time, not from now, keeps small delays from adding up. It happens
  // before the listener is called, so a nested Pump started by the tick does not find the same
  // tick due again.
  impl_->nextTick += std::chrono::milliseconds(kTickMs);
  // After a stall of several periods one tick fires and the schedule restarts from now; the lost
  // ticks are not made up.
  if (impl_->nextTick < now) impl_->nextTick = now + std::chrono::milliseconds(kTickMs);  // fell behind
  if (listener_ != nullptr && !closed_) listener_->Tick();
}

// Dispatches one event of the panel. Listener coordinates are divided by the scale, so at scale 2
// a click at pixel 301 arrives as 150.
void Surface::HandlePanelEvent(void* raw) {
  Impl& d = *impl_;
  XEvent& event = *static_cast<XEvent*>(raw);
  const int s = scale_;
  switch (event.type) {
    case Expose:
      d.frame.Put(d.display, window_, d.gc, event.xexpose.x, event.xexpose.y, event.xexpose.width,
                  event.xexpose.height);
      break;
    case ButtonPress:
      if (listener_ == nullptr) break;
      if (event.xbutton.button == Button1) {
        d.leftDown = true;
        listener_->Press(event.xbutton.x / s, event.xbutton.y / s);
      } else if (event.xbutton.button == Button3) {
        listener_->RightPress(event.xbutton.x / s, event.xbutton.y / s);
      }
      break;
    case MotionNotify: {
      // Only the latest position of a burst of moves matters.
      while (XCheckTypedWindowEvent(d.display, window_, MotionNotify, &event)) {
      }
      // Both tests are needed. A press that opens a modal window has its release taken by that
      // window, which leaves leftDown set; the button state then shows that nothing is being
      // dragged.
      if (listener_ != nullptr && d.leftDown && (event.xmotion.state & Button1Mask) != 0) {
        listener_->Drag(event.xmotion.x / s, event.xmotion.y / s);
      }
      break;
    }
    case ButtonRelease:
      if (event.xbutton.button == Button1 && d.leftDown) {
        d.leftDown = false;
        if (listener_ != nullptr) listener_->Release(event.xbutton.x / s, event.xbutton.y / s);
      }
      break;
    case KeyPress:
      // Index 0 is the key's unshifted symbol: A gives the same keysym with and without Shift.
      if (listener_ != nullptr) listener_->KeyDown(XLookupKeysym(&event.xkey, 0));
      break;
    case ClientMessage:
      // This marks the surface as closed; the window itself stays until the destructor runs.
      if (static_cast<Atom>(event.xclient.data.l[0]) == d.wmDelete) closed_ = true;
      break;
    case DestroyNotify:
      closed_ = true;
      window_ = 0;
      break;
    default:
      break;
  }
}

// Handles events and ticks until the time is up or the surface closes. Even with 0 milliseconds it
// drains the queue and checks the tick once. It may be entered again from a listener call, which
// is how the modal windows work.
void Surface::Pump(int milliseconds) {
  Impl& d = *impl_;
  const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    // XPending also flushes buffered requests. The queue is emptied here because events Xlib has
    // already read from the socket would not wake the poll below.
    while (XPending(d.display) > 0) {
      XEvent event;
      XNextEvent(d.display, &event);
      const bool input = event.type == KeyPress || event.type == ButtonPress || event.type == ButtonRelease ||
                         event.type == MotionNotify;
      // A modal window gets all input, whichever window it belongs to, plus its own other events
      // such as Expose. The panel's remaining events fall through to the next branch and keep it
      // painted. Once the handler has finished, further input is dropped until RunModal returns.
      if (d.modal != nullptr && (input || event.xany.window == d.modalWindow)) {
        if (!d.modalDone && !(*d.modal)(&event)) d.modalDone = true;
      } else if (event.xany.window == window_) {
        HandlePanelEvent(&event);
      } else if (event.xany.window == d.value && event.type == Expose) {
        d.DrawValue();
      }
    }
    TickIfDue();
    const auto now = Clock::now();
    if (now >= end || closed_) break;
    const auto wait = std::min(end, d.nextTick) - now;
    pollfd fd{XConnectionNumber(d.display), POLLIN, 0};
    // Rounding up turns a remaining 0.3 ms into a 1 ms sleep; rounded down it would be 0 and the
    // loop would spin.
    poll(&fd, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
  }
  XFlush(d.display);
}

// Asks the server for the present modifier state, so the answer does not depend on the last event
// handled.
bool Surface::ShiftHeld() const {
  Window rootReturn, child;
  int rx, ry, wx, wy;
  unsigned mask = 0;
  XQueryPointer(impl_->display, window_, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask);
  return (mask & ShiftMask) != 0;
}

void Surface::ScreenOrigin(int& x, int& y) const {
  Window child;
  x = y = 0;
  XTranslateCoordinates(impl_->display, window_, impl_->root, 0, 0, &x, &y, &child);
}

// Position is in window pixels from the panel's corner, and the size includes the border: 60 by 20
// gives an inner window of 58 by 18.
void Surface::ShowValue(int x, int y, int width, int height, const std::string& text) {
  Impl& d = *impl_;
  int ox, oy;
  ScreenOrigin(ox, oy);
  const int w = width - 2, h = height - 2;  // inside a one-pixel border
  if (d.value == 0) d.value = d.Popup(ox + x, oy + y, w, h);
  XMoveResizeWindow(d.display, d.value, ox + x, oy + y, static_cast<unsigned>(w), static_cast<unsigned>(h));
  d.valueText = text;
  XMapRaised(d.display, d.value);
  // A window that is already visible gets no Expose when just its text changes, so it is drawn
  // directly. The stored text serves later Expose events.
  d.DrawValue();
  XFlush(d.display);
}

void Surface::HideValue() {
  if (impl_->value != 0) XUnmapWindow(impl_->display, impl_->value);
  XFlush(impl_->display);
}

// The modal windows below run their own loop: Pump hands them every input
// event and the events of their window, while the panel keeps repainting and
// ticking.
void Surface::RunModal(unsigned long window, const std::function<bool(void*)>& handle) {
  Impl& d = *impl_;
  // Only one modal window can be open at a time, since these fields are overwritten and not
  // stacked. The handler returns false to finish. It is held by pointer and must live until this
  // function returns.
  d.modalWindow = window;
  d.modal = &handle;
  d.modalDone = false;
  d.Grab(window);
  while (!d.modalDone && !closed_) {
    // Short slices let the interrupt check run about every 10 ms. An interrupt marks the whole
    // surface as closed, which ends this loop and any Pump around it.
    Pump(10);
    if (interrupted_ && interrupted_()) closed_ = true;
  }
  d.Ungrab();
  d.modal = nullptr;
  d.modalWindow = 0;
}

namespace {

// The rows of a menu or list: one line of text each, with padding.
struct Rows {
  int x0, y0, rowHeight, count;
  // Positions above the first row need their own test because integer division rounds towards
  // zero: with y0 = 3 and rows of 19, y = 1 would give row 0. There is no upper check; callers
  // compare the result with the row count.
  int At(int y) const { return y < y0 ? -1 : (y - y0) / rowHeight; }
};

}  // namespace

// Returns the index of the chosen item, or -1 when dismissed. The position is in window pixels
// from the panel's corner.
int Surface::Menu(int x, int y, const std::vector<std::string>& items) {
  Impl& d = *impl_;
  const int s = scale_;
  int widest = 0;
  for (const auto& item : items) widest = std::max(widest, d.TextWidth(item));
  // With a 13-pixel font at scale 1 a row is 19 pixels high, so three items make a menu of 3 * 19
  // + 6 = 63.
  const Rows rows{10 * s, 3 * s, d.LineHeight() + 6 * s, static_cast<int>(items.size())};
  const int w = widest + 20 * s, h = rows.rowHeight * rows.count + 6 * s;
  int ox, oy;
  ScreenOrigin(ox, oy);
  const Window menu = d.Popup(ox + x, oy + y, w, h);
  XMapRaised(d.display, menu);
  int hot = -1, chosen = -1;
  const auto draw = [&] {
    d.Fill(menu, 0, 0, w, h, kPopupBackground);
    for (int i = 0; i < rows.count; ++i) {
      const int top = rows.y0 + i * rows.rowHeight;
      if (i == hot) d.Fill(menu, 2 * s, top, w - 4 * s, rows.rowHeight, kPopupHighlight);
      d.Text(menu, rows.x0, top + 3 * s + d.Ascent(), items[static_cast<size_t>(i)], kPopupText);
    }
  };
  const std::function<bool(void*)> handle = [&](void* raw) {
    XEvent& e = *static_cast<XEvent*>(raw);
    const bool inside = e.xany.window == menu;
    switch (e.type) {
      case Expose: draw(); break;
      case MotionNotify: {
        const int row = inside && e.xmotion.x >= 0 && e.xmotion.x < w ? rows.At(e.xmotion.y) : -1;
        const int next = row >= 0 && row < rows.count ? row : -1;
        if (next != hot) { hot = next; draw(); }
        break;
      }
      case ButtonPress:
        // A press outside dismisses the menu. A press inside does nothing yet, because the choice
        // is made on release; this also lets the user press, slide to an item and let go.
        if (!inside || e.xbutton.x < 0 || e.xbutton.y < 0 || e.xbutton.x >= w || e.xbutton.y >= h) return false;
        break;
      case ButtonRelease: {
        if (e.xbutton.button != Button1 || !inside) break;
        const int row = rows.At(e.xbutton.y);
        if (row >= 0 && row < rows.count && e.xbutton.x >= 0 && e.xbutton.x < w) { chosen = row; return false; }
        break;
      }
      case KeyPress: {
        const KeySym key = XLookupKeysym(&e.xkey, 0);
        if (key == XK_Escape) return false;
        // Starting from -1, Down selects the first item and Up the last; both wrap at the ends.
        // The modulo requires at least one item.
        if (key == XK_Down) { hot = (hot + 1) % rows.count; draw(); }
        if (key == XK_Up) { hot = hot <= 0 ? rows.count - 1 : hot - 1; draw(); }
        if ((key == XK_Return || key == XK_KP_Enter) && hot >= 0) { chosen = hot; return false; }
        break;
      }
      default: break;
    }
    return true;
  };
  RunModal(menu, handle);
  XDestroyWindow(d.display, menu);
  XFlush(d.display);
  return chosen;
}

// Returns the chosen index, -2 when dismissed, or -1 when Return is pressed with nothing
// highlighted. `width` is scaled here, while x and y are already window pixels.
int Surface::List(int x, int y, int width, const std::string& title, const std::vector<std::string>& items,
                  int selected) {
  Impl& d = *impl_;
  const int s = scale_;
  const int count = static_cast<int>(items.size());
  constexpr int kVisible = 14;
  const int shown = std::min(kVisible, count);
  const int rowHeight = d.LineHeight() + 2 * s;
  const int header = title.empty() ? 0 : rowHeight + 4 * s;
  const Rows rows{6 * s, header + 3 * s, rowHeight, shown};
  const int w = width * s, h = rows.y0 + rowHeight * shown + 3 * s;
  int ox, oy;
  ScreenOrigin(ox, oy);
  const Window list = d.Popup(ox + x, oy + y, w, h);
  XMapRaised(d.display, list);
  int hot = selected >= 0 && selected < count ? selected : -1;
  // Opens with the selection near the middle, without scrolling past either end. With 40 items and
  // 14 shown, selection 20 starts at 13, and selection 38 would start at 31 but is held at 26.
  int first = hot < 0 ? 0 : std::clamp(hot - shown / 2, 0, count - shown);
  int result = -2;
  const auto draw = [&] {
    d.Fill(list, 0, 0, w, h, kPopupBackground);
    if (header > 0) {
      d.Text(list, 6 * s, 2 * s + d.Ascent(), title, kPopupDim);
      d.Fill(list, 4 * s, header, w - 8 * s, 1, kPopupBorder);
    }
    for (int i = 0; i < shown; ++i) {
      const int item = first + i, top = rows.y0 + i * rowHeight;
      if (item == hot) d.Fill(list, 2 * s, top, w - 4 * s, rowHeight, kPopupHighlight);
      d.Text(list, rows.x0, top + s + d.Ascent(), items[static_cast<size_t>(item)], kPopupText);
    }
    if (count > shown) {  // a thin scroll bar
      const int track = rowHeight * shown, bar = std::max(4 * s, track * shown / count);
      // The bar covers the share of items shown and moves through the rest of the track. With 28
      // items, 14 shown and 15-pixel rows, track is 210 and bar 105; at the last position, first =
      // 14, the offset is 105 and the bar ends at the track's end.
      const int at = rows.y0 + (track - bar) * first / (count - shown);
      d.Fill(list, w - 3 * s, at, 2 * s, bar, kPopupDim);
    }
  };
  // Moves the visible part and leaves the highlight on its item, which may scroll out of view.
  const auto scroll = [&](int by) {
    first = std::clamp(first + by, 0, count - shown);
    draw();
  };
  // Scrolls just far enough to bring the highlighted item back into view after a key moved it.
  const auto reveal = [&] {
    if (hot < first) first = hot;
    if (hot >= first + shown) first = hot - shown + 1;
    draw();
  };
  const std::function<bool(void*)> handle = [&](void* raw) {
    XEvent& e = *static_cast<XEvent*>(raw);
    // Key, button and motion events hold x and y at the same place in the XEvent union, so one
    // test serves them. The Expose branch does not use the result.
    const bool inside = e.xany.window == list && e.xbutton.x >= 0 && e.xbutton.y >= 0 && e.xbutton.x < w &&
                        e.xbutton.y < h;
    switch (e.type) {
      case Expose: draw(); break;
      case MotionNotify: {
        if (e.xany.window != list) break;
        const int row = rows.At(e.xmotion.y);
        if (row >= 0 && row < shown && first + row != hot) { hot = first + row; draw(); }
        break;
      }
      case ButtonPress:
        if (!inside) return false;
        // X reports the wheel as buttons 4 (up) and 5 (down); each notch moves three rows.
        if (e.xbutton.button == Button4) scroll(-3);
        if (e.xbutton.button == Button5) scroll(3);
        break;
      case ButtonRelease: {
        if (e.xbutton.button != Button1 || !inside) break;
        const int row = rows.At(e.xbutton.y);
        if (row >= 0 && row < shown) { result = first + row; return false; }
        break;
      }
      case KeyPress: {
        const KeySym key = XLookupKeysym(&e.xkey, 0);
        if (key == XK_Escape) return false;
        if (key == XK_Return || key == XK_KP_Enter) { result = hot; return false; }
        if (key == XK_Down && hot < count - 1) { ++hot; reveal(); }
        if (key == XK_Up && hot > 0) { --hot; reveal(); }
        // Page keys move by one visible page and stop at the ends: with 40 items and 14 shown, 30
        // goes to 39.
        if (key == XK_Page_Down) { hot = std::min(count - 1, hot + shown); reveal(); }
        if (key == XK_Page_Up) { hot = std::max(0, hot - shown); reveal(); }
        break;
      }
      default: break;
    }
    return true;
  };
  RunModal(list, handle);
  XDestroyWindow(d.display, list);
  XFlush(d.display);
  return result;
}

// Shows the picture centred over the panel until a key or button is pressed. The picture is in
// window pixels and is not scaled here.
void Surface::ShowPicture(const PaletteFrame& picture) {
  Impl& d = *impl_;
  int ox, oy;
  ScreenOrigin(ox, oy);
  const int x = ox + (pixelWidth() - picture.width) / 2, y = oy + (pixelHeight() - picture.height) / 2;
  const Window window = d.Popup(x, y, picture.width, picture.height);
  Image image;
  image.Build(d.display, d.visual, d.depth, d.format, picture);
  XMapRaised(d.display, window);
  const std::function<bool(void*)> handle = [&](void* raw) {
    XEvent& e = *static_cast<XEvent*>(raw);
    if (e.type == Expose && e.xany.window == window) {
      image.Put(d.display, window, d.gc, e.xexpose.x, e.xexpose.y, e.xexpose.width, e.xexpose.height);
    }
    // Releases don't count, so letting go of the button that opened the picture does not close it.
    return e.type != ButtonPress && e.type != KeyPress;
  };
  RunModal(window, handle);
  XDestroyWindow(d.display, window);
  XFlush(d.display);
}

void Surface::ShowMessage(const std::string& text) {
  Impl& d = *impl_;
  const int s = scale_;
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    // Empty text gives one empty line, and a trailing line break adds an empty line at the end.
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  int widest = 0;
  for (const auto& line : lines) widest = std::max(widest, d.TextWidth(line));
  const int w = widest + 24 * s, h = static_cast<int>(lines.size()) * d.LineHeight() + 24 * s;
  int ox, oy;
  ScreenOrigin(ox, oy);
  const Window box = d.Popup(ox + (pixelWidth() - w) / 2, oy + (pixelHeight() - h) / 2, w, h);
  XMapRaised(d.display, box);
  const std::function<bool(void*)> handle = [&](void* raw) {
    XEvent& e = *static_cast<XEvent*>(raw);
    if (e.type == Expose && e.xany.window == box) {
      d.Fill(box, 0, 0, w, h, kPopupBackground);
      for (size_t i = 0; i < lines.size(); ++i) {
        d.Text(box, 12 * s, 12 * s + d.Ascent() + static_cast<int>(i) * d.LineHeight(), lines[i], kPopupText);
      }
    }
    return e.type != ButtonPress && e.type != KeyPress;
  };
  RunModal(box, handle);
  XDestroyWindow(d.display, box);
  XFlush(d.display);
}

// An explicit 1 or 2 wins, then a positive host scale, with 1.5 and above giving 2. Otherwise the
// display's resolution decides, read over a short-lived connection of its own; without a display
// the answer is 1.
int ChooseScale(int requested, double hostScale) {
  if (requested == 1 || requested == 2) return requested;
  if (hostScale > 0) return hostScale >= 1.5 ? 2 : 1;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  double dpi = 0;
  if (const char* resources = XResourceManagerString(display)) {
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    char* type = nullptr;
    XrmValue value;
    if (database != nullptr && XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
      // The value points into the database, so it is converted before the database is destroyed.
      // Text that is not a number gives 0 and leads to the physical size below.
      dpi = std::atof(value.addr);
    }
    if (database != nullptr) XrmDestroyDatabase(database);
  }
  if (dpi <= 0) {
    const int screen = DefaultScreen(display);
    const int millimetres = DisplayWidthMM(display, screen);
    // 1920 pixels across 508 mm give 96 dpi and scale 1; the switch to 2 comes at 144, one and a
    // half times that.
    if (millimetres > 0) dpi = DisplayWidth(display, screen) * 25.4 / millimetres;
  }
  XCloseDisplay(display);
  return dpi >= 144 ? 2 : 1;
}

}  // namespace kv::x11
