#include "ui/entry_dialogs.h"

#include <cstring>

#include "platform/user/user.h"
#include "run/dos_paths.h"
#include "run/errors.h"
#include "run/run_state.h"
#include "run/text_ids.h"
#include "run/texts.h"
#include "ui/dialogs.h"
#include "ui/display.h"
#include "ui/entry_presets.h"
#include "ui/layout.h"

namespace {

int16_t Length(const char* text) { return static_cast<int16_t>(std::strlen(text)); }

void ShowTextLine(HWND dialog, const LayoutUnits& u, int16_t row, const char* text) {
  PlaceControl(dialog, static_cast<int16_t>(kFirstTextLineId + row), TextLineBox(u, row, Length(text)), TRUE);
  SetDlgItemText(dialog, static_cast<int16_t>(kFirstTextLineId + row), text);
}

// Field 3 of the Y line and of the line after it relabel the buttons.
void RelabelButtons(HWND dialog, LineRef y_line) {
  char text[kLineBufferSize];
  if (GetField(y_line, 3, text, sizeof text)) SetDlgItemText(dialog, IDOK, text);
  LineRef after = NextLine(y_line);
  if (after && GetField(after, 3, text, sizeof text)) SetDlgItemText(dialog, IDCANCEL, text);
}

void PlaceDialog(HWND dialog, UINT template_number, int16_t rows, int16_t longest) {
  const DialogLayoutRule* rule = FindDialogLayoutRule(template_number);
  LayoutUnits u = GetLayoutUnits(dialog);
  DialogLayout layout = ComputeDialogLayout(*rule, u, rows, longest);
  PlaceControl(dialog, IDOK, layout.button1, TRUE);
  PlaceControl(dialog, IDCANCEL, layout.button2, TRUE);
  MoveWindow(dialog, 0, 0, layout.width, layout.height, FALSE);
}

}  // namespace

int16_t MeasureCaption(HWND dialog, size_t limit, int16_t longest) {
  char caption[kDialogCaptionLimit];
  if (limit > sizeof caption) limit = sizeof caption;
  GetWindowText(dialog, caption, static_cast<int16_t>(limit));
  if (ResolveDottedRef(caption, limit, caption) && Length(caption) > longest) return Length(caption);
  return longest;
}

bool TakeExpandedField(LineRef line, int16_t n, char* out, size_t size) {
  if (!GetField(line, n, out, size)) return false;
  return ExpandVariables(out, size);
}

LineRef JumpToLabelOf(LineRef line, UINT section) {
  char label[kLineBufferSize];
  if (!line || !GetField(line, 2, label, sizeof label)) {
    SectionError(IDS_MSG_BAD_PARAMETERS, section);
    return nullptr;
  }
  return FindLabelLine(nullptr, label);
}

void EndDialogAtLabelOf(HWND dialog, LineRef line, UINT section, int16_t result) {
  LineRef target = JumpToLabelOf(line, section);
  if (Installer.AbortFlag) return;
  Dialogs.DialogLine = target;
  EndDialog(dialog, result);
}

LineRef RunSectionDialog(UINT template_number, DLGPROC procedure, LineRef first) {
  Dialogs.DialogLine = first;
  RunModalDialog(template_number, Installer.MainWindow, procedure);
  return Dialogs.DialogLine;
}

// --- [get data] -------------------------------------------------------------------

LineRef RunGetDataSection(LineRef first) { return RunSectionDialog(kGetDataTemplate, &WSDATADLGPROC, first); }

namespace {

// The layout and the texts of the [get data] dialog; false when a section
// error ended the run.
bool InitGetData(HWND dialog) {
  ClearDialogLines(dialog);
  LayoutUnits u = GetLayoutUnits(dialog);
  int16_t i = 0;
  int16_t longest = 0;
  int16_t default_length = 0;
  LineRef y_line = nullptr;
  for (LineRef line = Dialogs.DialogLine; line;) {
    if (line[0] == '"') {
      if (i <= kGetDataMeasuredRows) {
        char text[kDataValueSize];
        CopyFarString(line, text, sizeof text);
        StripQuotes(text);
        if (!ExpandVariables(text, sizeof text)) return false;
        if (Length(text) > longest) longest = Length(text);
        if (i < kGetDataTextControls) ShowTextLine(dialog, u, i, text);
      }
    } else {
      char name[kLineBufferSize];
      if (!GetField(line, 1, name, sizeof name)) {
        SectionError(IDS_MSG_BAD_PARAMETERS, IDS_GET_DATA);
        return false;
      }
      AddDataEntry(name);
      if (Installer.AbortFlag) return false;
      char value[kDataValueSize];
      if (!GetField(line, 2, value, sizeof value)) {
        SectionError(IDS_MSG_BAD_PARAMETERS, IDS_GET_DATA);
        return false;
      }
      if (!ExpandVariables(value, sizeof value)) return false;
      PlaceControl(dialog, kEntryFieldId, EntryFieldBox(u, i), TRUE);
      SetDlgItemText(dialog, kEntryFieldId, value);
      default_length = Length(value);
      // A value given on the host's command line is typed over the default.
      if (TypeEntryPreset(name, GetDlgItem(dialog, kEntryFieldId)))
        default_length = static_cast<int16_t>(GetWindowTextLength(GetDlgItem(dialog, kEntryFieldId)));
    }
    line = NextLine(line);
    if (!line) break;
    if (line[0] == 'Y') {
      y_line = line;
      RelabelButtons(dialog, y_line);
      break;
    }
    ++i;
  }
  Dialogs.DialogLine = y_line;
  HWND entry = GetDlgItem(dialog, kEntryFieldId);
  SetFocus(entry);
  SendMessage(entry, EM_SETSEL, 0,
              MAKELPARAM(static_cast<WORD>(default_length), static_cast<WORD>(default_length)));
  PlaceDialog(dialog, kGetDataTemplate, i, MeasureCaption(dialog, kDialogCaptionLimit, longest));
  CenterDialog(dialog);
  return true;
}

}  // namespace

