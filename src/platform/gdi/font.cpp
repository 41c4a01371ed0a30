// Fonts through FreeType, rendered monochrome, with a glyph cache per font,
// and the text calls: metrics, extents, TextOut, ExtTextOut and DrawText.
#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_state.h"

#ifndef INFSETUP_FONT_DIR
#define INFSETUP_FONT_DIR "/usr/share/fonts/truetype/liberation"
#endif

namespace gdi {

HFONT AddFontObject(int font_index, bool underline, bool permanent);

namespace {

// The two fonts whose metrics every dialog's layout depends on, and the
// FreeType sizes (width, height in pixels) chosen so that their glyphs fit
// the cell and the lower-case advances average to the reported width.
struct PinnedFont {
  const char* file;
  int px_width;
  int px_height;
  int cell;
  int ascent;
  int average;
};
constexpr PinnedFont kSystemFont = {"LiberationSans-Bold.ttf", 13, 14, 16, 13, 7};
constexpr PinnedFont kHelv8 = {"LiberationSans-Regular.ttf", 12, 11, 13, 11, 6};
// The bold "Helv" 8 that dialogs draw their template font with: the same
// cell and average width as the regular face, the bold glyphs a little
// narrower so that their lower-case advances still average to it.
constexpr PinnedFont kHelv8Bold = {"LiberationSans-Bold.ttf", 11, 11, 13, 11, 6};
constexpr int kHelv8Em = 11;           // pixel height of "Helv" 8 at 96 dpi; smaller requests map to it
constexpr int kDefaultFixedCell = 16;  // the stock fixed-pitch fonts
constexpr int kFirstChar = 0x20;
constexpr int kLastChar = 0xFF;
constexpr int kBoldWeight = 600;
constexpr int kTabColumns = 8;

// Windows-1252 bytes 0x80..0x9F; 0 where the code page has no character.
constexpr uint16_t kAnsiHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

uint32_t AnsiToUnicode(BYTE ch) {
  if (ch >= 0x80 && ch < 0xA0) return kAnsiHigh[ch - 0x80];
  if (ch < kFirstChar) return 0;
  return ch;
}

std::string FontDir() {
  const char* env = std::getenv("INFSETUP_FONT_DIR");
  return env && *env ? env : INFSETUP_FONT_DIR;
}

bool EnsureFreeType() {
  GdiState& s = State();
  if (s.ft) return true;
  if (s.ft_failed) return false;
  if (FT_Init_FreeType(&s.ft) != 0) {
    s.ft = nullptr;
    s.ft_failed = true;
    std::fprintf(stderr, "infsetup: FreeType could not be started; text is drawn without glyphs\n");
    return false;
  }
  return true;
}

// Renders one glyph into the cache (without clipping to the cell yet).
void RenderGlyph(RealFont* f, BYTE ch, Glyph* g) {
  g->ready = true;
  g->advance = f->tm.tmAveCharWidth;
  if (!f->face) return;
  uint32_t code = AnsiToUnicode(ch);
  FT_UInt index = code ? FT_Get_Char_Index(f->face, code) : 0;
  if (FT_Load_Glyph(f->face, index, FT_LOAD_TARGET_MONO) != 0) return;
  FT_GlyphSlot slot = f->face->glyph;
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return;
  g->advance = static_cast<int>((slot->advance.x + 32) >> 6);
  const FT_Bitmap& bm = slot->bitmap;
  g->left = slot->bitmap_left;
  g->top = slot->bitmap_top;
  g->width = static_cast<int>(bm.width);
  g->rows = static_cast<int>(bm.rows);
  g->bits.assign(static_cast<size_t>(g->width) * g->rows, 0);
  for (int y = 0; y < g->rows; y++) {
    const unsigned char* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
    for (int x = 0; x < g->width; x++) {
      uint8_t on = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] >> (7 - (x & 7))) & 1 : row[x] >= 128;
      g->bits[static_cast<size_t>(y) * g->width + x] = on;
    }
  }
}

