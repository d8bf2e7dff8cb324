// The X11 surface on a real display (run under xvfb-run): what it puts on
// screen is the frame it was given, pixel for pixel, and a host's window that
// is gone neither crashes nor ends the process.
#include <gtest/gtest.h>

#include <vector>

#include "editor/x11/x11_surface.h"

// After GoogleTest: Xlib's macros (None, Bool, ...) would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kv::x11 {
namespace {

class SurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) GTEST_SKIP() << "no X display";
  }
  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Window Parent(int w, int h) {
    const Window parent = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, w, h, 0, 0, 0);
    XMapWindow(display_, parent);
    XSync(display_, False);
    return parent;
  }
  Display* display_ = nullptr;
};

TEST_F(SurfaceTest, ShowsTheFrameExactlyAtEachScale) {
  // A palette with distinct, odd colours and a frame that uses all 256.
  std::vector<uint32_t> palette(256);
  for (uint32_t i = 0; i < 256; ++i) palette[i] = (i * 0x010203u + 0x405060u) & 0xFFFFFF;
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    const int w = 40 * scale, h = 10 * scale;
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / w);
    const Window parent = Parent(w, h);
    std::string error;
    auto surface = Surface::Open(parent, 40, 10, scale, "test", error);
    ASSERT_TRUE(surface) << error;
    EXPECT_EQ(surface->pixelWidth(), w);
    surface->Show({w, h, pixels.data(), palette.data(), 256});
    surface->Pump(50);
    XSync(display_, False);
    XImage* image = XGetImage(display_, parent, 0, 0, w, h, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        const uint32_t rgb = static_cast<uint32_t>((p & image->red_mask) >> 16 << 16 | (p & image->green_mask) |
                                                   (p & image->blue_mask));
        if (rgb != palette[pixels[static_cast<size_t>(y) * w + x]]) ++wrong;
      }
    }
    XDestroyImage(image);
    EXPECT_EQ(wrong, 0);
    surface.reset();
    XDestroyWindow(display_, parent);
  }
}

TEST_F(SurfaceTest, AHostWindowThatIsGoneIsAnErrorNotACrash) {
  const Window parent = Parent(100, 100);
  XDestroyWindow(display_, parent);
  XSync(display_, False);
  std::string error;
  EXPECT_FALSE(Surface::Open(parent, 10, 10, 1, "test", error));
  EXPECT_FALSE(error.empty());

  // The host destroys its window, and the panel inside it, before the UI's
  // cleanup: the surface notices and closes quietly.
  const Window second = Parent(100, 100);
  auto surface = Surface::Open(second, 10, 10, 1, "test", error);
  ASSERT_TRUE(surface) << error;
  XDestroyWindow(display_, second);
  XSync(display_, False);
  surface->Pump(50);
  EXPECT_TRUE(surface->closed());
  surface.reset();
}

}  // namespace
}  // namespace kv::x11
