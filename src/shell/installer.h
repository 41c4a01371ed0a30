// The installer's spine: the entry point, start-up, the main window, the
// section loop, fatal errors and shutdown, the branching sections and
// quitting.
#pragma once

#include <cstdint>

#include "platform/win16.h"
#include "run/errors.h"
#include "run/limits.h"
#include "run/run_state.h"
#include "script/script.h"
#include "script/sections.h"

// The class of the main window: an integer atom, no string name.
constexpr WORD kMainWindowClassAtom = 1000;
constexpr UINT kMainWindowClassStyle = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_BYTEALIGNCLIENT;
constexpr DWORD kMainWindowStyle = WS_CAPTION | WS_THICKFRAME;
constexpr size_t kCaptionBufferSize = 150;
// What the main window's title starts as, before the script's [dialog]
// caption replaces it.
constexpr const char* kDialogCaptionRef = "dialog.caption";

constexpr UINT kQuitButtonTemplate = 460;
constexpr int16_t kQuitButtonId = 1;
constexpr UINT kConfirmQuitStyle = MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2 | MB_SYSTEMMODAL;
constexpr size_t kConfirmQuitTextSize = 256;

// The section loop's own state; what the other layers share about the run
// is in Installer (run/run_state.h).
struct ShellState {
  SectionKind CurrentSectionKind = kSectionNone;
  int16_t MessageWindowShown = 0;
  char caption[kCaptionBufferSize] = {};
  FARPROC quit_procedure = nullptr;  // the Quit button's procedure instance
};
extern ShellState Shell;
void ResetShell();
// Brings every unit of the installer back to its initial state (each
// layer's reset resets the layers below it too) and registers the shell's
// clean-up with AbortInstallation.
void ResetInstallerState();

// The program's entry point, run as the machine's first task: 1 when the
// script ran to its end, 0 when start-up failed or the run ended early.
int InstallerMain(HINSTANCE instance, HINSTANCE previous, const char* cmdline, int16_t show);
bool InitInstaller(HINSTANCE instance, HINSTANCE previous);
LineRef NextSection(LineRef position);
LRESULT APPWNDPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Branching sections.
LineRef RunVerifySection(LineRef first);
LineRef RunGotoSection(LineRef first);
void RunExitSection(LineRef first);

// Quit handling.
HWND CreateQuitButton(HWND owner);
bool DestroyQuitButton();
BOOL WSQUITDLG(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
bool ConfirmQuit(UINT text, UINT caption);
// Where the Quit button goes for a window of w x h pixels on a screen
// `screen_width` wide.
POINT QuitButtonPosition(int16_t screen_width, int16_t w, int16_t h);
