// The displays: headless has no input and shows nothing; the SDL window
// opens where a display server is (skipped elsewhere).
#include "platform/display/display.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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

TEST(DisplayTest, SdlWindowShowsTheFramebufferAndTakesInput) {
  const char* x = std::getenv("DISPLAY");
  if (!x || !*x || !SdlDisplayAvailable()) GTEST_SKIP() << "no display server";
  std::string title = "infsetup display test " + std::to_string(getpid());
  std::unique_ptr<Display> d = CreateSdlDisplay(64, 48, 2, title);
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
  if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "no xdotool";

  // A click at window pixel (40, 20) is screen pixel (20, 10) at scale 2;
  // a typed 'a' is a key down, its character and a key up; Enter adds 13.
  std::string cmd = "w=$(xdotool search --sync --name '" + title +
                    "' | head -1); xdotool mousemove --window $w 40 20 click 1 type a; xdotool key Return &";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  bool down = false, up = false, key = false, ch = false, enter = false;
  InputEvent ev;
  for (int i = 0; i < 200 && !(down && up && key && ch && enter); i++) {
    if (!d->WaitEvent(100, &ev)) continue;
    if (ev.kind == InputEvent::Kind::MouseDown) down = ev.x == 20 && ev.y == 10 && ev.button == 1;
    if (ev.kind == InputEvent::Kind::MouseUp) up = ev.x == 20 && ev.y == 10;
    if (ev.kind == InputEvent::Kind::KeyDown && ev.vk == 'A') key = true;
    if (ev.kind == InputEvent::Kind::Char && ev.ch == 'a') ch = true;
    if (ev.kind == InputEvent::Kind::Char && ev.ch == 13) enter = true;
  }
  EXPECT_TRUE(down);
  EXPECT_TRUE(up);
  EXPECT_TRUE(key);
  EXPECT_TRUE(ch);
  EXPECT_TRUE(enter);
}

TEST(DisplayTest, SdlIsRefusedWithoutADisplayServer) {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  if ((x && *x) || (w && *w)) GTEST_SKIP() << "a display server is there";
  EXPECT_FALSE(SdlDisplayAvailable());
  EXPECT_EQ(CreateSdlDisplay(640, 480, 1, "x"), nullptr);
}

}  // namespace
