// The screen, display contexts, objects, the drawing primitives and the
// rectangle helpers.
#include "platform/gdi/gdi.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>

#include "platform/gdi/gdi_state.h"
#include "platform/user/user.h"

namespace gdi {

GdiState& State() {
  static GdiState state;
  return state;
}

void EnsureInitialised() {
  GdiState& s = State();
  if (s.screen.pixels.empty()) InitScreen(kDefaultScreenWidth, kDefaultScreenHeight, false);
}

Box Intersect(const Box& a, const Box& b) {
  return Box{std::max(a.l, b.l), std::max(a.t, b.t), std::min(a.r, b.r), std::min(a.b, b.b)};
}

Box ClipOf(const DeviceContext& dc) {
  const Framebuffer& fb = State().screen;
  return Intersect(Box{dc.clip.left, dc.clip.top, dc.clip.right, dc.clip.bottom},
                   Box{0, 0, fb.width, fb.height});
}

Box ToScreen(const DeviceContext& dc, int l, int t, int r, int b) {
  return Box{l + dc.origin_x, t + dc.origin_y, r + dc.origin_x, b + dc.origin_y};
}

DeviceContext* FindDC(HDC hdc) {
  auto it = State().dcs.find(hdc);
  return it == State().dcs.end() ? nullptr : &it->second;
}

GdiObject* FindObject(HGDIOBJ obj) {
  if (obj >= kStockBase && obj < kStockBase + kStockCount)
    GetStockObject(static_cast<int16_t>(obj - kStockBase));
  if (obj == kSystemFontHandle) SystemFont();
  auto it = State().objects.find(obj);
  return it == State().objects.end() ? nullptr : &it->second;
}

namespace {

// Luminance thresholds of the two-colour screen.
constexpr int kMonoLineWhite = 160;   // lines and text at or above: white
constexpr int kMonoSolidBlack = 64;   // fills below: black
constexpr int kMonoSolidWhite = 160;  // fills at or above: white; between: a 50 % dither

int Luminance(COLORREF c) { return (GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100; }

constexpr uint32_t kWhitePixel = 0x00FFFFFF;
constexpr uint32_t kBlackPixel = 0x00000000;

}  // namespace

uint32_t ToPixel(COLORREF color, int x, int y, bool solid) {
  if (!State().monochrome) {
    return (static_cast<uint32_t>(GetRValue(color)) << 16) | (static_cast<uint32_t>(GetGValue(color)) << 8) |
           GetBValue(color);
  }
  int lum = Luminance(color);
  if (!solid) return lum >= kMonoLineWhite ? kWhitePixel : kBlackPixel;
  if (lum < kMonoSolidBlack) return kBlackPixel;
  if (lum >= kMonoSolidWhite) return kWhitePixel;
  return ((x + y) & 1) ? kBlackPixel : kWhitePixel;
}

void Touch() { State().screen.generation++; }

void FillBox(const Box& box, COLORREF color, bool solid) {
  Framebuffer& fb = State().screen;
  Box b = Intersect(box, Box{0, 0, fb.width, fb.height});
  if (b.Empty()) return;
  // A colour is at most a two-pixel pattern (the dither of a grey on a
  // monochrome display): each row is filled from the pixels of its parity.
  uint32_t even = ToPixel(color, 0, 0, solid);
  uint32_t odd = ToPixel(color, 1, 0, solid);
  for (int y = b.t; y < b.b; y++) {
    uint32_t* row = &fb.pixels[static_cast<size_t>(y) * fb.width];
    if (even == odd) {
      std::fill(row + b.l, row + b.r, even);
      continue;
    }
    for (int x = b.l; x < b.r; x++) row[x] = ((x + y) & 1) ? odd : even;
  }
  Touch();
}

void PutPixel(const Box& clip, int x, int y, COLORREF color) {
  if (x < clip.l || x >= clip.r || y < clip.t || y >= clip.b) return;
  Framebuffer& fb = State().screen;
  if (x < 0 || y < 0 || x >= fb.width || y >= fb.height) return;
  fb.pixels[static_cast<size_t>(y) * fb.width + x] = ToPixel(color, x, y, false);
  Touch();
}

void InvertPixel(const Box& clip, int x, int y) {
  if (x < clip.l || x >= clip.r || y < clip.t || y >= clip.b) return;
  Framebuffer& fb = State().screen;
  if (x < 0 || y < 0 || x >= fb.width || y >= fb.height) return;
  fb.pixels[static_cast<size_t>(y) * fb.width + x] ^= kWhitePixel;
  Touch();
}

void InvertBox(const Box& box) {
  Framebuffer& fb = State().screen;
  Box b = Intersect(box, Box{0, 0, fb.width, fb.height});
  if (b.Empty()) return;
  for (int y = b.t; y < b.b; y++)
    for (int x = b.l; x < b.r; x++) fb.pixels[static_cast<size_t>(y) * fb.width + x] ^= kWhitePixel;
  Touch();
}

}  // namespace gdi

using namespace gdi;

// --- The screen ---------------------------------------------------------------------

Framebuffer& ScreenFramebuffer() {
  EnsureInitialised();
  return State().screen;
}

void InitScreen(int width, int height, bool monochrome) {
  GdiState& s = State();
  s.monochrome = monochrome;
  s.screen.width = std::max(1, width);
  s.screen.height = std::max(1, height);
  s.screen.pixels.assign(static_cast<size_t>(s.screen.width) * s.screen.height, 0);
  FillBox(Box{0, 0, s.screen.width, s.screen.height}, GetSysColor(COLOR_BACKGROUND), true);
}

bool ScreenIsMonochrome() { return State().monochrome; }

void GdiReset() {
  GdiState& s = State();
  s.dcs.clear();
  s.objects.clear();
  s.shared_fonts.clear();
  FreeFonts();
  s.next_object = kFirstDynamic;
  s.next_dc = kFirstDC;
  uint32_t generation = s.screen.generation;
  InitScreen(kDefaultScreenWidth, kDefaultScreenHeight, false);
  s.screen.generation = generation + 1;
}

bool SaveScreenPng(const std::string& host_path) {
  const Framebuffer& fb = ScreenFramebuffer();
  std::vector<uint8_t> rgb(static_cast<size_t>(fb.width) * fb.height * 3);
  for (size_t i = 0; i < fb.pixels.size(); i++) {
    rgb[i * 3 + 0] = static_cast<uint8_t>(fb.pixels[i] >> 16);
    rgb[i * 3 + 1] = static_cast<uint8_t>(fb.pixels[i] >> 8);
    rgb[i * 3 + 2] = static_cast<uint8_t>(fb.pixels[i]);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(fb.width);
  image.height = static_cast<png_uint_32>(fb.height);
  image.format = PNG_FORMAT_RGB;
  int ok = png_image_write_to_file(&image, host_path.c_str(), 0, rgb.data(), fb.width * 3, nullptr);
  png_image_free(&image);
  return ok != 0;
}

// --- Display contexts -----------------------------------------------------------------

HDC CreateWindowDC(int origin_x, int origin_y, const RECT& clip_screen) {
  EnsureInitialised();
  GdiState& s = State();
  // Handles are 16-bit: look for a free one from where the last ended.
  for (int tries = 0; tries < 0x10000; tries++) {
    HDC h = s.next_dc;
    s.next_dc = static_cast<HDC>(s.next_dc == 0xFFFF ? kFirstDC : s.next_dc + 1);
    if (s.dcs.count(h)) continue;
    DeviceContext dc;
    dc.origin_x = origin_x;
    dc.origin_y = origin_y;
    dc.clip = clip_screen;
    dc.brush = static_cast<HBRUSH>(kStockBase + WHITE_BRUSH);
    dc.pen = static_cast<HPEN>(kStockBase + BLACK_PEN);
    dc.font = SystemFont();
    s.dcs[h] = dc;
    return h;
  }
  return 0;
}

void DeleteWindowDC(HDC hdc) { State().dcs.erase(hdc); }

void SetDCClip(HDC hdc, const RECT& clip_screen) {
  if (DeviceContext* dc = FindDC(hdc)) dc->clip = clip_screen;
}

int16_t GetDeviceCaps(HDC hdc, int16_t index) {
  if (!FindDC(hdc)) return 0;
  const GdiState& s = State();
  switch (index) {
    case HORZRES:
      return static_cast<int16_t>(s.screen.width);
    case VERTRES:
      return static_cast<int16_t>(s.screen.height);
    case BITSPIXEL:
      return 1;  // planar: one bit per plane
    case PLANES:
      return s.monochrome ? 1 : 4;
    case NUMCOLORS:
      return s.monochrome ? 2 : 16;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return kLogPixels;
    default:
      return 0;
  }
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
  DeviceContext* dc = FindDC(hdc);
  if (!dc) return 0;
  COLORREF old = dc->bk_color;
  dc->bk_color = color;
  return old;
}

COLORREF GetBkColor(HDC hdc) {
  DeviceContext* dc = FindDC(hdc);
  return dc ? dc->bk_color : 0;
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  DeviceContext* dc = FindDC(hdc);
  if (!dc) return 0;
  COLORREF old = dc->text_color;
  dc->text_color = color;
  return old;
}

COLORREF GetTextColor(HDC hdc) {
  DeviceContext* dc = FindDC(hdc);
  return dc ? dc->text_color : 0;
}

int16_t SetBkMode(HDC hdc, int16_t mode) {
  DeviceContext* dc = FindDC(hdc);
  if (!dc || (mode != OPAQUE && mode != TRANSPARENT)) return 0;
  int16_t old = dc->bk_mode;
  dc->bk_mode = mode;
  return old;
}

// --- Objects ------------------------------------------------------------------------------

namespace {

HGDIOBJ AddObject(const GdiObject& obj) {
  GdiState& s = State();
  for (int tries = 0; tries < 0x10000; tries++) {
    HGDIOBJ h = s.next_object;
    s.next_object = static_cast<HGDIOBJ>(s.next_object == 0xFFFF ? kFirstDynamic : s.next_object + 1);
    if (s.objects.count(h)) continue;
    s.objects[h] = obj;
    return h;
  }
  return 0;
}

GdiObject MakeBrush(COLORREF color, bool null, bool permanent) {
  GdiObject o;
  o.kind = GdiObject::Kind::Brush;
  o.color = color;
  o.null = null;
  o.permanent = permanent;
  return o;
}

GdiObject MakePen(COLORREF color, int16_t width, bool null, bool permanent) {
  GdiObject o;
  o.kind = GdiObject::Kind::Pen;
  o.color = color;
  o.pen_width = std::max<int16_t>(1, width);
  o.null = null;
  o.permanent = permanent;
  return o;
}

// The brush colour to fill with, or false for a null or unknown brush.
bool BrushColor(HBRUSH brush, COLORREF* color) {
  GdiObject* o = FindObject(brush);
  if (!o || o->kind != GdiObject::Kind::Brush || o->null) return false;
  *color = o->color;
  return true;
}

}  // namespace

HGDIOBJ GetStockObject(int16_t index) {
  if (index < 0 || index >= kStockCount) return 0;
  GdiState& s = State();
  HGDIOBJ h = static_cast<HGDIOBJ>(kStockBase + index);
  if (s.objects.count(h)) return h;
  GdiObject o;
  switch (index) {
    case WHITE_BRUSH:
      o = MakeBrush(RGB(255, 255, 255), false, true);
      break;
    case LTGRAY_BRUSH:
      o = MakeBrush(RGB(192, 192, 192), false, true);
      break;
    case GRAY_BRUSH:
      o = MakeBrush(RGB(128, 128, 128), false, true);
      break;
    case DKGRAY_BRUSH:
      o = MakeBrush(RGB(64, 64, 64), false, true);
      break;
    case BLACK_BRUSH:
      o = MakeBrush(RGB(0, 0, 0), false, true);
      break;
    case NULL_BRUSH:
      o = MakeBrush(0, true, true);
      break;
    case WHITE_PEN:
      o = MakePen(RGB(255, 255, 255), 1, false, true);
      break;
    case BLACK_PEN:
      o = MakePen(RGB(0, 0, 0), 1, false, true);
      break;
    case NULL_PEN:
      o = MakePen(0, 1, true, true);
      break;
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
      return SystemFont();
    case ANSI_VAR_FONT:
      return StockVariableFont();
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT:
      return StockFixedFont();
    default:
      return 0;
  }
  s.objects[h] = o;
  return h;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
  DeviceContext* dc = FindDC(hdc);
  GdiObject* o = FindObject(obj);
  if (!dc || !o) return 0;
  HGDIOBJ old = 0;
  switch (o->kind) {
    case GdiObject::Kind::Brush:
      old = dc->brush;
      dc->brush = obj;
      break;
    case GdiObject::Kind::Pen:
      old = dc->pen;
      dc->pen = obj;
      break;
    case GdiObject::Kind::Font:
      old = dc->font;
      dc->font = obj;
      break;
  }
  return old;
}

BOOL DeleteObject(HGDIOBJ obj) {
  GdiObject* o = FindObject(obj);
  if (!o) return FALSE;
  if (o->permanent) return TRUE;
  State().objects.erase(obj);
  return TRUE;
}

HBRUSH CreateSolidBrush(COLORREF color) { return AddObject(MakeBrush(color & 0x00FFFFFF, false, false)); }

HPEN CreatePen(int16_t style, int16_t width, COLORREF color) {
  constexpr int16_t kPsNull = 5;
  return AddObject(MakePen(color & 0x00FFFFFF, width, style == kPsNull, false));
}

HBRUSH GetSysColorBrush(int16_t index) {
  if (index < 0 || index >= COLOR_COUNT) return 0;
  HBRUSH h = static_cast<HBRUSH>(kSysBrushBase + index);
  GdiState& s = State();
  if (!s.objects.count(h)) s.objects[h] = MakeBrush(GetSysColor(index), false, true);
  return h;
}

// Font objects are made in font.cpp; this is where they get their handle.
namespace gdi {
HFONT AddFontObject(int font_index, bool underline, bool permanent) {
  GdiObject o;
  o.kind = GdiObject::Kind::Font;
  o.font = font_index;
  o.underline = underline;
  o.permanent = permanent;
  return AddObject(o);
}
}  // namespace gdi

// --- Drawing ---------------------------------------------------------------------------------

int16_t FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  DeviceContext* dc = FindDC(hdc);
  COLORREF color;
  if (!dc || !rect || !BrushColor(brush, &color)) return 0;
  FillBox(Intersect(ToScreen(*dc, rect->left, rect->top, rect->right, rect->bottom), ClipOf(*dc)), color,
          true);
  return 1;
}

int16_t FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  DeviceContext* dc = FindDC(hdc);
  COLORREF color;
  if (!dc || !rect || !BrushColor(brush, &color)) return 0;
  if (rect->right <= rect->left || rect->bottom <= rect->top) return 1;
  Box clip = ClipOf(*dc);
  Box r = ToScreen(*dc, rect->left, rect->top, rect->right, rect->bottom);
  FillBox(Intersect(Box{r.l, r.t, r.r, r.t + 1}, clip), color, true);
  FillBox(Intersect(Box{r.l, r.b - 1, r.r, r.b}, clip), color, true);
  FillBox(Intersect(Box{r.l, r.t, r.l + 1, r.b}, clip), color, true);
  FillBox(Intersect(Box{r.r - 1, r.t, r.r, r.b}, clip), color, true);
  return 1;
}