// A glyph's advance as RenderGlyph gives it, without drawing the glyph.
int AdvanceOf(RealFont* f, BYTE ch) {
  if (!f->face) return f->tm.tmAveCharWidth;
  uint32_t code = AnsiToUnicode(ch);
  FT_UInt index = code ? FT_Get_Char_Index(f->face, code) : 0;
  if (FT_Load_Glyph(f->face, index, FT_LOAD_TARGET_MONO) != 0) return f->tm.tmAveCharWidth;
  return static_cast<int>((f->face->glyph->advance.x + 32) >> 6);
}

// Keeps only the rows of a glyph inside the font's cell.
void ClipGlyphToCell(const RealFont* f, Glyph* g) {
  int first = std::max(0, g->top - f->tm.tmAscent);
  int last = std::min(g->rows, g->top + f->tm.tmDescent);  // rows below the baseline up to the descent
  if (first == 0 && last == g->rows) return;
  if (last <= first) {
    g->bits.clear();
    g->rows = 0;
    return;
  }
  std::vector<uint8_t> kept(g->bits.begin() + static_cast<ptrdiff_t>(first) * g->width,
                            g->bits.begin() + static_cast<ptrdiff_t>(last) * g->width);
  g->bits = std::move(kept);
  g->top -= first;
  g->rows = last - first;
}

// Loads a font file at a size and works out its metrics from its glyphs.
int Realise(const std::string& file, int px_width, int px_height, int cell, int ascent, int average,
            int weight) {
  GdiState& s = State();
  for (size_t i = 0; i < s.fonts.size(); i++) {
    const RealFont& f = *s.fonts[i];
    if (f.file == file && f.px_width == px_width && f.px_height == px_height && f.pinned_cell == cell &&
        f.pinned_ascent == ascent && f.pinned_average == average)
      return static_cast<int>(i);
  }
  auto f = std::make_unique<RealFont>();
  f->file = file;
  f->px_width = px_width;
  f->px_height = px_height;
  f->pinned_cell = cell;
  f->pinned_ascent = ascent;
  f->pinned_average = average;
  if (EnsureFreeType()) {
    std::string path = FontDir() + "/" + file;
    if (FT_New_Face(s.ft, path.c_str(), 0, &f->face) != 0) {
      f->face = nullptr;
      std::fprintf(stderr, "infsetup: cannot load the font %s; text is drawn without glyphs\n", path.c_str());
    } else if (FT_Set_Pixel_Sizes(f->face, static_cast<FT_UInt>(px_width), static_cast<FT_UInt>(px_height)) !=
               0) {
      FT_Done_Face(f->face);
      f->face = nullptr;
    }
  }

  // Measure the glyphs of the whole character set. A pinned font's cell,
  // ascent and average width are given: only its widest advance is
  // measured, which needs no glyph drawn (its glyphs are drawn as text
  // first shows them).
  int max_top = 0, max_below = 0, max_advance = 0, lower_sum = 0;
  f->tm.tmAveCharWidth = static_cast<int16_t>(average ? average : std::max(1, px_width / 2));
  const bool pinned = cell && ascent && average;
  for (int c = kFirstChar; c <= kLastChar; c++) {
    Glyph& g = f->glyphs[c];
    if (pinned) {
      max_advance = std::max(max_advance, AdvanceOf(f.get(), static_cast<BYTE>(c)));
      continue;
    }
    RenderGlyph(f.get(), static_cast<BYTE>(c), &g);
    if (g.rows > 0) {
      max_top = std::max(max_top, g.top);
      max_below = std::max(max_below, g.rows - g.top);
    }
    max_advance = std::max(max_advance, g.advance);
    if (c >= 'a' && c <= 'z') lower_sum += g.advance;
  }
  TEXTMETRIC& tm = f->tm;
  if (f->face) {
    max_top = std::max<int>(max_top, static_cast<int>((f->face->size->metrics.ascender + 63) >> 6));
    max_below = std::max<int>(max_below, static_cast<int>((-f->face->size->metrics.descender + 63) >> 6));
  } else {
    max_top = px_height;
    max_below = px_height / 4;
  }
  tm.tmAscent = static_cast<int16_t>(ascent ? ascent : max_top);
  tm.tmHeight = static_cast<int16_t>(cell ? cell : tm.tmAscent + max_below);
  tm.tmDescent = static_cast<int16_t>(tm.tmHeight - tm.tmAscent);
  tm.tmInternalLeading = static_cast<int16_t>(std::max(0, tm.tmHeight - px_height));
  tm.tmExternalLeading = 0;
  if (!average && f->face) tm.tmAveCharWidth = static_cast<int16_t>((lower_sum + 13) / 26);
  tm.tmMaxCharWidth = static_cast<int16_t>(std::max<int>(max_advance, tm.tmAveCharWidth));
  tm.tmWeight = static_cast<int16_t>(weight);
  tm.tmFirstChar = kFirstChar;
  tm.tmLastChar = kLastChar;
  tm.tmDefaultChar = 0x80;
  tm.tmBreakChar = ' ';
  bool fixed = file.find("Mono") != std::string::npos;
  constexpr BYTE kVariablePitch = 0x01, kFamilySwiss = 0x20, kFamilyRoman = 0x10, kFamilyModern = 0x30;
  BYTE family = fixed ? kFamilyModern : file.find("Serif") != std::string::npos ? kFamilyRoman : kFamilySwiss;
  tm.tmPitchAndFamily = static_cast<BYTE>(family | (fixed ? 0 : kVariablePitch));
  tm.tmCharSet = 0;
  tm.tmDigitizedAspectX = kLogPixels;
  tm.tmDigitizedAspectY = kLogPixels;
  for (int c = kFirstChar; c <= kLastChar; c++) ClipGlyphToCell(f.get(), &f->glyphs[c]);
  s.fonts.push_back(std::move(f));
  return static_cast<int>(s.fonts.size() - 1);
}

