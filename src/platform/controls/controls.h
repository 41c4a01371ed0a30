// The machine's standard controls (BUTTON, EDIT, STATIC), its message
// boxes, cursors and icons.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/win16.h"

// Registers the BUTTON, EDIT and STATIC classes (the window manager calls it
// when the machine starts, after UserReset).
void RegisterStandardControls();
// The image behind a cursor or icon handle (LoadCursor, LoadIcon), or nullptr.
const IconImage* IconImageFromHandle(HANDLE handle);
// Forgets every control's state, every loaded cursor and icon and the
// current cursor.
void ControlsReset();

// --- Limits and codes ----------------------------------------------------------------

// An edit field takes this many characters unless EM_LIMITTEXT says otherwise.
constexpr int kEditDefaultLimit = 30000;
// EM_LIMITTEXT with 0 lifts the limit to this.
constexpr int kEditMaxLimit = 0x7FFE;

// The kinds a control names in WM_CTLCOLOR (high word of lParam).
constexpr WORD CTLCOLOR_MSGBOX = 0;
constexpr WORD CTLCOLOR_EDIT = 1;
constexpr WORD CTLCOLOR_LISTBOX = 2;
constexpr WORD CTLCOLOR_BTN = 3;
constexpr WORD CTLCOLOR_DLG = 4;
constexpr WORD CTLCOLOR_SCROLLBAR = 5;
constexpr WORD CTLCOLOR_STATIC = 6;

// BM_GETSTATE bits beside the check state.
constexpr WORD BST_PUSHED = 0x0004;
constexpr WORD BST_FOCUS = 0x0008;

constexpr WORD IDC_UPARROW = 32516;
// The id of a message box's text control.
constexpr uint16_t kMessageBoxTextId = 0xFFFF;
constexpr uint16_t kMessageBoxIconId = 0xFFFE;

// --- Message box layout ----------------------------------------------------------------

// Where a message box puts its parts, in pixels of its client area
// (system font). MessageBox builds its dialog from this.
struct MessageBoxLayout {
  int client_width = 0;
  int client_height = 0;
  bool has_icon = false;
  RECT icon;
  RECT text;
  std::vector<std::string> lines;  // the text as it is shown, one entry a line
  struct Button {
    int16_t id;
    const char* text;
    RECT rect;
    bool is_default;
  };
  std::vector<Button> buttons;
};
// Lays out a box for the text, caption and MB_ style on the current screen.
// Needs the GDI (it measures with the system font).
MessageBoxLayout LayoutMessageBox(const char* text, const char* caption, UINT style);
// The texts of a box's buttons in order, with their ids.
std::vector<std::pair<int16_t, const char*>> MessageBoxButtons(UINT style);
// Breaks text at line feeds and where a line would be wider than max_width
// (measured by `width` of a piece of text); carriage returns are dropped.
std::vector<std::string> BreakTextLines(const std::string& text, int max_width,
                                        const std::function<int(const std::string&)>& width);
// The answer word a message box writes to the transcript for a button id.
const char* MessageBoxAnswerName(int id);

// --- The screen as text ----------------------------------------------------------------

struct TextScreen;
// Every visible top-level window with its controls, for a text display.
TextScreen DescribeScreen();
// Tells the text display that windows of a program's own class show
// progress: their window words at `range_offset` and `position_offset`
// hold the range and the position. Forgotten at ControlsReset.
void DescribeClassAsProgress(const char* class_name, int16_t range_offset, int16_t position_offset);
// The MB_ style of the message box `dialog` (0: it is none).
UINT MessageBoxStyleOf(HWND dialog);
