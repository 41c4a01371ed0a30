// Registration of the standard control classes and what their procedures
// share: fonts, background brushes, texts, repainting, notifications.
#include "platform/controls/controls.h"

#include "platform/controls/controls_state.h"
#include "platform/user/user.h"

ControlsState& Controls() {
  static ControlsState state;
  return state;
}

void ControlsReset() {
  ControlsState& s = Controls();
  s.buttons.clear();
  s.edits.clear();
  s.statics.clear();
  s.images.clear();
  s.cursor = 0;
  s.boxes.clear();
  s.starting_box = nullptr;
  s.progress_classes.clear();
}

namespace {

void RegisterControlClass(const char* name, WNDPROC proc, HCURSOR cursor) {
  WNDCLASS wc;
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = proc;
  wc.hInstance = 0;
  wc.hCursor = cursor;
  wc.hbrBackground = 0;  // the procedures paint their whole area
  wc.lpszClassName = name;
  RegisterClass(&wc);
}

}  // namespace

void RegisterStandardControls() {
  // Every window is gone when the machine starts: so is every control's state.
  ControlsReset();
  HCURSOR arrow = LoadCursor(0, MAKEINTRESOURCE(IDC_ARROW));
  RegisterControlClass("BUTTON", ButtonWndProc, arrow);
  RegisterControlClass("EDIT", EditWndProc, LoadCursor(0, MAKEINTRESOURCE(IDC_IBEAM)));
  RegisterControlClass("STATIC", StaticWndProc, arrow);
}

HBRUSH ControlBackground(HWND hwnd, HDC hdc, WORD kind) {
  HWND parent = GetParent(hwnd);
  if (parent) {
    LRESULT brush = SendMessage(parent, WM_CTLCOLOR, hdc, MAKELPARAM(hwnd, kind));
    if (brush > 0 && brush <= 0xFFFF) return static_cast<HBRUSH>(brush);
  }
  SetBkColor(hdc, GetSysColor(COLOR_WINDOW));
  SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
  return GetSysColorBrush(COLOR_WINDOW);
}

HFONT ControlFont(HFONT font) { return font ? font : SystemFont(); }

std::string ControlText(HWND hwnd) {
  int16_t length = GetWindowTextLength(hwnd);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length) + 1, '\0');
  int16_t got = GetWindowText(hwnd, text.data(), static_cast<int16_t>(text.size()));
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

void RepaintControl(HWND hwnd) {
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
}

void NotifyParent(HWND hwnd, WORD code) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  SendMessage(parent, WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID(hwnd)), MAKELPARAM(hwnd, code));
}
