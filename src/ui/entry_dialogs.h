// The data entry dialog of [get data] and the question dialog of [Ask].
#pragma once

#include <cstddef>

#include "platform/win16.h"
#include "run/limits.h"
#include "script/script.h"

constexpr UINT kGetDataTemplate = 445;
constexpr UINT kAskTemplate = 470;
constexpr int16_t kEntryFieldId = 200;
constexpr int16_t kGetDataMeasuredRows = 5;  // rows 0 to 5 are measured
constexpr int16_t kEntryTextLimit = 146;     // GetDlgItemText's limit: 145 characters
constexpr size_t kDialogCaptionLimit = 150;

LineRef RunGetDataSection(LineRef first);
BOOL WSDATADLGPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LineRef RunAskSection(LineRef first);
BOOL WSASKDLG(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Shared by the script-driven dialogs: the caption's value measured against
// `longest`, read with the given limit.
int16_t MeasureCaption(HWND dialog, size_t limit, int16_t longest);
// Field n of a line; false when it is missing or the run is ending.
bool TakeExpandedField(LineRef line, int16_t n, char* out, size_t size);
// Looks up field 2 of `line` as a label; 545 for `section` when the line
// or its field is missing. The labelled line, or none.
LineRef JumpToLabelOf(LineRef line, UINT section);
// Jumps to the label of field 2 of `line` and ends the dialog with `result`;
// does nothing further once the run is ending.
void EndDialogAtLabelOf(HWND dialog, LineRef line, UINT section, int16_t result);
// Runs a section's dialog: its first line goes in through DialogLine, and
// where the run goes on comes back out the same way.
LineRef RunSectionDialog(UINT template_number, DLGPROC procedure, LineRef first);
