#include "run/run_state.h"

#include "lzh/archive_reader.h"
#include "platform/user/user.h"
#include "run/texts.h"

RunState Installer;

void ResetRunState() { Installer = RunState{}; }

void SetRunEnding(RunEnding ending) {
  if (Installer.AbortFlag || Installer.ending != RunEnding::kFinished) return;
  Installer.ending = ending;
}

void ResetRunLayer() {
  ArchiveReaderReset();
  ResetRunState();
  ResetTexts();
}

HWND MainWindowOwner() {
  return Installer.MainWindow && IsWindow(Installer.MainWindow) ? Installer.MainWindow : 0;
}

bool PollQuitClick() {
  // Without the button there is nothing to filter on: a null window would
  // take clicks from every window.
  if (!Installer.QuitButton) return false;
  MSG msg;
  if (!PeekMessage(&msg, Installer.QuitButton, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE | PM_NOYIELD))
    return false;
  SendMessage(Installer.MainWindow, WM_COMMAND, CMD_QUIT, 0);
  return true;
}