BOOL InvertRect(HDC hdc, const RECT* rect) {
  DeviceContext* dc = FindDC(hdc);
  if (!dc || !rect) return FALSE;
  InvertBox(Intersect(ToScreen(*dc, rect->left, rect->top, rect->right, rect->bottom), ClipOf(*dc)));
  return TRUE;
}

BOOL PatBlt(HDC hdc, int16_t x, int16_t y, int16_t w, int16_t h, DWORD rop) {
  DeviceContext* dc = FindDC(hdc);
  if (!dc) return FALSE;
  int l = std::min<int>(x, x + w), r = std::max<int>(x, x + w);
  int t = std::min<int>(y, y + h), b = std::max<int>(y, y + h);
  Box box = Intersect(ToScreen(*dc, l, t, r, b), ClipOf(*dc));
  COLORREF color;
  switch (rop) {
    case PATCOPY:
      if (BrushColor(dc->brush, &color)) FillBox(box, color, true);
      return TRUE;
    case DSTINVERT:
      InvertBox(box);
      return TRUE;
    case BLACKNESS:
      FillBox(box, RGB(0, 0, 0), true);
      return TRUE;
    case WHITENESS:
      FillBox(box, RGB(255, 255, 255), true);
      return TRUE;
    default:
      return FALSE;
  }
}

