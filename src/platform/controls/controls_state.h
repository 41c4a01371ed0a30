// The state of the standard controls, message boxes, cursors and icons:
// one struct for the whole service, cleared by ControlsReset.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/gdi/gdi.h"
#include "platform/win16.h"

struct ButtonState {
  WORD check = 0;       // 0, 1 (checked) or 2 (indeterminate)
  bool pushed = false;  // drawn pressed in
  bool focused = false;
  bool tracking = false;  // the mouse went down on it and holds the capture
  bool space_down = false;
  HFONT font = 0;
};

struct EditState {
  std::string text;  // what the field holds (the window text mirrors it)
  int anchor = 0;    // the fixed end of the selection
  int caret = 0;     // the moving end, where the caret stands
  int scroll = 0;    // first character shown
  int limit = kEditDefaultLimit;
  bool focused = false;
  bool tracking = false;
  bool setting_text = false;  // our own SetWindowText is under way
  HFONT font = 0;
};

struct StaticState {
  HFONT font = 0;
  HICON icon = 0;
};

// One loaded cursor or icon. Its handle is kImageHandleBase + index.
struct LoadedImage {
  HINSTANCE instance = 0;
  WORD id = 0;
  bool cursor = false;
  IconImage image;
};
constexpr HANDLE kImageHandleBase = 0x6000;
constexpr size_t kMaxLoadedImages = 0x1000;

// A message box being shown.
struct MessageBoxRun;

struct ControlsState {
  std::map<HWND, ButtonState> buttons;
  std::map<HWND, EditState> edits;
  std::map<HWND, StaticState> statics;
  std::deque<LoadedImage> images;  // a deque: pointers to images stay valid
  HCURSOR cursor = 0;
  std::map<HWND, MessageBoxRun*> boxes;
  MessageBoxRun* starting_box = nullptr;  // the box whose WM_INITDIALOG is due
  // Classes of programs' own that show progress, by upper-case name: the
  // offsets of their range and position words.
  std::map<std::string, std::pair<int16_t, int16_t>> progress_classes;
};

ControlsState& Controls();

// Helpers shared by the control procedures.
LRESULT ButtonWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT EditWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT StaticWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// The brush a control paints its background with: what the parent answers
// to WM_CTLCOLOR, else the window colour.
HBRUSH ControlBackground(HWND hwnd, HDC hdc, WORD kind);
// The font for drawing: the one set by WM_SETFONT, else the system font.
HFONT ControlFont(HFONT font);
std::string ControlText(HWND hwnd);
// Paints the control now (controls change on screen as they change).
void RepaintControl(HWND hwnd);
void NotifyParent(HWND hwnd, WORD code);
