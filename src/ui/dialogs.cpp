// [message]: the message window at the bottom of the screen; [inform]: the
// information dialog and the About box.
#include "ui/dialogs.h"

#include <cstring>

#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "run/errors.h"
#include "run/run_state.h"
#include "run/text_ids.h"
#include "run/texts.h"
#include "ui/display.h"
#include "ui/layout.h"

DialogKitState Dialogs;

void ResetDialogKit() { Dialogs = DialogKitState{}; }

namespace {

bool TooLong(const char* text) { return strlen(text) > kMaxTextLength; }

// Walks the lines of an [inform] section from InformLine, shows the quoted
// ones and counts them in *rows; the longest length goes to *longest. False
// when the section failed (the run is ending).
bool FillInformLines(HWND dialog, const LayoutUnits& u, int16_t* rows, int16_t* longest) {
  LineRef last_quoted = nullptr;
  char field[kLineBufferSize];
  char text[kLineBufferSize];
  for (LineRef line = Dialogs.InformLine; line; line = NextLineUnlessEnding(line)) {
    if (line[0] == '"') {
      last_quoted = line;
      if (*rows > kMaxInformIndex) continue;
      if (GetField(line, 2, field, sizeof field) && IsBeepKeyword(field)) Dialogs.BeepRequested = 1;
      GetField(line, 1, text, sizeof text);
      if (TooLong(text)) {
        SectionError(IDS_MSG_SECTION_ERROR, IDS_INFORM);
        return false;
      }
      if (!ExpandVariables(text, sizeof text)) return false;
      if (TooLong(text)) {
        SectionError(IDS_MSG_SECTION_ERROR, IDS_INFORM);
        return false;
      }
      int16_t length = static_cast<int16_t>(strlen(text));
      if (length > *longest) *longest = length;
      int16_t id = static_cast<int16_t>(kFirstTextLineId + *rows);
      PlaceControl(dialog, id, TextLineBox(u, *rows, length), TRUE);
      SetDlgItemText(dialog, id, text);
      ++*rows;
    } else if (line[0] == 'N' || line[0] == 'n') {
      Dialogs.InformLine = last_quoted;
      return true;
    }
  }
  if (Installer.AbortFlag) return false;
  Dialogs.InformLine = nullptr;
  return true;
}

}  // namespace

bool IsBeepKeyword(const char* field) {
  return PrefixCompare(field, kBeepKeyword, static_cast<int16_t>(strlen(field))) == 0;
}

HWND CreateMessageWindow(HWND owner) {
  if (Dialogs.MessageWindow) return Dialogs.MessageWindow;
  HWND window = CreateModelessDialog(kMessageTemplate, owner, WSMESSAGEDLGPROC, &Dialogs.message_procedure);
  Dialogs.MessageWindow = window;
  if (!window) SectionError(IDS_MSG_SECTION_ERROR, IDS_MESSAGE);
  return window;
}

BOOL WSMESSAGEDLGPROC(HWND window, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      Dialogs.MessageWindow = window;
      if (GetParent(window) == Installer.MainWindow && !EnableWindow(Installer.MainWindow, TRUE))
        return FALSE;
      ClearDialogLines(window);
      return TRUE;
    case WM_SYSCOMMAND:
      return wparam == SC_TASKLIST ? TRUE : FALSE;
    default:
      return FALSE;
  }
}

void ClearDialogLines(HWND dialog) {
  for (int16_t k = 0; k < kTextLineCount; ++k)
    SetDlgItemText(dialog, static_cast<int16_t>(kFirstTextLineId + k), "");
}

