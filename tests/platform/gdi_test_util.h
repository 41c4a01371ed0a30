// A clean screen and a context over all of it, and pixel helpers, for the
// GDI tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/user/user.h"

class GdiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GdiReset();
    dc = CreateWindowDC(0, 0, RECT{0, 0, 640, 480});
  }
  void TearDown() override { GdiReset(); }

  static uint32_t Px(int x, int y) {
    const Framebuffer& fb = ScreenFramebuffer();
    return fb.pixels[static_cast<size_t>(y) * fb.width + x];
  }
  // The framebuffer value of a colour.
  static uint32_t Pix(COLORREF c) {
    return (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) |
           GetBValue(c);
  }
  void Clear(COLORREF c, RECT area = RECT{0, 0, 640, 480}) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &area, b);
    DeleteObject(b);
  }
  // The box of pixels that are not `background`; empty (l >= r) when none.
  static RECT Ink(const RECT& area, uint32_t background) {
    RECT box{32767, 32767, -32768, -32768};
    for (int y = area.top; y < area.bottom; y++)
      for (int x = area.left; x < area.right; x++)
        if (Px(x, y) != background) {
          box.left = std::min<int16_t>(box.left, static_cast<int16_t>(x));
          box.top = std::min<int16_t>(box.top, static_cast<int16_t>(y));
          box.right = std::max<int16_t>(box.right, static_cast<int16_t>(x + 1));
          box.bottom = std::max<int16_t>(box.bottom, static_cast<int16_t>(y + 1));
        }
    return box;
  }
  static std::vector<uint32_t> Snapshot() { return ScreenFramebuffer().pixels; }

  HDC dc = 0;
};
