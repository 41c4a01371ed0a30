// The machine's character set, ANSI (Windows-1252), against Unicode: what
// the displays turn the keys a person types into. Header-only, for the
// display modules too, which link nothing of the machine.
#pragma once

#include <cstdint>

// The ANSI byte of a Unicode character, or 0 when it has none.
inline uint16_t UnicodeToAnsi(uint32_t u) {
  static constexpr uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                         0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  if (u >= 0x20 && u < 0x7F) return static_cast<uint16_t>(u);
  if (u >= 0xA0 && u <= 0xFF) return static_cast<uint16_t>(u);
  for (int i = 0; i < 32; i++)
    if (kHigh[i] && kHigh[i] == u) return static_cast<uint16_t>(0x80 + i);
  return 0;
}
