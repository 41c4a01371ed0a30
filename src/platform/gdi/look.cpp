// The Windows 3.0 look at VGA, drawn pixel by pixel: window frames, caption
// bars, push buttons, check boxes, radio buttons, edit fields and icons.
#include <algorithm>
#include <cstring>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_state.h"
#include "platform/user/user.h"

using namespace gdi;

namespace {

constexpr int kBevel = 2;         // depth of a push button's highlight and shadow
constexpr int kPressShift = 1;    // how far a pressed button's text moves right and down
constexpr int kFocusMarginX = 1;  // focus rectangle around a text
constexpr int kFocusMarginY = 0;  // (on a push button's face)
// A check box's or radio button's label is framed around the text's whole
// height, ascent and descent, so that no row of its glyphs (the last of a
// descender included) lies under the dotted line.
constexpr int kLabelFocusMarginY = 1;
constexpr int kEditMargin = 2;  // text inset inside an edit field's frame

// The rows of a radio button: outline '#', inside '.', outside ' '.
constexpr const char* kRadioShape[kRadioButtonSize] = {
    "    ####    ",  //
    "  ##....##  ",  //
    " #........# ",  //
    " #........# ",  //
    "#..........#",  //
    "#..........#",  //
    "#..........#",  //
    "#..........#",  //
    " #........# ",  //
    " #........# ",  //
    "  ##....##  ",  //
    "    ####    ",  //
};
constexpr const char* kRadioDot[4] = {" ## ", "####", "####", " ## "};
constexpr int kRadioDotOffset = 4;

// Fills a rectangle given in the context's coordinates.
void Fill(const DeviceContext& dc, int l, int t, int r, int b, COLORREF color) {
  FillBox(Intersect(ToScreen(dc, l, t, r, b), ClipOf(dc)), color, true);
}

void Line(const DeviceContext& dc, int l, int t, int r, int b, COLORREF color) {
  FillBox(Intersect(ToScreen(dc, l, t, r, b), ClipOf(dc)), color, false);
}

void Pixel(const DeviceContext& dc, int x, int y, COLORREF color) {
  PutPixel(ClipOf(dc), x + dc.origin_x, y + dc.origin_y, color);
}

// Draws text with DrawText in a colour and font, leaving the context as it was.
void Text(HDC hdc, const RECT& rect, const char* text, UINT format, COLORREF color, HFONT font) {
  DeviceContext* dc = FindDC(hdc);
  if (!dc || !text) return;
  DeviceContext saved = *dc;
  dc->font = font ? font : SystemFont();
  dc->text_color = color;
  dc->bk_mode = TRANSPARENT;
  RECT r = rect;
  DrawText(hdc, text, -1, &r, format);
  *FindDC(hdc) = saved;
}

// The box that DrawText with `format` gives the text inside `rect`.
RECT TextBox(HDC hdc, const RECT& rect, const char* text, UINT format, HFONT font) {
  DeviceContext* dc = FindDC(hdc);
  RECT box = rect;
  if (!dc || !text) return RECT{};
  HFONT saved = dc->font;
  dc->font = font ? font : SystemFont();
  DrawText(hdc, text, -1, &box, (format & ~(DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM)) | DT_CALCRECT);
  int w = box.right - box.left, h = box.bottom - box.top;
  FindDC(hdc)->font = saved;
  int x = rect.left, y = rect.top;
  if (format & DT_CENTER) x = rect.left + (rect.right - rect.left - w) / 2;
  if (format & DT_RIGHT) x = rect.right - w;
  if ((format & DT_SINGLELINE) && (format & DT_VCENTER)) y = rect.top + (rect.bottom - rect.top - h) / 2;
  return RECT{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + w),
              static_cast<int16_t>(y + h)};
}

void FocusAround(HDC hdc, const RECT& text_box, const RECT& limit, int margin_y) {
  if (IsRectEmpty(&text_box)) return;
  RECT f = text_box;
  InflateRect(&f, kFocusMarginX, margin_y);
  RECT clipped;
  if (IntersectRect(&clipped, &f, &limit)) DrawFocusRect(hdc, &clipped);
}