int RealisePinned(const PinnedFont& p, int weight) {
  return Realise(p.file, p.px_width, p.px_height, p.cell, p.ascent, p.average, weight);
}

std::string Lower(const char* s) {
  std::string out = s ? s : "";
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

enum class Family { Sans, Serif, Mono, System };

Family FamilyOf(const std::string& face) {
  if (face.empty() || face == "system") return Family::System;
  if (face.find("courier") != std::string::npos || face == "terminal" || face == "modern" ||
      face.find("mono") != std::string::npos || face.find("fixed") != std::string::npos)
    return Family::Mono;
  if (face.find("tms") != std::string::npos || face.find("times") != std::string::npos ||
      face.find("roman") != std::string::npos || face.find("serif") != std::string::npos)
    return Family::Serif;
  return Family::Sans;
}

std::string FileOf(Family family, bool bold, bool italic) {
  std::string base = family == Family::Serif  ? "LiberationSerif"
                     : family == Family::Mono ? "LiberationMono"
                                              : "LiberationSans";
  const char* style =
      bold ? (italic ? "-BoldItalic.ttf" : "-Bold.ttf") : (italic ? "-Italic.ttf" : "-Regular.ttf");
  return base + style;
}

// The realised font for a logical font request.
int FontForRequest(int16_t height, int16_t weight, bool italic, const char* face_name) {
  std::string face = Lower(face_name);
  Family family = FamilyOf(face);
  bool bold = weight >= kBoldWeight;
  if (family == Family::System) return RealisePinned(kSystemFont, 700);
  // Pixel height of the em: negative requests give it, positive ones the cell.
  int em;
  if (height < 0)
    em = -height;
  else if (height > 0)
    em = std::max(1, static_cast<int>(std::lround(height / 1.15)));
  else
    em = family == Family::Mono ? static_cast<int>(std::lround(kDefaultFixedCell / 1.15)) : kHelv8Em;
  if (family == Family::Sans && !italic && em <= kHelv8Em) {
    return bold ? RealisePinned(kHelv8Bold, 700) : RealisePinned(kHelv8, 400);
  }
  return Realise(FileOf(family, bold, italic), em, em, 0, 0, 0, bold ? 700 : 400);
}

}  // namespace

void FreeFonts() {
  GdiState& s = State();
  for (auto& f : s.fonts)
    if (f->face) FT_Done_Face(f->face);
  s.fonts.clear();
  if (s.ft) FT_Done_FreeType(s.ft);
  s.ft = nullptr;
  s.ft_failed = false;
}

