// Start-up, the main window, the section loop, fatal errors and shutdown.
#include "shell/installer.h"

#include <cstring>
#include <string>

#include "actions/actions_reset.h"
#include "actions/dos_section.h"
#include "actions/merge_section.h"
#include "actions/progman_groups.h"
#include "platform/dos/dos.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/transcript/transcript.h"
#include "platform/user/user.h"
#include "run/text_ids.h"
#include "ui/choice_dialogs.h"
#include "ui/dialogs.h"
#include "ui/display.h"
#include "ui/entry_dialogs.h"
#include "ui/progress_window.h"

ShellState Shell;

namespace {

constexpr COLORREF kMainWindowColor = RGB(0, 0, 255);

void StartupMessage(UINT text) {
  MessageBox(0, LoadText(text, nullptr), Shell.caption, MB_OK | MB_ICONEXCLAMATION);
}

bool RegisterMainWindowClass(HINSTANCE instance) {
  WNDCLASS wc;
  wc.style = kMainWindowClassStyle;
  wc.lpfnWndProc = APPWNDPROC;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = 0;
  wc.hInstance = instance;
  wc.hIcon = 0;
  wc.hCursor = LoadCursor(0, MAKEINTRESOURCE(IDC_ARROW));
  wc.hbrBackground = CreateSolidBrush(kMainWindowColor);
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = MAKEINTATOM(kMainWindowClassAtom);
  return RegisterClass(&wc) != 0;
}

// What AbortInstallation undoes before the main window goes: the data
// table, the Quit button and the message window.
void ShellCleanup() {
  FreeDataTable();
  DestroyQuitButton();
  DestroyMessageWindow();
}

void HideMessageWindow() {
  ShowWindow(Dialogs.MessageWindow, SW_HIDE);
  MoveWindow(Dialogs.MessageWindow, 0, 0, 0, 0, TRUE);
  Shell.MessageWindowShown = 0;
}

// Runs the handler of the section at `position`; gives where the next scan
// starts.
LineRef RunSection(LineRef position) {
  switch (Shell.CurrentSectionKind) {
    case kSectionDos:
      SectionError(RunDosSection(position), IDS_DOS);
      return position;
    case kSectionMerge:
      SectionError(RunMergeSection(position), IDS_MERGE);
      return position;
    case kSectionMessage:
      if (!Shell.MessageWindowShown) {
        ShowWindow(Dialogs.MessageWindow, SW_SHOWNORMAL);
        Shell.MessageWindowShown = 1;
      }
      SectionError(RunMessageSection(position), IDS_MESSAGE);
      UpdateWindow(Dialogs.MessageWindow);
      return position;
    case kSectionProgmanGroups:
      if (!RunProgmanGroupsSection(position, Installer.MainWindow))
        SectionError(IDS_MSG_SECTION_ERROR, IDS_PROGMAN_GROUPS);
      return position;
    case kSectionGetData:
      return RunGetDataSection(position);
    case kSectionInform:
      if (!RunInformSection(position)) SectionError(IDS_MSG_SECTION_ERROR, IDS_INFORM);
      return position;
    case kSectionExit:
      RunExitSection(position);
      SendMessage(Installer.MainWindow, WM_COMMAND, CMD_EXIT, 0);
      return position;
    case kSectionVerify: {
      LineRef target = RunVerifySection(position);
      return target ? target : position;
    }
    case kSectionOptions:
      return RunOptionsSection(position);
    case kSectionAsk:
      return RunAskSection(position);
    case kSectionGoto: {
      LineRef target = RunGotoSection(position);
      if (!target) SectionError(IDS_MSG_SECTION_ERROR, IDS_GOTO);
      return target;
    }
    case kSectionLangOpts:
      return RunLanguageSection(position);
    default:
      return position;
  }
}

}  // namespace

void ResetShell() { Shell = ShellState{}; }

void ResetInstallerState() {
  ResetActionsLayer();
  ResetShell();
  SetAbortCleanup(&ShellCleanup);
}

