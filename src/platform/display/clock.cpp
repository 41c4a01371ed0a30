#include "platform/display/clock.h"

#include <atomic>
#include <chrono>

namespace {

struct ClockState {
  bool is_virtual = true;
  std::atomic<uint32_t> virtual_ms{0};
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

ClockState& State() {
  static ClockState state;
  return state;
}

uint32_t RealMs() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - State().start)
          .count());
}

}  // namespace

void ClockReset(bool is_virtual) {
  ClockState& s = State();
  s.is_virtual = is_virtual;
  s.virtual_ms = 0;
  s.start = std::chrono::steady_clock::now();
}

bool ClockIsVirtual() { return State().is_virtual; }

uint32_t ClockNow() { return State().is_virtual ? State().virtual_ms.load() : RealMs(); }

void ClockAdvanceTo(uint32_t ms) {
  ClockState& s = State();
  if (!s.is_virtual) return;
  uint32_t now = s.virtual_ms.load();
  if (ms > now) s.virtual_ms = ms;
}

uint32_t ClockRealElapsed() { return RealMs(); }
