// The progress window: four text lines and the "PRO" bar, shown while files
// are copied, archives unpacked and groups built.
#pragma once

#include <cstdint>

#include "platform/win16.h"

constexpr UINT kProgressTemplate = 400;
constexpr int16_t kProgressBarId = 401;
constexpr int16_t kProgressLine1 = 4001;
constexpr int16_t kProgressLine2 = 4002;
constexpr int16_t kProgressLine3 = 4003;
constexpr int16_t kProgressLine4 = 4004;
constexpr int kProgressFormatSize = 200;

// "PRO" control messages; minus WM_USER they are the offsets of the window
// words that SETRANGE and SETPOS write.
constexpr UINT PRO_SETRANGE = WM_USER + 0;
constexpr UINT PRO_SETPOS = WM_USER + 2;
constexpr UINT PRO_ADVANCE = WM_USER + 4;
constexpr int16_t kProgressRangeWord = 0;
constexpr int16_t kProgressPositionWord = 2;

struct ProgressWindowState {
  HWND window = 0;
  int16_t hold_count = 0;
  FARPROC procedure = nullptr;
  COLORREF ProgressFillColor = RGB(0, 0, 255);
  COLORREF ProgressBackColor = RGB(255, 255, 255);
};
extern ProgressWindowState Progress;
void ResetProgressWindow();

HWND OpenProgressWindow(HWND owner, UINT template_number);
int16_t CloseProgressWindow();
int16_t SetProgressText(int16_t id, const char* text);
int16_t FormatProgressText(int16_t id, const char* format, ...);
int16_t SetProgressRange(WORD range);
int16_t SetProgressPosition(WORD position);
int16_t AdvanceProgress(WORD increment);
void ClearProgressLines(HWND dialog);
BOOL RegisterProgressBarClass(HINSTANCE previous, HINSTANCE instance);
BOOL PRODLGPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT PROBARPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Where the bar's fill ends (X) and the percentage it shows, for a bar whose
// inner right edge is `right`.
struct ProgressFill {
  int16_t edge;
  uint32_t percent;
};
ProgressFill ComputeProgressFill(WORD range, WORD position, int16_t right);