namespace {

// The pen of a context: false when it draws nothing.
bool PenOf(const DeviceContext& dc, COLORREF* color, int* width) {
  GdiObject* o = FindObject(dc.pen);
  if (!o || o->kind != GdiObject::Kind::Pen || o->null) return false;
  *color = o->color;
  *width = o->pen_width;
  return true;
}

// A line from (x0, y0) up to but not including (x1, y1), in screen pixels.
void Line(const Box& clip, int x0, int y0, int x1, int y1, COLORREF color, int width) {
  int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  int half = (width - 1) / 2;
  while (x0 != x1 || y0 != y1) {
    if (width == 1)
      PutPixel(clip, x0, y0, color);
    else
      FillBox(Intersect(Box{x0 - half, y0 - half, x0 - half + width, y0 - half + width}, clip), color, false);
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

}  // namespace

BOOL Rectangle(HDC hdc, int16_t l, int16_t t, int16_t r, int16_t b) {
  DeviceContext* dc = FindDC(hdc);
  if (!dc) return FALSE;
  Box clip = ClipOf(*dc);
  Box box = ToScreen(*dc, l, t, r, b);
  COLORREF pen_color = 0, brush_color = 0;
  int width = 1;
  bool pen = PenOf(*dc, &pen_color, &width);
  int inset = pen ? width : 0;
  if (BrushColor(dc->brush, &brush_color))
    FillBox(Intersect(Box{box.l + inset, box.t + inset, box.r - inset, box.b - inset}, clip), brush_color,
            true);
  if (pen) {
    FillBox(Intersect(Box{box.l, box.t, box.r, box.t + width}, clip), pen_color, false);
    FillBox(Intersect(Box{box.l, box.b - width, box.r, box.b}, clip), pen_color, false);
    FillBox(Intersect(Box{box.l, box.t, box.l + width, box.b}, clip), pen_color, false);
    FillBox(Intersect(Box{box.r - width, box.t, box.r, box.b}, clip), pen_color, false);
  }
  return TRUE;
}

BOOL MoveTo(HDC hdc, int16_t x, int16_t y) {
  DeviceContext* dc = FindDC(hdc);
  if (!dc) return FALSE;
  dc->pos = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC hdc, int16_t x, int16_t y) {
  DeviceContext* dc = FindDC(hdc);
  if (!dc) return FALSE;
  COLORREF color;
  int width;
  if (PenOf(*dc, &color, &width))
    Line(ClipOf(*dc), dc->pos.x + dc->origin_x, dc->pos.y + dc->origin_y, x + dc->origin_x, y + dc->origin_y,
         color, width);
  dc->pos = POINT{x, y};
  return TRUE;
}

COLORREF SetPixel(HDC hdc, int16_t x, int16_t y, COLORREF color) {
  DeviceContext* dc = FindDC(hdc);
  if (!dc) return static_cast<COLORREF>(-1);
  PutPixel(ClipOf(*dc), x + dc->origin_x, y + dc->origin_y, color);
  return color & 0x00FFFFFF;
}

// --- Rectangles -----------------------------------------------------------------------------------

void InflateRect(RECT* rect, int16_t dx, int16_t dy) {
  if (!rect) return;
  rect->left = static_cast<int16_t>(rect->left - dx);
  rect->top = static_cast<int16_t>(rect->top - dy);
  rect->right = static_cast<int16_t>(rect->right + dx);
  rect->bottom = static_cast<int16_t>(rect->bottom + dy);
}

void OffsetRect(RECT* rect, int16_t dx, int16_t dy) {
  if (!rect) return;
  rect->left = static_cast<int16_t>(rect->left + dx);
  rect->top = static_cast<int16_t>(rect->top + dy);
  rect->right = static_cast<int16_t>(rect->right + dx);
  rect->bottom = static_cast<int16_t>(rect->bottom + dy);
}

void SetRect(RECT* rect, int16_t l, int16_t t, int16_t r, int16_t b) {
  if (rect) *rect = RECT{l, t, r, b};
}

void SetRectEmpty(RECT* rect) {
  if (rect) *rect = RECT{};
}

BOOL IsRectEmpty(const RECT* rect) { return !rect || rect->right <= rect->left || rect->bottom <= rect->top; }

BOOL PtInRect(const RECT* rect, POINT pt) {
  return rect && pt.x >= rect->left && pt.x < rect->right && pt.y >= rect->top && pt.y < rect->bottom;
}

BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    SetRectEmpty(out);
    return FALSE;
  }
  *out = r;
  return TRUE;
}

BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  bool ea = IsRectEmpty(a), eb = IsRectEmpty(b);
  if (ea && eb) {
    SetRectEmpty(out);
    return FALSE;
  }
  if (ea) {
    *out = *b;
  } else if (eb) {
    *out = *a;
  } else {
    *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  }
  return TRUE;
}

BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