// A frame `thickness` deep: a line outside and inside, the band between.
void BandFrame(const DeviceContext& dc, const RECT& w, int thickness, COLORREF band, COLORREF line) {
  int l = w.left, t = w.top, r = w.right, b = w.bottom;
  for (int k = 0; k < thickness; k++) {
    bool is_line = k == 0 || k == thickness - 1;
    COLORREF c = is_line ? line : band;
    Fill(dc, l + k, t + k, r - k, t + k + 1, c);
    Fill(dc, l + k, b - k - 1, r - k, b - k, c);
    Fill(dc, l + k, t + k, l + k + 1, b - k, c);
    Fill(dc, r - k - 1, t + k, r - k, b - k, c);
  }
}

}  // namespace

int FrameThickness(DWORD style) {
  if (style & WS_THICKFRAME) return kThickFrameThickness;
  bool modal = !(style & WS_CHILD) && (style & DS_MODALFRAME);
  if (modal || (style & WS_CAPTION) == WS_DLGFRAME) return kDlgFrameThickness;
  if (style & WS_BORDER) return kBorderThickness;
  return 0;
}

void DrawFocusRect(HDC hdc, const RECT* rect) {
  DeviceContext* dc = FindDC(hdc);
  if (!dc || !rect || IsRectEmpty(rect)) return;
  Box clip = ClipOf(*dc);
  int l = rect->left + dc->origin_x, t = rect->top + dc->origin_y;
  int r = rect->right + dc->origin_x, b = rect->bottom + dc->origin_y;
  for (int x = l; x < r; x += 2) {
    InvertPixel(clip, x, t);
    if (b - 1 > t) InvertPixel(clip, x, b - 1);
  }
  for (int y = t + 2; y < b - 1; y += 2) {
    InvertPixel(clip, l, y);
    if (r - 1 > l) InvertPixel(clip, r - 1, y);
  }
}

void DrawWindowFrame(HDC hdc, const RECT& window, DWORD style, bool active) {
  DeviceContext* dc = FindDC(hdc);
  if (!dc) return;
  COLORREF line = GetSysColor(COLOR_WINDOWFRAME);
  int thickness = FrameThickness(style);
  if (thickness == 0) return;
  if (thickness == kBorderThickness) {
    BandFrame(*dc, window, 1, line, line);
    return;
  }
  if (style & WS_THICKFRAME) {
    COLORREF band = GetSysColor(active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER);
    BandFrame(*dc, window, thickness, band, line);
    // The ticks across the band that mark the sizing corners.
    int corner = kCaptionHeight + thickness;
    int l = window.left, t = window.top, r = window.right, b = window.bottom;
    if (r - l > 2 * corner) {
      Line(*dc, l + corner, t, l + corner + 1, t + thickness, line);
      Line(*dc, r - corner - 1, t, r - corner, t + thickness, line);
      Line(*dc, l + corner, b - thickness, l + corner + 1, b, line);
      Line(*dc, r - corner - 1, b - thickness, r - corner, b, line);
    }
    if (b - t > 2 * corner) {
      Line(*dc, l, t + corner, l + thickness, t + corner + 1, line);
      Line(*dc, r - thickness, t + corner, r, t + corner + 1, line);
      Line(*dc, l, b - corner - 1, l + thickness, b - corner, line);
      Line(*dc, r - thickness, b - corner - 1, r, b - corner, line);
    }
    return;
  }
  COLORREF band = GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
  BandFrame(*dc, window, thickness, band, line);
}

void DrawCaptionBar(HDC hdc, const RECT& caption, const char* text, bool active) {
  DeviceContext* dc = FindDC(hdc);
  if (!dc || IsRectEmpty(&caption)) return;
  RECT bar = caption;
  bar.bottom = static_cast<int16_t>(caption.bottom - 1);
  Fill(*dc, bar.left, bar.top, bar.right, bar.bottom,
       GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
  Line(*dc, caption.left, caption.bottom - 1, caption.right, caption.bottom, GetSysColor(COLOR_WINDOWFRAME));
  if (text && *text)
    Text(hdc, bar, text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
         GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_WINDOWTEXT), SystemFont());
}

