// GDI of the machine: display contexts on a software framebuffer, text
// with real fonts, brushes, and the drawing of the Windows 3.0 look.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win16.h"

// --- The framebuffer --------------------------------------------------------------

// 32-bit 0x00RRGGBB pixels, row by row.
struct Framebuffer {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t generation = 0;  // bumped on every change, for presenting
};
Framebuffer& ScreenFramebuffer();
void InitScreen(int width, int height, bool monochrome);
bool ScreenIsMonochrome();
// Writes the screen as a PNG file; false on failure.
bool SaveScreenPng(const std::string& host_path);
// Frees every context, brush, pen and font and starts a new default screen
// (640 x 480, colour), so that a new machine run begins clean.
void GdiReset();

// --- Display contexts -------------------------------------------------------------

// The window manager creates a context for a window with its origin and its
// clip rectangle in screen coordinates (what BeginPaint and GetDC hand out).
HDC CreateWindowDC(int origin_x, int origin_y, const RECT& clip_screen);
void DeleteWindowDC(HDC hdc);
void SetDCClip(HDC hdc, const RECT& clip_screen);

int16_t GetDeviceCaps(HDC hdc, int16_t index);
BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* tm);
DWORD GetTextExtent(HDC hdc, LPCSTR text, int16_t count);  // MAKELONG(cx, cy)
BOOL TextOut(HDC hdc, int16_t x, int16_t y, LPCSTR text, int16_t count);
BOOL ExtTextOut(HDC hdc, int16_t x, int16_t y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                const int16_t* dx);
int16_t DrawText(HDC hdc, LPCSTR text, int16_t count, RECT* rect, UINT format);
int16_t FrameRect(HDC hdc, const RECT* rect, HBRUSH brush);
int16_t FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
BOOL PatBlt(HDC hdc, int16_t x, int16_t y, int16_t w, int16_t h, DWORD rop);
BOOL InvertRect(HDC hdc, const RECT* rect);
BOOL Rectangle(HDC hdc, int16_t l, int16_t t, int16_t r, int16_t b);
BOOL MoveTo(HDC hdc, int16_t x, int16_t y);
BOOL LineTo(HDC hdc, int16_t x, int16_t y);
COLORREF SetPixel(HDC hdc, int16_t x, int16_t y, COLORREF color);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
int16_t SetBkMode(HDC hdc, int16_t mode);
HGDIOBJ GetStockObject(int16_t index);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj);
BOOL DeleteObject(HGDIOBJ obj);
HBRUSH CreateSolidBrush(COLORREF color);
HPEN CreatePen(int16_t style, int16_t width, COLORREF color);
HFONT CreateFont(int16_t height, int16_t width, int16_t escapement, int16_t orientation, int16_t weight,
                 BYTE italic, BYTE underline, BYTE strikeout, BYTE charset, BYTE out_precision,
                 BYTE clip_precision, BYTE quality, BYTE pitch_and_family, LPCSTR face);
// A brush for a system colour (COLOR_x + 1 as a class background).
HBRUSH GetSysColorBrush(int16_t index);
void InflateRect(RECT* rect, int16_t dx, int16_t dy);
void OffsetRect(RECT* rect, int16_t dx, int16_t dy);
void SetRect(RECT* rect, int16_t l, int16_t t, int16_t r, int16_t b);
void SetRectEmpty(RECT* rect);
BOOL IsRectEmpty(const RECT* rect);
BOOL PtInRect(const RECT* rect, POINT pt);
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b);
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b);
BOOL EqualRect(const RECT* a, const RECT* b);

constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_EXPANDTABS = 0x0040;
constexpr UINT DT_NOCLIP = 0x0100;
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_NOPREFIX = 0x0800;

constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

// --- Fonts ----------------------------------------------------------------------------

// The system font (what every context starts with) and the dialog font
// "Helv" at the given point size. Both are real fonts through FreeType.
HFONT SystemFont();
HFONT DialogFont(const char* face, int16_t points);

// --- The Windows 3.0 look ----------------------------------------------------------------

// Geometry of what the drawing below produces, for the window manager's
// non-client areas and the controls' hit tests.
constexpr int kBorderThickness = 1;      // WS_BORDER
constexpr int kDlgFrameThickness = 4;    // DS_MODALFRAME, WS_DLGFRAME: line, band of 2, line
constexpr int kThickFrameThickness = 4;  // WS_THICKFRAME: line, band of 2, line
constexpr int kCaptionHeight = 20;       // SM_CYCAPTION, its bottom line included
constexpr int kCheckBoxSize = 13;
constexpr int kRadioButtonSize = 12;
constexpr int kCheckTextGap = 4;  // between a check box or radio button and its text
// Pixels of frame on each side that DrawWindowFrame draws for a style.
// DS_MODALFRAME counts for top-level windows only (the bit is a control
// style in children).
int FrameThickness(DWORD style);
// The dotted focus rectangle (inverting, so drawing it twice removes it).
void DrawFocusRect(HDC hdc, const RECT* rect);

// Drawing of the machine's own window parts, shared by the window manager
// and the standard controls. Coordinates are the context's.
void DrawWindowFrame(HDC hdc, const RECT& window, DWORD style, bool active);  // borders
void DrawCaptionBar(HDC hdc, const RECT& caption, const char* text, bool active);
// The boxes at the ends of a caption bar that the style asks for: the
// system-menu box at the left (WS_SYSMENU), the minimise and maximise
// buttons at the right (WS_MINIMIZEBOX, WS_MAXIMIZEBOX).
void DrawCaptionBoxes(HDC hdc, const RECT& caption, DWORD style);
void DrawPushButton(HDC hdc, const RECT& rect, const char* text, bool pressed, bool is_default, bool focused,
                    bool enabled, HFONT font);
void DrawCheckBox(HDC hdc, const RECT& rect, const char* text, bool checked, bool focused, bool enabled,
                  HFONT font);
void DrawRadioButton(HDC hdc, const RECT& rect, const char* text, bool checked, bool focused, bool enabled,
                     HFONT font);
void DrawEditField(HDC hdc, const RECT& rect, const char* text, int caret, int sel_start, int sel_end,
                   bool focused, bool enabled, HFONT font);
// A 32 x 32 image with an AND mask (transparent where set) and colours.
struct IconImage {
  int width = 32;
  int height = 32;
  int hot_x = 0;
  int hot_y = 0;
  std::vector<uint8_t> and_mask;  // 1 = screen shows through
  std::vector<uint32_t> color;    // 0x00RRGGBB, used where the mask is 0
  std::vector<uint8_t> xor_mask;  // 1 = invert the screen (cursors), where the mask is 1
};
void DrawIconImage(HDC hdc, int x, int y, const IconImage& image);
