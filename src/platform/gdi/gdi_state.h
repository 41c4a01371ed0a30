// The GDI's one state: the screen, the display contexts, the objects and
// the realised fonts with their glyph caches. Shared by the GDI's sources.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

namespace gdi {

constexpr int kDefaultScreenWidth = 640;
constexpr int kDefaultScreenHeight = 480;
constexpr int kLogPixels = 96;

// Handle ranges: stock objects, system-colour brushes and the permanent
// fonts have fixed handles; everything created gets one from kFirstDynamic.
constexpr HGDIOBJ kStockBase = 0x0010;
constexpr int kStockCount = SYSTEM_FIXED_FONT + 1;
constexpr HGDIOBJ kSysBrushBase = 0x0040;
constexpr HGDIOBJ kSystemFontHandle = 0x0060;
constexpr HGDIOBJ kFirstDynamic = 0x0100;
constexpr HDC kFirstDC = 0x0100;

// One rendered glyph: a one-byte-per-pixel monochrome bitmap placed
// relative to the pen position on the baseline.
struct Glyph {
  bool ready = false;
  int advance = 0;
  int left = 0;  // bitmap's left edge from the pen position
  int top = 0;   // bitmap's top row above the baseline
  int width = 0;
  int rows = 0;
  std::vector<uint8_t> bits;
  // The same bits as one mask a row (bit c for column c), for glyphs up to
  // 64 columns wide; made when the glyph is first drawn.
  bool masks_ready = false;
  std::vector<uint64_t> row_masks;
};

// A font realised at one size through FreeType.
struct RealFont {
  std::string file;  // file name inside the font directory
  int px_width = 0;
  int px_height = 0;
  int pinned_cell = 0;     // 0: measured from the glyphs
  int pinned_ascent = 0;   // 0: measured
  int pinned_average = 0;  // 0: measured
  FT_Face face = nullptr;
  TEXTMETRIC tm;
  std::array<Glyph, 256> glyphs;
};

struct GdiObject {
  enum class Kind { Brush, Pen, Font };
  Kind kind = Kind::Brush;
  bool permanent = false;  // stock, system colour and shared fonts
  bool null = false;       // NULL_BRUSH, NULL_PEN
  COLORREF color = 0;
  int16_t pen_width = 1;
  int font = -1;  // index into GdiState::fonts
  bool underline = false;
};

struct DeviceContext {
  int origin_x = 0;
  int origin_y = 0;
  RECT clip;  // screen coordinates
  COLORREF bk_color = RGB(255, 255, 255);
  COLORREF text_color = RGB(0, 0, 0);
  int16_t bk_mode = OPAQUE;
  HBRUSH brush = 0;
  HPEN pen = 0;
  HFONT font = 0;
  POINT pos;
};

struct GdiState {
  Framebuffer screen;
  bool monochrome = false;
  FT_Library ft = nullptr;
  bool ft_failed = false;
  std::vector<std::unique_ptr<RealFont>> fonts;
  std::map<HGDIOBJ, GdiObject> objects;
  std::map<HDC, DeviceContext> dcs;
  std::map<std::string, HFONT> shared_fonts;  // DialogFont and CreateFont requests by key
  HGDIOBJ next_object = kFirstDynamic;
  HDC next_dc = kFirstDC;
};

GdiState& State();
void EnsureInitialised();
void FreeFonts();

// --- Pixels ----------------------------------------------------------------------

// A clip box in screen pixels, right and bottom exclusive.
struct Box {
  int l = 0;
  int t = 0;
  int r = 0;
  int b = 0;
  bool Empty() const { return l >= r || t >= b; }
};
Box Intersect(const Box& a, const Box& b);
// The context's clip within the screen.
Box ClipOf(const DeviceContext& dc);
// A rectangle of the context's coordinates in screen pixels.
Box ToScreen(const DeviceContext& dc, int l, int t, int r, int b);

DeviceContext* FindDC(HDC hdc);
GdiObject* FindObject(HGDIOBJ obj);

// Colour writes: `solid` fills (brushes) are dithered on a monochrome screen
// where the colour is a mid grey; lines, text and pixels take the nearest.
void FillBox(const Box& box, COLORREF color, bool solid);
void PutPixel(const Box& clip, int x, int y, COLORREF color);
void InvertPixel(const Box& clip, int x, int y);
void InvertBox(const Box& box);
void Touch();  // the framebuffer changed
uint32_t ToPixel(COLORREF color, int x, int y, bool solid);

// --- Text --------------------------------------------------------------------------

HFONT StockFixedFont();     // the fixed-pitch stock fonts share one
HFONT StockVariableFont();  // ANSI_VAR_FONT: the regular "Helv" 8
RealFont* FontOfHandle(HFONT font, bool* underline);
RealFont* FontOf(const DeviceContext& dc, bool* underline);
const Glyph& GlyphOf(RealFont* font, BYTE ch);
int TextWidth(RealFont* font, const char* text, int count);
// Draws glyphs (no background) with the pen at (x, y) = top of the cell,
// in screen pixels, clipped to `clip`. Returns the advance.
int DrawGlyphs(RealFont* font, bool underline, int x, int y, const char* text, int count, const int16_t* dx,
               COLORREF color, const Box& clip);

}  // namespace gdi
