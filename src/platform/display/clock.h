// The machine's clock, in milliseconds since the machine started.
// Real time with a real display; virtual time headless, which stands still
// while tasks work and jumps to the next due timer when every task waits.
#pragma once

#include <cstdint>

void ClockReset(bool is_virtual);
bool ClockIsVirtual();
uint32_t ClockNow();
// Virtual clock only: move forward to `ms` (never backward).
void ClockAdvanceTo(uint32_t ms);
// Real milliseconds since ClockReset, whichever kind of clock runs.
uint32_t ClockRealElapsed();
