// The display in use, and the headless display.
#include "platform/display/display.h"

namespace {

struct DisplayState {
  Display* current = nullptr;
};

DisplayState& State() {
  static DisplayState state;
  return state;
}

// The framebuffer in memory only: nothing to show, no input of its own
// (the machine's answers and default answers stand in for the person).
class HeadlessDisplay : public Display {
 public:
  bool IsHeadless() const override { return true; }
  void Present(const Framebuffer&, bool) override {}
  bool WaitEvent(uint32_t, InputEvent*) override { return false; }
  void SetCursorImage(const IconImage*) override {}
};

}  // namespace

std::unique_ptr<Display> CreateHeadlessDisplay() { return std::make_unique<HeadlessDisplay>(); }

Display* CurrentDisplay() { return State().current; }

void SetCurrentDisplay(Display* display) { State().current = display; }
