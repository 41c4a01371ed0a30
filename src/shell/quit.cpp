// The floating Quit button, the quit confirmation and the poll for a click
// on the button during long file work.
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "shell/installer.h"
#include "ui/display.h"
#include "ui/text_ids.h"

namespace {
constexpr double kQuitButtonRightGap = 1.25;  // widths from the screen's right edge
constexpr double kQuitButtonTopGap = 1.2;     // heights from the screen's top
}  // namespace

POINT QuitButtonPosition(int16_t screen_width, int16_t w, int16_t h) {
  POINT at;
  at.x = static_cast<int16_t>(static_cast<int32_t>(screen_width - kQuitButtonRightGap * w));
  at.y = static_cast<int16_t>(static_cast<int32_t>(kQuitButtonTopGap * h));
  return at;
}

HWND CreateQuitButton(HWND owner) {
  if (Shell.QuitButton) return Shell.QuitButton;
  Shell.quit_procedure = MakeProcInstance(reinterpret_cast<FARPROC>(WSQUITDLG), Shell.instance);
  if (!Shell.quit_procedure) {
    SectionError(IDS_MSG_SECTION_ERROR, IDS_QUIT);
    return 0;
  }
  HWND window = CreateDialog(Shell.instance, MAKEINTRESOURCE(kQuitButtonTemplate), owner,
                             reinterpret_cast<DLGPROC>(Shell.quit_procedure));
  if (!window) {
    SectionError(IDS_MSG_SECTION_ERROR, IDS_QUIT);
    return 0;
  }
  Shell.QuitButton = window;
  RECT rect;
  GetWindowRect(window, &rect);
  POINT at = QuitButtonPosition(GetSystemMetrics(SM_CXSCREEN), static_cast<int16_t>(rect.right - rect.left),
                                static_cast<int16_t>(rect.bottom - rect.top));
  SetWindowPos(window, HWND_TOP, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  return window;
}

bool DestroyQuitButton() {
  // The state is cleared first: a failure report below ends the run, which
  // comes back here.
  HWND window = Shell.QuitButton;
  FARPROC procedure = Shell.quit_procedure;
  Shell.QuitButton = 0;
  Shell.quit_procedure = nullptr;
  if (window && !DestroyWindow(window)) SectionError(IDS_MSG_SECTION_ERROR, IDS_QUIT);
  if (procedure) FreeProcInstance(procedure);
  return true;
}

BOOL WSQUITDLG(HWND window, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      Shell.QuitButton = window;
      if (Shell.MainWindow && GetParent(window) == Shell.MainWindow) EnableWindow(Shell.MainWindow, TRUE);
      return TRUE;
    case WM_COMMAND:
      if (wparam == static_cast<WPARAM>(kQuitButtonId))
        SendMessage(Shell.MainWindow, WM_COMMAND, CMD_QUIT, 0);
      return TRUE;
    case WM_SYSCOMMAND:
      return wparam == SC_TASKLIST ? TRUE : FALSE;
    default:
      return FALSE;
  }
}

bool ConfirmQuit(UINT text, UINT caption) {
  char question[kConfirmQuitTextSize];
  LoadString(Shell.instance, text, question, static_cast<int16_t>(sizeof question));
  return MessageBox(0, question, LoadText(caption, nullptr), kConfirmQuitStyle) == IDYES;
}

bool PollQuitClick() {
  // Without the button there is nothing to filter on: a null window would
  // take clicks from every window.
  if (!Shell.QuitButton) return false;
  MSG msg;
  if (!PeekMessage(&msg, Shell.QuitButton, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE | PM_NOYIELD))
    return false;
  SendMessage(Shell.MainWindow, WM_COMMAND, CMD_QUIT, 0);
  return true;
}
