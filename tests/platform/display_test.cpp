// The displays: headless has no input and shows nothing; the SDL window
// opens where a display server is (skipped elsewhere).
#include "platform/display/display.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(DisplayTest, HeadlessNeverHasInputAndBecomesCurrent) {
  std::unique_ptr<Display> d = CreateHeadlessDisplay();
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->IsHeadless());
  InputEvent ev;
  EXPECT_FALSE(d->WaitEvent(1000, &ev));  // returns at once, never waits
  Framebuffer fb;
  d->Present(fb, true);
  SetCurrentDisplay(d.get());
  EXPECT_EQ(CurrentDisplay(), d.get());
  SetCurrentDisplay(nullptr);
  EXPECT_EQ(CurrentDisplay(), nullptr);
}

TEST(DisplayTest, SdlWindowShowsTheFramebuffer) {
  const char* x = std::getenv("DISPLAY");
  if (!x || !*x || !SdlDisplayAvailable()) GTEST_SKIP() << "no display server";
  std::unique_ptr<Display> d = CreateSdlDisplay(64, 48, 2, "infsetup test");
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->IsHeadless());
  Framebuffer fb;
  fb.width = 64;
  fb.height = 48;
  fb.pixels.assign(64 * 48, 0x0000FF);
  fb.generation = 1;
  d->Present(fb, true);
  IconImage arrow;
  arrow.and_mask.assign(32 * 32, 0);
  arrow.color.assign(32 * 32, 0xFFFFFF);
  d->SetCursorImage(&arrow);
  d->SetCursorImage(nullptr);
  InputEvent ev;
  // Only what the window system sends; no key or click without a person.
  while (d->WaitEvent(0, &ev)) EXPECT_NE(ev.kind, InputEvent::Kind::Char);
}

TEST(DisplayTest, SdlIsRefusedWithoutADisplayServer) {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  if ((x && *x) || (w && *w)) GTEST_SKIP() << "a display server is there";
  EXPECT_FALSE(SdlDisplayAvailable());
  EXPECT_EQ(CreateSdlDisplay(640, 480, 1, "x"), nullptr);
}

}  // namespace