RealFont* FontOfHandle(HFONT font, bool* underline) {
  GdiObject* o = FindObject(font);
  if (!o || o->kind != GdiObject::Kind::Font) o = FindObject(SystemFont());
  if (underline) *underline = o && o->underline;
  if (!o || o->font < 0) return nullptr;
  return State().fonts[static_cast<size_t>(o->font)].get();
}

RealFont* FontOf(const DeviceContext& dc, bool* underline) { return FontOfHandle(dc.font, underline); }

namespace {

void MakeRowMasks(Glyph* g) {
  g->masks_ready = true;
  g->row_masks.clear();
  if (g->rows <= 0 || g->width <= 0 || g->width > 64 ||
      g->bits.size() < static_cast<size_t>(g->rows) * static_cast<size_t>(g->width))
    return;
  g->row_masks.assign(static_cast<size_t>(g->rows), 0);
  for (int row = 0; row < g->rows; row++) {
    const uint8_t* bits = g->bits.data() + static_cast<size_t>(row) * g->width;
    for (int col = 0; col < g->width; col++)
      if (bits[col]) g->row_masks[static_cast<size_t>(row)] |= uint64_t{1} << col;
  }
}

}  // namespace

const Glyph& GlyphOf(RealFont* font, BYTE ch) {
  Glyph& g = font->glyphs[ch];
  if (!g.ready) {
    RenderGlyph(font, ch, &g);
    ClipGlyphToCell(font, &g);
  }
  if (!g.masks_ready) MakeRowMasks(&g);
  return g;
}

int TextWidth(RealFont* font, const char* text, int count) {
  int w = 0;
  for (int i = 0; i < count; i++) w += GlyphOf(font, static_cast<BYTE>(text[i])).advance;
  return w;
}

int DrawGlyphs(RealFont* font, bool underline, int x, int y, const char* text, int count, const int16_t* dx,
               COLORREF color, const Box& clip) {
  int baseline = y + font->tm.tmAscent;
  int pen = x;
  Framebuffer& fb = State().screen;
  Box box = Intersect(clip, Box{0, 0, fb.width, fb.height});
  bool wrote = false;
  // Text is drawn in one pixel value (lines are never dithered).
  const uint32_t pixel = ToPixel(color, 0, 0, false);
  for (int i = 0; i < count; i++) {
    const Glyph& g = GlyphOf(font, static_cast<BYTE>(text[i]));
    // The rows and columns of the glyph's bitmap that fall inside the clip.
    int gx = pen + g.left, gy = baseline - g.top;
    int row0 = std::max(0, box.t - gy), row1 = std::min(g.rows, box.b - gy);
    int col0 = std::max(0, box.l - gx), col1 = std::min(g.width, box.r - gx);
    if (g.bits.size() <
        static_cast<size_t>(std::max(g.rows, 0)) * static_cast<size_t>(std::max(g.width, 0))) {
      row1 = 0;
    }
    if (col0 >= col1 || row0 >= row1) {
      // Wholly outside the clip (a line drawn again from a column on
      // passes over its unchanged start).
      pen += dx ? dx[i] : g.advance;
      continue;
    }
    if (!g.row_masks.empty()) {
      // The columns inside the clip, then each set bit of a row in turn.
      uint64_t inside = (col1 - col0 == 64 ? ~uint64_t{0} : ((uint64_t{1} << (col1 - col0)) - 1)) << col0;
      for (int row = row0; row < row1; row++) {
        uint64_t m = g.row_masks[static_cast<size_t>(row)] & inside;
        if (!m) continue;
        uint32_t* out = fb.pixels.data() + static_cast<size_t>(gy + row) * fb.width + gx;
        wrote = true;
        for (; m; m &= m - 1) out[std::countr_zero(m)] = pixel;
      }
      row1 = 0;
    }
    for (int row = row0; row < row1; row++) {
      const uint8_t* bits = g.bits.data() + static_cast<size_t>(row) * g.width;
      uint32_t* out = fb.pixels.data() + static_cast<size_t>(gy + row) * fb.width;
      for (int col = col0; col < col1; col++) {
        if (!bits[col]) continue;
        out[gx + col] = pixel;
        wrote = true;
      }
    }
    pen += dx ? dx[i] : g.advance;
  }
  if (underline && pen > x && font->tm.tmDescent > 0)
    FillBox(Intersect(Box{x, baseline + 1, pen, baseline + 2}, box), color, false);
  if (wrote) Touch();
  return pen - x;
}

}  // namespace gdi

