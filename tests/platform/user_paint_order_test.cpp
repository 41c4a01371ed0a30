// Overlapping sibling controls: they do not clip each other. A whole paint
// draws them in child-list order, so the later one is on top; one that
// repaints alone is then drawn over its sibling, as on Windows.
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

TEST_F(PaintOrderTest, SiblingsPaintInChildOrderAndRepaintAlone) {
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
  EXPECT_EQ(pixel(50, 40), 0xFF0000u) << "the earlier control, repainted alone, over the later one";
  EXPECT_EQ(pixel(50, 60), 0x00FF00u) << "the later control where it stands alone";
  // The parent's own repaint draws the tree again in order.
  InvalidateRect(parent, nullptr, TRUE);
  UpdateWindow(parent);
  EXPECT_EQ(pixel(50, 40), 0x00FF00u);
}

}  // namespace
