#include "ui/progress_window.h"

#include <cstdarg>

#include "platform/controls/controls.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "run/errors.h"
#include "run/run_state.h"
#include "run/texts.h"
#include "ui/display.h"

ProgressWindowState Progress;

void ResetProgressWindow() { Progress = ProgressWindowState{}; }

HWND OpenProgressWindow(HWND owner, UINT template_number) {
  if (template_number == 0) template_number = kProgressTemplate;
  Progress.hold_count++;
  if (Progress.window == 0) {
    Progress.procedure = MakeProcInstance(reinterpret_cast<FARPROC>(&PRODLGPROC), Installer.instance);
    Progress.window = CreateDialog(Installer.instance, MAKEINTRESOURCE(static_cast<WORD>(template_number)),
                                   owner, reinterpret_cast<DLGPROC>(Progress.procedure));
    if (Progress.window != 0) {
      ShowWindow(Progress.window, SW_SHOWNORMAL);
      UpdateWindow(Progress.window);
    }
  }
  if (template_number == kProgressTemplate) {
    SetProgressRange(100);
    SetProgressPosition(0);
  }
  return Progress.window;
}

int16_t CloseProgressWindow() {
  Progress.hold_count--;
  if (Progress.window != 0 && Progress.hold_count == 0) {
    DestroyWindow(Progress.window);
    FreeProcInstance(Progress.procedure);
    Progress.procedure = nullptr;
    Progress.window = 0;
  }
  return 1;
}

int16_t SetProgressText(int16_t id, const char* text) {
  if (Progress.window == 0) return 0;
  SetDlgItemText(Progress.window, id, text);
  return 1;
}

int16_t FormatProgressText(int16_t id, const char* format, ...) {
  if (Progress.window == 0) return 0;
  // wvsprintf knows no bound; format into a larger scratch buffer and keep
  // what fits the line's 200 bytes.
  char scratch[1024];
  va_list args;
  va_start(args, format);
  wvsprintf(scratch, format, args);
  va_end(args);
  char text[kProgressFormatSize];
  int i = 0;
  for (; i < kProgressFormatSize - 1 && scratch[i] != '\0'; ++i) text[i] = scratch[i];
  text[i] = '\0';
  SetDlgItemText(Progress.window, id, text);
  return 1;
}

namespace {

int16_t SendToBar(UINT message, WORD value) {
  if (Progress.window == 0) return 0;
  SendDlgItemMessage(Progress.window, kProgressBarId, message, value, 0);
  return 1;
}

}  // namespace

int16_t SetProgressRange(WORD range) { return SendToBar(PRO_SETRANGE, range); }
int16_t SetProgressPosition(WORD position) { return SendToBar(PRO_SETPOS, position); }
int16_t AdvanceProgress(WORD increment) { return SendToBar(PRO_ADVANCE, increment); }

void ClearProgressLines(HWND dialog) {
  if (dialog == 0) dialog = Progress.window;
  for (int16_t id = kProgressLine1; id <= kProgressLine4; ++id) SetDlgItemText(dialog, id, "");
}

BOOL PRODLGPROC(HWND window, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      ClearProgressLines(window);
      CenterDialog(window);
      return TRUE;
    case WM_COMMAND:
      if (wparam == static_cast<WPARAM>(IDCANCEL)) SendMessage(Installer.MainWindow, WM_COMMAND, CMD_QUIT, 0);
      return FALSE;
    case WM_SYSCOMMAND:
      return wparam == SC_TASKLIST ? TRUE : FALSE;
    default:
      return FALSE;
  }
}

BOOL RegisterProgressBarClass(HINSTANCE previous, HINSTANCE instance) {
  if (previous == 0) {
    WNDCLASS wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &PROBARPROC;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 4;
    wc.hInstance = instance;
    wc.hIcon = 0;
    wc.hCursor = LoadCursor(0, MAKEINTRESOURCE(IDC_ARROW));
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = "PRO";
    if (RegisterClass(&wc) == 0) return FALSE;
  }
  // (For a display that shows the bar as text.)
  DescribeClassAsProgress("PRO", kProgressRangeWord, kProgressPositionWord);
  Progress.ProgressFillColor = Installer.MonochromeDisplay ? RGB(0, 0, 0) : RGB(0, 0, 255);
  Progress.ProgressBackColor = RGB(255, 255, 255);
  return TRUE;
}

ProgressFill ComputeProgressFill(WORD range_word, WORD position_word, int16_t right) {
  uint32_t range = range_word == 0 ? 1u : range_word;
  uint32_t pos = position_word > range ? range : position_word;
  ProgressFill fill;
  fill.edge = static_cast<int16_t>(pos * static_cast<uint32_t>(static_cast<uint16_t>(right)) / range + 1);
  fill.percent = pos * 100u / range;
  return fill;
}

namespace {

void PaintProgressBar(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT client;
  GetClientRect(window, &client);
  FrameRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  RECT inner = client;
  InflateRect(&inner, -1, -1);
  ProgressFill fill = ComputeProgressFill(GetWindowWord(window, kProgressRangeWord),
                                          GetWindowWord(window, kProgressPositionWord), inner.right);
  char text[8];
  wsprintf(text, "%3d%%", static_cast<int>(fill.percent));
  DWORD extent = GetTextExtent(dc, text, 4);
  int16_t tx = static_cast<int16_t>((inner.right - static_cast<int16_t>(LOWORD(extent))) / 2);
  int16_t ty = static_cast<int16_t>((inner.bottom - static_cast<int16_t>(HIWORD(extent))) / 2);

  RECT filled = {1, 1, fill.edge, inner.bottom};
  SetBkColor(dc, Progress.ProgressFillColor);
  SetTextColor(dc, Progress.ProgressBackColor);
  ExtTextOut(dc, tx, ty, ETO_OPAQUE | ETO_CLIPPED, &filled, text, 4, nullptr);

  RECT empty = {fill.edge, 1, inner.right, inner.bottom};
  SetBkColor(dc, Progress.ProgressBackColor);
  SetTextColor(dc, Progress.ProgressFillColor);
  ExtTextOut(dc, tx, ty, ETO_OPAQUE | ETO_CLIPPED, &empty, text, 4, nullptr);
  EndPaint(window, &ps);
}

void RepaintNow(HWND window) {
  InvalidateRect(window, nullptr, FALSE);
  UpdateWindow(window);
}

}  // namespace

LRESULT PROBARPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      SetWindowWord(window, kProgressRangeWord, 100);
      SetWindowWord(window, kProgressPositionWord, 0);
      return 0;
    case PRO_SETRANGE:
    case PRO_SETPOS:
      SetWindowWord(window, static_cast<int16_t>(message - WM_USER), wparam);
      RepaintNow(window);
      return 0;
    case PRO_ADVANCE:
      SetWindowWord(window, kProgressPositionWord,
                    static_cast<WORD>(GetWindowWord(window, kProgressPositionWord) + wparam));
      RepaintNow(window);
      return 0;
    case WM_PAINT:
      PaintProgressBar(window);
      return 0;
    default:
      return DefWindowProc(window, message, wparam, lparam);
  }
}
