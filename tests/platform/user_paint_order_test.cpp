// Overlapping sibling controls: they do not clip each other, and the one
// later in the child list stays drawn over the earlier one, also after the
// earlier one repaints.
#include "user_test_util.h"

namespace {

LRESULT FillProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(GetWindowLong(hwnd, 0)));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

class PaintOrderTest : public UserTest {};

TEST_F(PaintOrderTest, LaterSiblingStaysOnTop) {
  WNDCLASS wc;
  wc.lpfnWndProc = &FillProc;
  wc.cbWndExtra = 4;
  wc.lpszClassName = "fill";
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND parent = CreateWindow("fill", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, 0, 0, 0, nullptr);
  SetWindowLong(parent, 0, static_cast<LONG>(RGB(255, 255, 255)));
  HWND first = CreateWindow("fill", "", WS_CHILD | WS_VISIBLE, 10, 10, 100, 40, parent, 1, 0, nullptr);
  SetWindowLong(first, 0, static_cast<LONG>(RGB(255, 0, 0)));
  HWND second = CreateWindow("fill", "", WS_CHILD | WS_VISIBLE, 10, 30, 100, 40, parent, 2, 0, nullptr);
  SetWindowLong(second, 0, static_cast<LONG>(RGB(0, 255, 0)));
  UpdateWindow(parent);
  const Framebuffer& fb = ScreenFramebuffer();
  auto pixel = [&](int x, int y) { return fb.pixels[static_cast<size_t>(y) * fb.width + x]; };
  EXPECT_EQ(pixel(50, 20), 0xFF0000u) << "the first control where it stands alone";
  EXPECT_EQ(pixel(50, 40), 0x00FF00u) << "the overlap shows the later control";
  // The earlier control repaints (as an "stext" does when its text is set).
  InvalidateRect(first, nullptr, TRUE);
  UpdateWindow(first);
  EXPECT_EQ(pixel(50, 40), 0x00FF00u) << "still the later control after the earlier one repainted";
  EXPECT_EQ(pixel(50, 20), 0xFF0000u);
}

}  // namespace