namespace {

// A minimise or maximise button: a raised grey square with a black
// triangle pointing down or up.
void SizeBox(const DeviceContext& dc, int l, int t, int size, bool up) {
  COLORREF black = GetSysColor(COLOR_WINDOWFRAME), shadow = GetSysColor(COLOR_BTNSHADOW);
  Fill(dc, l, t, l + size, t + size, GetSysColor(COLOR_BTNFACE));
  Line(dc, l, t, l + size - 1, t + 1, RGB(255, 255, 255));
  Line(dc, l, t, l + 1, t + size - 1, RGB(255, 255, 255));
  for (int k = 0; k < 2; k++) {
    Line(dc, l + k, t + size - 1 - k, l + size, t + size - k, shadow);
    Line(dc, l + size - 1 - k, t + k, l + size - k, t + size, shadow);
  }
  int rows = std::max(1, size / 4);
  int cx = l + (size - 1) / 2, top = t + (size - rows) / 2;
  for (int k = 0; k < rows; k++) {
    int half = up ? k : rows - 1 - k;
    Line(dc, cx - half, top + k, cx + half + 1, top + k + 1, black);
  }
}

}  // namespace

void DrawCaptionBoxes(HDC hdc, const RECT& caption, DWORD style) {
  DeviceContext* dc = FindDC(hdc);
  if (!dc || IsRectEmpty(&caption)) return;
  COLORREF black = GetSysColor(COLOR_WINDOWFRAME);
  int size = caption.bottom - caption.top - 1;  // the bar above the caption's bottom line
  int l = caption.left, t = caption.top, r = caption.right;
  if (size <= 4 || r - l < 3 * (size + 1)) return;
  if (style & WS_SYSMENU) {
    // A grey box with the bar of a space key in it, a black line at its right.
    Fill(*dc, l, t, l + size, t + size, GetSysColor(COLOR_BTNFACE));
    Line(*dc, l + size, t, l + size + 1, t + size, black);
    int bw = size - 6, bh = 3, bx = l + 3, by = t + (size - bh) / 2;
    Fill(*dc, bx + 1, by + 1, bx + bw + 1, by + bh + 1, GetSysColor(COLOR_BTNSHADOW));
    Fill(*dc, bx, by, bx + bw, by + bh, RGB(255, 255, 255));
    BandFrame(*dc,
              RECT{static_cast<int16_t>(bx), static_cast<int16_t>(by), static_cast<int16_t>(bx + bw),
                   static_cast<int16_t>(by + bh)},
              1, black, black);
  }
  int x = r;
  if (style & WS_MAXIMIZEBOX) {
    x -= size;
    SizeBox(*dc, x, t, size, true);
    Line(*dc, x - 1, t, x, t + size, black);
    x -= 1;
  }
  if (style & WS_MINIMIZEBOX) {
    x -= size;
    SizeBox(*dc, x, t, size, false);
    Line(*dc, x - 1, t, x, t + size, black);
  }
}