UINT RunMessageSection(LineRef first) {
  HWND window = Dialogs.MessageWindow;
  ClearDialogLines(window);
  Dialogs.BeepRequested = 0;
  char text[kLineBufferSize];
  if (GetField(first, 2, text, sizeof text) && IsBeepKeyword(text)) Dialogs.BeepRequested = 1;
  CopyFarString(first, text, sizeof text);
  StripQuotes(text);
  if (!ExpandVariables(text, sizeof text)) return 0;
  SetWindowText(window, text);

  int16_t n = static_cast<int16_t>(CountLines(first) - 1);
  if (n > kMaxMessageLines) n = kMaxMessageLines;
  LayoutUnits u = GetLayoutUnits(window);
  LayoutBox box = MessageWindowBox(u, n);
  MoveWindow(window, box.x, box.y, box.cx, box.cy, TRUE);

  int16_t i = 0;
  for (LineRef line = NextLineUnlessEnding(first); line; line = NextLineUnlessEnding(line), ++i) {
    if (TooLong(line)) return IDS_MSG_SECTION_ERROR;
    CopyFarString(line, text, sizeof text);
    StripQuotes(text);
    if (!ExpandVariables(text, sizeof text)) return 0;
    if (TooLong(text)) return IDS_MSG_SECTION_ERROR;
    if (i > kMaxMessageLines) continue;  // only tested for length
    PlaceControl(window, static_cast<int16_t>(kFirstTextLineId + i), MessageLineBox(u, i), TRUE);
    if (Dialogs.BeepRequested) {
      MessageBeep(0);
      Dialogs.BeepRequested = 0;
    }
    SetDlgItemText(window, static_cast<int16_t>(kFirstTextLineId + i), text);
  }
  return 0;
}

int16_t DestroyMessageWindow() {
  HWND window = Dialogs.MessageWindow;
  FARPROC procedure = Dialogs.message_procedure;
  Dialogs.MessageWindow = 0;
  Dialogs.message_procedure = nullptr;
  if (window) DestroyWindow(window);
  if (procedure) FreeProcInstance(procedure);
  return 1;
}

BOOL RunInformSection(LineRef first) {
  Dialogs.InformLine = first;
  if (IsAboutBoxLine(first)) return ShowAboutBox();
  return RunModalDialog(kInformTemplate, Installer.MainWindow, WSINFODLG) != 0 ? TRUE : FALSE;
}

BOOL WSINFODLG(HWND window, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      ClearDialogLines(window);
      Dialogs.BeepRequested = 0;
      LayoutUnits u = GetLayoutUnits(window);
      int16_t rows = 0;
      int16_t longest = 0;
      if (!FillInformLines(window, u, &rows, &longest)) return TRUE;
      LayoutScriptDialog(window, kInformTemplate, rows, longest);
      CenterDialog(window);
      if (Dialogs.BeepRequested) MessageBeep(0);
      return TRUE;
    }
    case WM_COMMAND:
      if (wparam == IDOK) EndDialog(window, 1);
      return TRUE;
    case WM_SYSCOMMAND:
      return wparam == SC_TASKLIST ? TRUE : FALSE;
    default:
      return FALSE;
  }
}

BOOL ShowAboutBox() {
  return RunModalDialog(kAboutTemplate, Installer.MainWindow, ABOUTDLGPROC) != 0 ? TRUE : FALSE;
}

BOOL ABOUTDLGPROC(HWND window, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      CenterDialog(window);
      char product[kProductNameSize];
      if (!GetField(Dialogs.InformLine, 2, product, sizeof product))
        return static_cast<BOOL>(IDS_MSG_BAD_PARAMETERS);
      char welcome[kWelcomeSize];
      char format[kSharedTextSize];
      FormatText(welcome, sizeof welcome, LoadText(IDS_WELCOME, format), product);
      SetDlgItemText(window, kFirstTextLineId, welcome);
      SetFocus(GetDlgItem(window, IDOK));
      SetTimer(window, kAboutTimerId, kAboutTimeoutMs, nullptr);
      return TRUE;
    }
    case WM_TIMER:
      KillTimer(window, kAboutTimerId);
      EndDialog(window, 1);
      return TRUE;
    case WM_COMMAND:
      if (wparam != IDOK) return FALSE;
      EndDialog(window, 1);
      return TRUE;
    case WM_SYSCOMMAND:
      return wparam == SC_TASKLIST ? TRUE : FALSE;
    default:
      return FALSE;
  }
}
