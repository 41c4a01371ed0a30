// The floating Quit button, the quit confirmation and the poll for a click
// on the button during long file work.
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "run/text_ids.h"
#include "shell/installer.h"
#include "ui/display.h"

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
  if (Installer.QuitButton) return Installer.QuitButton;
  HWND window = CreateModelessDialog(kQuitButtonTemplate, owner, WSQUITDLG, &Shell.quit_procedure);
  if (!window) {
    SectionError(IDS_MSG_SECTION_ERROR, IDS_QUIT);
    return 0;
  }
  Installer.QuitButton = window;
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
  HWND window = Installer.QuitButton;
  FARPROC procedure = Shell.quit_procedure;
  Installer.QuitButton = 0;
  Shell.quit_procedure = nullptr;
  if (window && !DestroyWindow(window)) SectionError(IDS_MSG_SECTION_ERROR, IDS_QUIT);
  if (procedure) FreeProcInstance(procedure);
  return true;
}

BOOL WSQUITDLG(HWND window, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      Installer.QuitButton = window;
      if (Installer.MainWindow && GetParent(window) == Installer.MainWindow)
        EnableWindow(Installer.MainWindow, TRUE);
      return TRUE;
    case WM_COMMAND:
      if (wparam == static_cast<WPARAM>(kQuitButtonId))
        SendMessage(Installer.MainWindow, WM_COMMAND, CMD_QUIT, 0);
      return TRUE;
    case WM_SYSCOMMAND:
      return wparam == SC_TASKLIST ? TRUE : FALSE;
    default:
      return FALSE;
  }
}

bool ConfirmQuit(UINT text, UINT caption) {
  char question[kConfirmQuitTextSize];
  LoadString(Installer.instance, text, question, static_cast<int16_t>(sizeof question));
  return MessageBox(0, question, LoadText(caption, nullptr), kConfirmQuitStyle) == IDYES;
}
