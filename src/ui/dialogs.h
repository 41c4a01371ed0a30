// The screens that show script text: the message window at the bottom of
// the screen, the information dialog and the About box; and the state the
// script-driven dialogs share with their handlers.
#pragma once

#include <cstdint>

#include "platform/win16.h"
#include "run/limits.h"
#include "script/script.h"
#include "script/sections.h"

constexpr UINT kMessageTemplate = 440;
constexpr UINT kInformTemplate = 450;
constexpr UINT kAboutTemplate = 475;
constexpr int16_t kFirstTextLineId = 4001;
constexpr int16_t kTextLineCount = 10;
constexpr size_t kWelcomeSize = 80;
constexpr UINT kAboutTimerId = 1;
constexpr UINT kAboutTimeoutMs = 4000;
// Script keywords of the text sections.
constexpr const char* kBeepKeyword = "Beep";

struct OptionEntry {
  char name[kOptionTextSize];
  char text2[kOptionTextSize];
  char text3[kOptionTextSize];
  int16_t checked;
  double size;
};

struct DialogKitState {
  HWND MessageWindow = 0;
  FARPROC message_procedure = nullptr;
  LineRef InformLine = nullptr;
  LineRef DialogLine = nullptr;
  int16_t BeepRequested = 0;
  OptionEntry OptionTable[kOptionCount] = {};
};
extern DialogKitState Dialogs;
void ResetDialogKit();

// True when `field` abbreviates the keyword "Beep" (b, Be, BEEP, ...).
bool IsBeepKeyword(const char* field);

HWND CreateMessageWindow(HWND owner);
UINT RunMessageSection(LineRef first);
int16_t DestroyMessageWindow();
void ClearDialogLines(HWND dialog);
BOOL WSMESSAGEDLGPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

BOOL RunInformSection(LineRef first);
BOOL WSINFODLG(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
BOOL ShowAboutBox();
BOOL ABOUTDLGPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
