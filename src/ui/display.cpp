// Resource texts, modal dialogs, centring, localisation of dotted window
// texts, the "stext" control and the busy cursor.
#include "ui/display.h"

#include <cstring>

#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "ui/choice_dialogs.h"
#include "ui/dialogs.h"
#include "ui/progress_window.h"

DisplayKitState Kit;

void ResetDisplayKit() { Kit = DisplayKitState{}; }

void ResetUiLayer() {
  ResetScriptLayer();
  ResetDisplayKit();
  ResetDialogKit();
  ResetProgressWindow();
  ResetLanguages();
}

namespace {
constexpr const char* kStaticTextClass = "stext";
}  // namespace

int16_t RunModalDialog(UINT template_number, HWND owner, DLGPROC procedure) {
  FARPROC instance = MakeProcInstance(reinterpret_cast<FARPROC>(procedure), Installer.instance);
  if (!instance) return 0;
  int16_t result = DialogBox(Installer.instance, MAKEINTRESOURCE(static_cast<WORD>(template_number)), owner,
                             reinterpret_cast<DLGPROC>(instance));
  FreeProcInstance(instance);
  return result;
}

HWND CreateModelessDialog(UINT template_number, HWND owner, DLGPROC procedure, FARPROC* instance) {
  *instance = MakeProcInstance(reinterpret_cast<FARPROC>(procedure), Installer.instance);
  if (!*instance) return 0;
  return CreateDialog(Installer.instance, MAKEINTRESOURCE(static_cast<WORD>(template_number)), owner,
                      reinterpret_cast<DLGPROC>(*instance));
}

void CenterDialog(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  int16_t width = static_cast<int16_t>(rect.right - rect.left);
  int16_t height = static_cast<int16_t>(rect.bottom - rect.top);
  int16_t x = static_cast<int16_t>((GetSystemMetrics(SM_CXSCREEN) - width) / 2);
  int16_t y = static_cast<int16_t>((GetSystemMetrics(SM_CYSCREEN) - height) / 3);
  SetWindowPos(window, 0, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
  LocalizeWindowTexts(window);
  if (Installer.MainWindow && GetParent(window) == Installer.MainWindow)
    EnableWindow(Installer.MainWindow, TRUE);
}

void LocalizeWindowTexts(HWND window) {
  GetWindowText(window, Texts.SharedText, static_cast<int16_t>(kSharedTextSize));
  if (Texts.SharedText[0] && ResolveDottedRef(Texts.SharedText, kSharedTextSize, Texts.SharedText))
    SetWindowText(window, Texts.SharedText);
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    LocalizeWindowTexts(child);
}

BOOL RegisterStaticTextClass(HINSTANCE previous, HINSTANCE instance) {
  if (previous) return TRUE;
  WNDCLASS wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = StaticTextWndProc;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = 0;
  wc.hInstance = instance;
  wc.hIcon = 0;
  wc.hCursor = LoadCursor(0, MAKEINTRESOURCE(IDC_ARROW));
  wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = kStaticTextClass;
  return RegisterClass(&wc) != 0 ? TRUE : FALSE;
}

LRESULT StaticTextWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SETTEXT:
      DefWindowProc(window, message, wparam, lparam);
      InvalidateRect(window, nullptr, FALSE);
      UpdateWindow(window);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      RECT client;
      GetClientRect(window, &client);
      char text[kStaticTextPaintSize];
      int16_t length = GetWindowText(window, text, kStaticTextPaintSize);
      SetBkColor(dc, GetSysColor(COLOR_WINDOW));
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      ExtTextOut(dc, 0, 0, ETO_OPAQUE, &client, text, static_cast<UINT>(length), nullptr);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 0;
    case WM_NCHITTEST:
      // A line of text takes no clicks: the mouse goes through it to what
      // lies beneath. The dialogs leave their unused lines where the
      // template put them, over the entry field and the buttons, and the
      // dialog manager lays controls out in template order, the lines
      // above the buttons, so a click on a button's lower half would
      // otherwise end in an empty line.
      return HTTRANSPARENT;
    default:
      return DefWindowProc(window, message, wparam, lparam);
  }
}

void LoadBusyCursorFrames() {
  for (int i = 0; i < kBusyCursorFrames; ++i)
    Kit.BusyCursor.frames[i] =
        LoadCursor(Installer.instance, MAKEINTRESOURCE(static_cast<WORD>(kBusyCursorFirst + i)));
  Kit.BusyCursor.active = 0;
}

void StartBusyCursor() {
  BusyCursorState& b = Kit.BusyCursor;
  if (b.active) return;
  b.saved_cursor = b.current_cursor;
  b.current_cursor = b.frames[b.frame_index];
  SetCursor(b.current_cursor);
  b.frame_index = static_cast<uint16_t>((b.frame_index + 1) % kBusyCursorFrames);
  b.active = 1;
}

void StepBusyCursor() {
  BusyCursorState& b = Kit.BusyCursor;
  if (!b.active) return;
  b.current_cursor = b.frames[b.frame_index];
  SetCursor(b.current_cursor);
  b.frame_index = static_cast<uint16_t>((b.frame_index + 1) % kBusyCursorFrames);
}

void StopBusyCursor() {
  BusyCursorState& b = Kit.BusyCursor;
  if (!b.active) return;
  b.current_cursor = b.saved_cursor;
  SetCursor(b.saved_cursor);
  b.active = 0;
}