using namespace gdi;

// --- Font objects ---------------------------------------------------------------------------

HFONT SystemFont() {
  GdiState& s = State();
  if (!s.objects.count(kSystemFontHandle)) {
    GdiObject o;
    o.kind = GdiObject::Kind::Font;
    o.permanent = true;
    o.font = RealisePinned(kSystemFont, 700);
    s.objects[kSystemFontHandle] = o;
  }
  return kSystemFontHandle;
}

// Windows 3.0 drew a dialog template's font in bold, like the system font,
// so that every text of a dialog has one weight.
HFONT DialogFont(const char* face, int16_t points) {
  std::string key = "dialog:" + Lower(face) + ":" + std::to_string(points);
  GdiState& s = State();
  auto it = s.shared_fonts.find(key);
  if (it != s.shared_fonts.end() && FindObject(it->second)) return it->second;
  if (FamilyOf(Lower(face)) == Family::System) return SystemFont();
  // Points to pixels at 96 dots per inch, rounded.
  int16_t em = static_cast<int16_t>((std::max<int>(points, 1) * kLogPixels + 36) / 72);
  HFONT h = AddFontObject(FontForRequest(static_cast<int16_t>(-em), 700, false, face), false, true);
  s.shared_fonts[key] = h;
  return h;
}

HFONT gdi::StockVariableFont() {
  GdiState& s = State();
  auto it = s.shared_fonts.find("stock:variable");
  if (it != s.shared_fonts.end() && FindObject(it->second)) return it->second;
  HFONT h = AddFontObject(FontForRequest(-kHelv8Em, 400, false, "Helv"), false, true);
  s.shared_fonts["stock:variable"] = h;
  return h;
}

HFONT gdi::StockFixedFont() {
  GdiState& s = State();
  auto it = s.shared_fonts.find("stock:fixed");
  if (it != s.shared_fonts.end() && FindObject(it->second)) return it->second;
  HFONT h = AddFontObject(FontForRequest(kDefaultFixedCell, 400, false, "Courier"), false, true);
  s.shared_fonts["stock:fixed"] = h;
  return h;
}

HFONT CreateFont(int16_t height, int16_t /*width*/, int16_t /*escapement*/, int16_t /*orientation*/,
                 int16_t weight, BYTE italic, BYTE underline, BYTE /*strikeout*/, BYTE /*charset*/,
                 BYTE /*out_precision*/, BYTE /*clip_precision*/, BYTE /*quality*/, BYTE /*pitch_and_family*/,
                 LPCSTR face) {
  return AddFontObject(FontForRequest(height, weight, italic != 0, face), underline != 0, false);
}

// --- Text ------------------------------------------------------------------------------------

BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* tm) {
  DeviceContext* dc = FindDC(hdc);
  if (!dc || !tm) return FALSE;
  bool underline = false;
  RealFont* f = FontOf(*dc, &underline);
  if (!f) return FALSE;
  *tm = f->tm;
  tm->tmUnderlined = underline ? 1 : 0;
  return TRUE;
}

DWORD GetTextExtent(HDC hdc, LPCSTR text, int16_t count) {
  DeviceContext* dc = FindDC(hdc);
  if (!dc) return 0;
  RealFont* f = FontOf(*dc, nullptr);
  if (!f) return 0;
  int n = text ? std::max<int>(0, count) : 0;
  return static_cast<DWORD>(
      MAKELONG(static_cast<WORD>(TextWidth(f, text, n)), static_cast<WORD>(f->tm.tmHeight)));
}