void DrawPushButton(HDC hdc, const RECT& rect, const char* text, bool pressed, bool is_default, bool focused,
                    bool enabled, HFONT font) {
  DeviceContext* dc = FindDC(hdc);
  if (!dc || IsRectEmpty(&rect)) return;
  COLORREF black = GetSysColor(COLOR_WINDOWFRAME);
  int l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
  // The black border, its corner pixels left out for the rounded look; the
  // default button has a second ring inside it.
  Line(*dc, l + 1, t, r - 1, t + 1, black);
  Line(*dc, l + 1, b - 1, r - 1, b, black);
  Line(*dc, l, t + 1, l + 1, b - 1, black);
  Line(*dc, r - 1, t + 1, r, b - 1, black);
  int border = 1;
  if (is_default) {
    BandFrame(*dc,
              RECT{static_cast<int16_t>(l + 1), static_cast<int16_t>(t + 1), static_cast<int16_t>(r - 1),
                   static_cast<int16_t>(b - 1)},
              1, black, black);
    border = 2;
  }
  int il = l + border, it = t + border, ir = r - border, ib = b - border;
  Fill(*dc, il, it, ir, ib, GetSysColor(COLOR_BTNFACE));
  COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
  int shift = 0;
  if (pressed) {
    Line(*dc, il, it, ir, it + 1, shadow);
    Line(*dc, il, it, il + 1, ib, shadow);
    shift = kPressShift;
  } else {
    COLORREF light = RGB(255, 255, 255);
    for (int k = 0; k < kBevel; k++) {
      Line(*dc, il, it + k, ir - 1 - k, it + k + 1, light);
      Line(*dc, il + k, it, il + k + 1, ib - 1 - k, light);
    }
    for (int k = 0; k < kBevel; k++) {
      Line(*dc, il + k, ib - 1 - k, ir, ib - k, shadow);
      Line(*dc, ir - 1 - k, it + k, ir - k, ib, shadow);
    }
  }
  if (!text) return;
  RECT face{static_cast<int16_t>(il + shift), static_cast<int16_t>(it + shift),
            static_cast<int16_t>(ir + shift), static_cast<int16_t>(ib + shift)};
  UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
  Text(hdc, face, text, format, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT), font);
  if (focused) {
    RECT inner{static_cast<int16_t>(il + 1), static_cast<int16_t>(it + 1), static_cast<int16_t>(ir - 1),
               static_cast<int16_t>(ib - 1)};
    FocusAround(hdc, TextBox(hdc, face, text, format, font), inner, kFocusMarginY);
  }
}

namespace {

// The text part of a check box or radio button, with its focus rectangle.
void ButtonLabel(HDC hdc, const RECT& rect, int mark, const char* text, bool focused, bool enabled,
                 HFONT font) {
  if (!text || !*text) return;
  RECT label = rect;
  label.left = static_cast<int16_t>(rect.left + mark + kCheckTextGap);
  UINT format = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
  Text(hdc, label, text, format, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT), font);
  if (focused) FocusAround(hdc, TextBox(hdc, label, text, format, font), rect, kLabelFocusMarginY);
}

}  // namespace

void DrawCheckBox(HDC hdc, const RECT& rect, const char* text, bool checked, bool focused, bool enabled,
                  HFONT font) {
  DeviceContext* dc = FindDC(hdc);
  if (!dc || IsRectEmpty(&rect)) return;
  Fill(*dc, rect.left, rect.top, rect.right, rect.bottom, GetSysColor(COLOR_WINDOW));
  int x = rect.left, y = rect.top + (rect.bottom - rect.top - kCheckBoxSize) / 2;
  COLORREF black = GetSysColor(COLOR_WINDOWFRAME);
  BandFrame(*dc,
            RECT{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + kCheckBoxSize),
                 static_cast<int16_t>(y + kCheckBoxSize)},
            1, black, black);
  if (checked) {
    for (int i = 0; i < kCheckBoxSize - 2; i++) {
      Pixel(*dc, x + 1 + i, y + 1 + i, black);
      Pixel(*dc, x + kCheckBoxSize - 2 - i, y + 1 + i, black);
    }
  }
  ButtonLabel(hdc, rect, kCheckBoxSize, text, focused, enabled, font);
}

void DrawRadioButton(HDC hdc, const RECT& rect, const char* text, bool checked, bool focused, bool enabled,
                     HFONT font) {
  DeviceContext* dc = FindDC(hdc);
  if (!dc || IsRectEmpty(&rect)) return;
  Fill(*dc, rect.left, rect.top, rect.right, rect.bottom, GetSysColor(COLOR_WINDOW));
  int x = rect.left, y = rect.top + (rect.bottom - rect.top - kRadioButtonSize) / 2;
  COLORREF black = GetSysColor(COLOR_WINDOWFRAME);
  COLORREF inside = GetSysColor(COLOR_WINDOW);
  for (int row = 0; row < kRadioButtonSize; row++)
    for (int col = 0; col < kRadioButtonSize; col++) {
      char c = kRadioShape[row][col];
      if (c == '#') Pixel(*dc, x + col, y + row, black);
      if (c == '.') Pixel(*dc, x + col, y + row, inside);
    }
  if (checked)
    for (int row = 0; row < 4; row++)
      for (int col = 0; col < 4; col++)
        if (kRadioDot[row][col] == '#')
          Pixel(*dc, x + kRadioDotOffset + col, y + kRadioDotOffset + row, black);
  ButtonLabel(hdc, rect, kRadioButtonSize, text, focused, enabled, font);
}

