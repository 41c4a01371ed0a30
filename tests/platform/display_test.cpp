// The displays: headless has no input and shows nothing; the SDL window
// opens where a display server is (skipped elsewhere); a display made on
// the display thread is only ever called there.
#include "platform/display/display.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/display/display_thread.h"

namespace {

// Records the thread of every call made on it, its making and its end too.
struct ThreadLog {
  std::mutex lock;
  std::multiset<std::thread::id> ids;
  int calls = 0;
  void Note() {
    std::lock_guard<std::mutex> guard(lock);
    ids.insert(std::this_thread::get_id());
    ++calls;
  }
};

class RecordingDisplay : public Display {
 public:
  explicit RecordingDisplay(ThreadLog* log) : log_(log) { log_->Note(); }
  ~RecordingDisplay() override { log_->Note(); }
  bool IsHeadless() const override { return false; }
  void Present(const Framebuffer&, bool) override { log_->Note(); }
  bool WaitEvent(uint32_t, InputEvent* out) override {
    log_->Note();
    out->kind = InputEvent::Kind::KeyDown;
    return true;
  }
  void SetCursorImage(const IconImage*) override { log_->Note(); }

 private:
  ThreadLog* log_;
};

TEST(DisplayTest, DisplayThreadTakesEveryCallWhoeverMakesIt) {
  ThreadLog log;
  std::unique_ptr<Display> d = CreateOnDisplayThread([&] { return new RecordingDisplay(&log); });
  ASSERT_TRUE(d);
  auto use = [&] {
    Framebuffer fb;
    d->Present(fb, true);
    InputEvent ev;
    EXPECT_TRUE(d->WaitEvent(0, &ev));  // the answer comes back to the caller
    EXPECT_EQ(ev.kind, InputEvent::Kind::KeyDown);
    d->SetCursorImage(nullptr);
  };
  use();
  std::thread other(use);  // another task's thread
  std::thread::id other_id = other.get_id();
  other.join();
  d.reset();
  EXPECT_EQ(log.calls, 1 + 3 + 3 + 1);
  std::set<std::thread::id> distinct(log.ids.begin(), log.ids.end());
  ASSERT_EQ(distinct.size(), 1u);
  EXPECT_NE(*distinct.begin(), std::this_thread::get_id());
  EXPECT_NE(*distinct.begin(), other_id);
}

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