bool InitInstaller(HINSTANCE instance, HINSTANCE previous) {
  Installer.instance = instance;
  StartBusyCursor();

  char name[kSharedTextSize];
  OFSTRUCT found;
  if (OpenFile(LoadText(IDS_SCRIPT_NAME, name), &found, OF_EXIST) == HFILE_ERROR) {
    ShowArrowCursor();
    StartupMessage(IDS_INF_NOT_FOUND);
    return false;
  }
  GlobalCompact(static_cast<DWORD>(-1));
  char* image = OpenScript(found.szPathName);
  StopBusyCursor();
  if (!image) {
    StartupMessage(IDS_NO_MEMORY);
    return false;
  }

  UINT get_data_sections = 0;
  LoadText(IDS_GET_DATA, name);
  for (LineRef line = FindSection(nullptr, name); line; line = FindSection(line, name)) ++get_data_sections;
  AllocateDataTable(get_data_sections + 1);

  HDC screen = GetDC(0);
  Installer.MonochromeDisplay = GetDeviceCaps(screen, NUMCOLORS) == 2 ? 1 : 0;
  ReleaseDC(0, screen);

  if (!previous && !RegisterMainWindowClass(instance)) return false;
  strncpy(Shell.caption, kDialogCaptionRef, sizeof Shell.caption - 1);
  Installer.MainWindow = CreateWindow(MAKEINTATOM(kMainWindowClassAtom), Shell.caption, kMainWindowStyle,
                                      CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, 0, 0, instance, nullptr);
  LocalizeWindowTexts(Installer.MainWindow);
  ShowWindow(Installer.MainWindow, SW_SHOWMAXIMIZED);
  UpdateWindow(Installer.MainWindow);

  if (!RegisterStaticTextClass(previous, instance)) return false;
  if (!RegisterProgressBarClass(previous, instance)) return false;
  if (!RegisterDdeClient(instance, previous)) return false;
  LoadBusyCursorFrames();
  return true;
}

int InstallerMain(HINSTANCE instance, HINSTANCE previous, const char*, int16_t) {
  ResetInstallerState();
  if (!InitInstaller(instance, previous)) {
    SetRunEnding(RunEnding::kStartupFailed);
    return 0;
  }

  Variables.DiskDriveValue[0] = static_cast<char>('A' + DosGetDrive() - 1);
  Variables.DiskDriveValue[1] = ':';
  Variables.DiskDriveValue[2] = 0;

  HGLOBAL block = GlobalAlloc(GHND, kWinDirSize);
  char* windows = block ? static_cast<char*>(GlobalLock(block)) : nullptr;
  if (windows) {
    GetWindowsDirectory(windows, kWinDirSize);
    strncpy(Variables.WinDirValue, windows, kWinDirSize - 1);
    size_t length = strlen(Variables.WinDirValue);
    if (length > 0 && Variables.WinDirValue[length - 1] == '\\') Variables.WinDirValue[length - 1] = 0;
    GlobalUnlock(block);
  }
  if (block) GlobalFree(block);

  CreateQuitButton(Installer.MainWindow);
  if (Installer.AbortFlag) return 0;
  CreateMessageWindow(Installer.MainWindow);
  if (Installer.AbortFlag) return 0;

  LineRef position = nullptr;
  Shell.MessageWindowShown = 0;
  for (;;) {
    position = NextSection(position);
    if (!position) {
      FreeDataTable();
      DestroyQuitButton();
      DestroyMessageWindow();
      return 1;
    }
    // A stop that came while the last section ran (one that never waits,
    // such as [merge]) ends the run here, before the next section.
    if (MachineEnding() || Installer.AbortFlag) return 0;
    position = RunSection(position);
    if (Installer.AbortFlag) return 0;
    if (Shell.CurrentSectionKind == kSectionMessage) continue;
    if (Shell.MessageWindowShown) HideMessageWindow();
  }
}

LineRef NextSection(LineRef position) { return FindNextSection(position, &Shell.CurrentSectionKind); }

LRESULT APPWNDPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return DefWindowProc(window, message, wparam, lparam);
    case WM_COMMAND:
      if (wparam == CMD_QUIT) {
        if (ConfirmQuit(IDS_CONFIRM_QUIT, IDS_EXIT_INSTALL)) {
          SetRunEnding(RunEnding::kQuit);
          AbortInstallation();
          Installer.QuitRequested = 1;
        }
      } else if (wparam == CMD_EXIT) {
        SetRunEnding(RunEnding::kExit);
        AbortInstallation();
      }
      return 0;
    case WM_ENDSESSION:
      // The machine is stopping the run (the watchdog, a signal, the
      // transcript's limit) while the installer waits: the run ends as on a
      // confirmed quit, the file work of a [dos] section included, and
      // nothing after the section that waited is carried out.
      if (wparam) {
        SetRunEnding(RunEnding::kStopped);
        AbortInstallation();
        Installer.QuitRequested = 1;
      }
      return 0;
    default:
      return DefWindowProc(window, message, wparam, lparam);
  }
}