void DrawEditField(HDC hdc, const RECT& rect, const char* text, int caret, int sel_start, int sel_end,
                   bool focused, bool enabled, HFONT font) {
  DeviceContext* dc = FindDC(hdc);
  if (!dc || IsRectEmpty(&rect)) return;
  COLORREF black = GetSysColor(COLOR_WINDOWFRAME);
  BandFrame(*dc, rect, 1, black, black);
  RECT inner = rect;
  InflateRect(&inner, -1, -1);
  Fill(*dc, inner.left, inner.top, inner.right, inner.bottom, GetSysColor(COLOR_WINDOW));
  RealFont* f = FontOfHandle(font ? font : SystemFont(), nullptr);
  if (!f) return;
  const char* s = text ? text : "";
  int len = static_cast<int>(std::strlen(s));
  caret = std::clamp(caret, -1, len);
  int lo = std::clamp(std::min(sel_start, sel_end), 0, len),
      hi = std::clamp(std::max(sel_start, sel_end), 0, len);

  // Scroll so that the caret stays inside the field.
  int visible = inner.right - inner.left - 2 * kEditMargin;
  int scroll = 0;
  if (caret >= 0) scroll = std::max(0, TextWidth(f, s, caret) - visible + 1);
  int x0 = inner.left + kEditMargin - scroll;
  int y0 = inner.top + (inner.bottom - inner.top - f->tm.tmHeight) / 2;
  Box clip = Intersect(ClipOf(*dc), ToScreen(*dc, inner.left, inner.top, inner.right, inner.bottom));
  COLORREF text_color = GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
  int sx = x0 + dc->origin_x, sy = y0 + dc->origin_y;
  bool show_selection = focused && lo < hi;
  if (!show_selection) {
    DrawGlyphs(f, false, sx, sy, s, len, nullptr, text_color, clip);
  } else {
    int a = TextWidth(f, s, lo), bw = TextWidth(f, s + lo, hi - lo);
    DrawGlyphs(f, false, sx, sy, s, lo, nullptr, text_color, clip);
    FillBox(Intersect(Box{sx + a, sy, sx + a + bw, sy + f->tm.tmHeight}, clip), GetSysColor(COLOR_HIGHLIGHT),
            true);
    DrawGlyphs(f, false, sx + a, sy, s + lo, hi - lo, nullptr, GetSysColor(COLOR_HIGHLIGHTTEXT), clip);
    DrawGlyphs(f, false, sx + a + bw, sy, s + hi, len - hi, nullptr, text_color, clip);
  }
  if (focused && caret >= 0) {
    int cx = sx + TextWidth(f, s, caret);
    for (int y = sy; y < sy + f->tm.tmHeight; y++) InvertPixel(clip, cx, y);
  }
}

void DrawIconImage(HDC hdc, int x, int y, const IconImage& image) {
  DeviceContext* dc = FindDC(hdc);
  if (!dc || image.width <= 0 || image.height <= 0) return;
  Box clip = ClipOf(*dc);
  for (int row = 0; row < image.height; row++)
    for (int col = 0; col < image.width; col++) {
      size_t i = static_cast<size_t>(row) * image.width + col;
      bool transparent = i < image.and_mask.size() && image.and_mask[i];
      int sx = x + col + dc->origin_x, sy = y + row + dc->origin_y;
      if (transparent) {
        if (i < image.xor_mask.size() && image.xor_mask[i]) InvertPixel(clip, sx, sy);
        continue;
      }
      uint32_t c = i < image.color.size() ? image.color[i] : 0;
      PutPixel(clip, sx, sy,
               RGB(static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c)));
    }
}