BOOL ExtTextOut(HDC hdc, int16_t x, int16_t y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                const int16_t* dx) {
  DeviceContext* dc = FindDC(hdc);
  if (!dc) return FALSE;
  bool underline = false;
  RealFont* f = FontOf(*dc, &underline);
  if (!f) return FALSE;
  int n = text ? static_cast<int>(count) : 0;
  Box clip = ClipOf(*dc);
  Box filled;  // what the opaque rectangle filled with the background
  if (rect) {
    Box r = ToScreen(*dc, rect->left, rect->top, rect->right, rect->bottom);
    if (options & ETO_OPAQUE) {
      filled = Intersect(r, clip);
      FillBox(filled, dc->bk_color, true);
    }
    if (options & ETO_CLIPPED) clip = Intersect(clip, r);
  }
  if (n == 0) return TRUE;
  int sx = x + dc->origin_x, sy = y + dc->origin_y;
  int width = 0;
  for (int i = 0; i < n; i++) width += dx ? dx[i] : GlyphOf(f, static_cast<BYTE>(text[i])).advance;
  if (dc->bk_mode == OPAQUE) {
    // The text's own background, unless the rectangle has just filled it
    // with the same colour.
    Box back = Intersect(Box{sx, sy, sx + width, sy + f->tm.tmHeight}, clip);
    bool covered = !filled.Empty() && back.l >= filled.l && back.t >= filled.t && back.r <= filled.r &&
                   back.b <= filled.b;
    if (!back.Empty() && !covered) FillBox(back, dc->bk_color, true);
  }
  DrawGlyphs(f, underline, sx, sy, text, n, dx, dc->text_color, clip);
  return TRUE;
}

BOOL TextOut(HDC hdc, int16_t x, int16_t y, LPCSTR text, int16_t count) {
  return ExtTextOut(hdc, x, y, 0, nullptr, text, static_cast<UINT>(std::max<int16_t>(0, count)), nullptr);
}

namespace {

// One line of DrawText: its characters and which of them are underlined
// (the '&' prefix).
struct TextLine {
  std::string chars;
  std::vector<uint8_t> under;
};

// Advance of each character of a line, with tabs expanded when asked.
std::vector<int> Advances(RealFont* f, const TextLine& line, bool expand_tabs) {
  std::vector<int> adv(line.chars.size());
  int x = 0;
  int tab = kTabColumns * f->tm.tmAveCharWidth;
  for (size_t i = 0; i < line.chars.size(); i++) {
    if (expand_tabs && line.chars[i] == '\t' && tab > 0)
      adv[i] = (x / tab + 1) * tab - x;
    else
      adv[i] = GlyphOf(f, static_cast<BYTE>(line.chars[i])).advance;
    x += adv[i];
  }
  return adv;
}

int LineWidth(RealFont* f, const TextLine& line, bool expand_tabs) {
  int w = 0;
  for (int a : Advances(f, line, expand_tabs)) w += a;
  return w;
}

// Splits the text into lines at line feeds, takes the '&' prefixes out.
std::vector<TextLine> SplitLines(const char* text, int count, UINT format) {
  std::vector<TextLine> lines(1);
  bool prefix = !(format & DT_NOPREFIX);
  for (int i = 0; i < count; i++) {
    char c = text[i];
    if (c == '\r') continue;
    if (c == '\n') {
      if (!(format & DT_SINGLELINE)) lines.emplace_back();
      continue;
    }
    bool under = false;
    if (prefix && c == '&') {
      if (i + 1 >= count) break;
      c = text[++i];
      under = c != '&';
      if (c == '\n' || c == '\r') {
        i--;
        continue;
      }
    }
    lines.back().chars.push_back(c);
    lines.back().under.push_back(under ? 1 : 0);
  }
  return lines;
}

// Breaks lines at spaces so that each fits the width where it can.
std::vector<TextLine> WrapLines(RealFont* f, const std::vector<TextLine>& in, int width, bool expand_tabs) {
  std::vector<TextLine> out;
  for (const TextLine& line : in) {
    size_t start = 0;
    size_t n = line.chars.size();
    if (n == 0) {
      out.push_back(line);
      continue;
    }
    while (start < n) {
      // Take words while they fit; always at least one word.
      size_t end = start, best = start;
      while (end < n) {
        size_t word_end = end;
        while (word_end < n && line.chars[word_end] == ' ') word_end++;
        while (word_end < n && line.chars[word_end] != ' ') word_end++;
        TextLine probe;
        probe.chars = line.chars.substr(start, word_end - start);
        probe.under.assign(line.under.begin() + static_cast<ptrdiff_t>(start),
                           line.under.begin() + static_cast<ptrdiff_t>(word_end));
        if (best > start && LineWidth(f, probe, expand_tabs) > width) break;
        best = word_end;
        end = word_end;
      }
      TextLine piece;
      piece.chars = line.chars.substr(start, best - start);
      piece.under.assign(line.under.begin() + static_cast<ptrdiff_t>(start),
                         line.under.begin() + static_cast<ptrdiff_t>(best));
      while (!piece.chars.empty() && piece.chars.back() == ' ') {
        piece.chars.pop_back();
        piece.under.pop_back();
      }
      out.push_back(std::move(piece));
      start = best;
      while (start < n && line.chars[start] == ' ') start++;
    }
  }
  return out;
}

}  // namespace