BOOL WSDATADLGPROC(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      InitGetData(dialog);
      // The focus is the entry field's, with the caret after the default.
      return FALSE;
    case WM_COMMAND:
      if (wparam == static_cast<WPARAM>(IDOK)) {
        char text[kEntryTextLimit];
        GetDlgItemText(dialog, kEntryFieldId, text, kEntryTextLimit);
        TruncateTo83(text);
        SetLastDataValue(text);
        if (!Installer.AbortFlag) EndDialogAtLabelOf(dialog, Dialogs.DialogLine, IDS_GET_DATA, 1);
      } else if (wparam == static_cast<WPARAM>(IDCANCEL)) {
        EndDialogAtLabelOf(dialog, NextLine(Dialogs.DialogLine), IDS_GET_DATA, 0);
      }
      return TRUE;
    case WM_SYSCOMMAND:
      return wparam == SC_TASKLIST ? TRUE : FALSE;
    default:
      return FALSE;
  }
}

// --- [Ask] -------------------------------------------------------------------------

LineRef RunAskSection(LineRef first) { return RunSectionDialog(kAskTemplate, &WSASKDLG, first); }

namespace {

bool InitAsk(HWND dialog) {
  ClearDialogLines(dialog);
  LayoutUnits u = GetLayoutUnits(dialog);
  int16_t i = 0;
  int16_t longest = 0;
  LineRef y_line = nullptr;
  for (LineRef line = Dialogs.DialogLine; line && line[0] == '"';) {
    if (i < kAskTextControls) {
      char field[kLineBufferSize];
      Dialogs.BeepRequested = 0;
      if (GetField(line, 2, field, sizeof field) && IsBeepKeyword(field)) Dialogs.BeepRequested = 1;
      char text[kDataValueSize];
      GetField(line, 1, text, sizeof text);
      if (!ExpandVariables(text, sizeof text)) return false;
      if (Length(text) > longest) longest = Length(text);
      ShowTextLine(dialog, u, i, text);
      ++i;
    }
    line = NextLine(line);
    if (line && line[0] == 'Y') {
      y_line = line;
      RelabelButtons(dialog, y_line);
      break;
    }
  }
  Dialogs.DialogLine = y_line;
  PlaceDialog(dialog, kAskTemplate, i, MeasureCaption(dialog, kDialogCaptionLimit, longest));
  CenterDialog(dialog);
  if (Dialogs.BeepRequested) MessageBeep(0);
  return true;
}

// The line whose label a button takes: the Y (or N) line itself, or the
// line after it.
LineRef AnswerLine(char letter) {
  LineRef line = Dialogs.DialogLine;
  if (!line) return nullptr;
  if (line[0] == letter || line[0] == static_cast<char>(letter | 0x20)) return line;
  return NextLine(line);
}

}  // namespace

BOOL WSASKDLG(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      InitAsk(dialog);
      return TRUE;
    case WM_COMMAND:
      if (wparam == static_cast<WPARAM>(IDOK) || wparam == static_cast<WPARAM>(IDCANCEL)) {
        EndDialog(dialog, 1);
        LineRef target = JumpToLabelOf(AnswerLine(wparam == static_cast<WPARAM>(IDOK) ? 'Y' : 'N'), IDS_ASK);
        if (!Installer.AbortFlag) Dialogs.DialogLine = target;
      }
      return TRUE;
    case WM_SYSCOMMAND:
      return wparam == SC_TASKLIST ? TRUE : FALSE;
    default:
      return FALSE;
  }
}
