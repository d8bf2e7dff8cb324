// The editor's window on X11, in plain Xlib: the panel window (a child of a
// host's window, or a top-level window of its own), the composed frame put on
// screen as a 32-bit image, mouse and key input, the 50 ms tick, and the small
// windows around the panel: the value window, the right-button menu, the
// drop-down list of the mapping dialog and the About picture.
//
// Everything here runs on the thread that owns the window (the host's UI
// thread, or the main thread of kvdxi play). The surface has its own
// connection to the display, so it never disturbs a host's toolkit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kv::x11 {

// A picture in palette indices with its palette (0x00RRGGBB entries).
struct PaletteFrame {
  int width = 0, height = 0;
  const uint8_t* pixels = nullptr;  // width * height indices, rows top down
  const uint32_t* palette = nullptr;
  int paletteSize = 256;
};

// What the panel window reports, in the panel's own pixels (screen pixels
// divided by the scale).
class SurfaceListener {
 public:
  virtual void Press(int x, int y) = 0;    // left button down
  virtual void Drag(int x, int y) = 0;     // pointer moved with the left button held
  virtual void Release(int x, int y) = 0;  // left button up
  virtual void RightPress(int x, int y) = 0;
  virtual void KeyDown(unsigned long keysym) = 0;
  virtual void Tick() = 0;  // every 50 ms, also while a menu or list is open

 protected:
  ~SurfaceListener() = default;
};

class Surface {
 public:
  static constexpr int kTickMs = 50;

  // A window of `width` x `height` panel pixels times `scale` on the display
  // named by $DISPLAY: a child of `parent` when it is not 0, else a top-level
  // window titled `title` that the user can close. Null with the reason in
  // `error` when there is no display.
  static std::unique_ptr<Surface> Open(unsigned long parent, int width, int height, int scale,
                                       const std::string& title, std::string& error);
  ~Surface();

  unsigned long window() const { return window_; }
  int scale() const { return scale_; }
  int pixelWidth() const { return width_ * scale_; }
  int pixelHeight() const { return height_ * scale_; }
  bool closed() const { return closed_; }
  void SetListener(SurfaceListener* listener) { listener_ = listener; }
  // Asked while a modal window is open: true ends the modal window and marks
  // the surface closed (kvdxi play's Ctrl+C).
  void SetInterrupt(std::function<bool()> interrupted) { interrupted_ = std::move(interrupted); }

  // Puts `frame` (pixelWidth() x pixelHeight()) on screen and keeps it for
  // repainting exposed parts.
  void Show(const PaletteFrame& frame);

  // Handles the window's events, and the tick when it is due, for up to
  // `milliseconds` (0: only what is pending).
  void Pump(int milliseconds);

  // True while a Shift key is held.
  bool ShiftHeld() const;
  // The panel's top-left corner on the screen.
  void ScreenOrigin(int& x, int& y) const;

  // The value window: `text` in a small window at window pixel (x, y),
  // `width` x `height` pixels with its border; Hide removes it.
  void ShowValue(int x, int y, int width, int height, const std::string& text);
  void HideValue();

  // Modal: a menu of `items` at window pixel (x, y); the chosen index, or
  // -1 when it was closed without a choice.
  int Menu(int x, int y, const std::vector<std::string>& items);
  // Modal: a list of `items` under `title` with `selected` highlighted (-1:
  // none) at window pixel (x, y), `width` panel pixels wide; the chosen index
  // (click or Enter), -1 for Enter with nothing highlighted, -2 for Escape or
  // a click outside.
  int List(int x, int y, int width, const std::string& title, const std::vector<std::string>& items,
           int selected);
  // Modal: `picture` centred over the panel until a click or a key closes it.
  void ShowPicture(const PaletteFrame& picture);
  // Modal: `text` in a small box over the panel until a click or a key.
  void ShowMessage(const std::string& text);

  // The display connection's file descriptor, for a host that waits on it.
  int DisplayFd() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  unsigned long window_ = 0;
  int width_ = 0, height_ = 0, scale_ = 1;
  bool closed_ = false;
  SurfaceListener* listener_ = nullptr;
  std::function<bool()> interrupted_;

  Surface();
  void HandlePanelEvent(void* event);
  void RunModal(unsigned long window, const std::function<bool(void*)>& handle);
  void TickIfDue();
};

// The scale of the panel: `requested` when it is 1 or 2; else 2 when the
// host's scale factor is 1.5 or more, or (without one, `hostScale` 0) when the
// screen of $DISPLAY has 144 dots per inch or more (Xft.dpi when set, else its
// size in millimetres); otherwise 1.
int ChooseScale(int requested, double hostScale);

}  // namespace kv::x11
