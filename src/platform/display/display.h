// The machine's display: where the framebuffer is shown and where input
// and time come from. Two kinds: headless (in memory, a virtual clock,
// input from the answers file or the default answer), sdl (a real
// window, real time, mouse and keyboard) and text (the windows drawn as
// text on a terminal, real time, the terminal's keys).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gdi/gdi.h"

// One input event from the person or the answers file, in screen pixels.
struct InputEvent {
  enum class Kind { MouseMove, MouseDown, MouseUp, KeyDown, KeyUp, Char, Close };
  Kind kind = Kind::MouseMove;
  int x = 0;
  int y = 0;
  int button = 1;   // 1 left, 2 right
  uint16_t vk = 0;  // virtual key for KeyDown/KeyUp
  uint16_t ch = 0;  // character for Char
  bool shift = false;
  bool control = false;
};

class Display {
 public:
  virtual ~Display() = default;
  virtual bool IsHeadless() const = 0;
  // Shows the framebuffer. Throttled to 60 times a second unless `now`.
  virtual void Present(const Framebuffer& fb, bool now) = 0;
  // Waits up to timeout_ms of real time for an event (headless: never has any).
  virtual bool WaitEvent(uint32_t timeout_ms, InputEvent* out) = 0;
  // The pointer image (nullptr: no cursor).
  virtual void SetCursorImage(const IconImage* image) = 0;
};

std::unique_ptr<Display> CreateHeadlessDisplay();
std::unique_ptr<Display> CreateSdlDisplay(int width, int height, int scale, const std::string& title);
bool SdlDisplayAvailable();  // a display server is there
// The terminal as the screen: full screen, or `plain` (lines on stdout,
// answers from stdin). nullptr when the terminal cannot be used.
std::unique_ptr<Display> CreateTextDisplay(bool plain);

// The display in use (set by the machine at start).
Display* CurrentDisplay();
void SetCurrentDisplay(Display* display);