int16_t DrawText(HDC hdc, LPCSTR text, int16_t count, RECT* rect, UINT format) {
  DeviceContext* dc = FindDC(hdc);
  if (!dc || !rect) return 0;
  bool font_underline = false;
  RealFont* f = FontOf(*dc, &font_underline);
  if (!f) return 0;
  int n = !text ? 0 : count < 0 ? static_cast<int>(std::strlen(text)) : count;
  bool tabs = format & DT_EXPANDTABS;
  std::vector<TextLine> lines = SplitLines(text, n, format);
  if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE))
    lines = WrapLines(f, lines, rect->right - rect->left, tabs);
  int line_height = f->tm.tmHeight + f->tm.tmExternalLeading;
  int total = line_height * static_cast<int>(lines.size());
  int widest = 0;
  for (const TextLine& l : lines) widest = std::max(widest, LineWidth(f, l, tabs));

  if (format & DT_CALCRECT) {
    rect->right = static_cast<int16_t>(rect->left + widest);
    rect->bottom = static_cast<int16_t>(rect->top + total);
    return static_cast<int16_t>(total);
  }

  int y = rect->top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER)
      y = rect->top + (rect->bottom - rect->top - line_height) / 2;
    else if (format & DT_BOTTOM)
      y = rect->bottom - line_height;
  }
  Box clip = ClipOf(*dc);
  if (!(format & DT_NOCLIP))
    clip = Intersect(clip, ToScreen(*dc, rect->left, rect->top, rect->right, rect->bottom));
  for (const TextLine& line : lines) {
    std::vector<int> adv = Advances(f, line, tabs);
    int w = 0;
    for (int a : adv) w += a;
    int x = rect->left;
    if (format & DT_CENTER)
      x = rect->left + (rect->right - rect->left - w) / 2;
    else if (format & DT_RIGHT)
      x = rect->right - w;
    int sx = x + dc->origin_x, sy = y + dc->origin_y;
    if (dc->bk_mode == OPAQUE && w > 0)
      FillBox(Intersect(Box{sx, sy, sx + w, sy + f->tm.tmHeight}, clip), dc->bk_color, true);
    std::vector<int16_t> dx(adv.begin(), adv.end());
    std::string drawn = line.chars;
    if (tabs) std::replace(drawn.begin(), drawn.end(), '\t', ' ');
    DrawGlyphs(f, font_underline, sx, sy, drawn.data(), static_cast<int>(line.chars.size()), dx.data(),
               dc->text_color, clip);
    int pen = sx;
    for (size_t i = 0; i < line.chars.size(); i++) {
      if (line.under[i]) {
        int base = sy + f->tm.tmAscent;
        FillBox(Intersect(Box{pen, base + 1, pen + adv[i], base + 2}, clip), dc->text_color, false);
      }
      pen += adv[i];
    }
    y += line_height;
  }
  return static_cast<int16_t>(total);
}
