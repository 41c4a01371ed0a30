// Fonts and text: the metrics dialogs are laid out with, extents that match
// what is drawn, ExtTextOut's opaque and clipped forms, the split text of a
// progress bar, and DrawText.
#include <string>

#include "gdi_test_util.h"

namespace {

struct FontCase {
  const char* name;
  HFONT (*font)();
  int16_t height;
  int16_t average;
  int16_t weight;  // dialog fonts are bold, as Windows 3.0 drew them
};

const FontCase kFonts[] = {
    {"system", [] { return SystemFont(); }, 16, 7, 700},
    {"helv8", [] { return DialogFont("Helv", 8); }, 13, 6, 700},
    {"helv4_maps_to_helv8", [] { return DialogFont("Helv", 4); }, 13, 6, 700},
    {"createfont_helv_11px", [] { return CreateFont(-11, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Helv"); }, 13,
     6, 400},
    {"createfont_bold_helv_11px",
     [] { return CreateFont(-11, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, "Helv"); }, 13, 6, 700},
    {"ansi_var_font", [] { return static_cast<HFONT>(GetStockObject(ANSI_VAR_FONT)); }, 13, 6, 400},
};

void PrintTo(const FontCase& c, std::ostream* os) { *os << c.name; }

class FontTest : public GdiTest, public ::testing::WithParamInterface<FontCase> {};

TEST_P(FontTest, MetricsAreThoseTheDialogsNeed) {
  SelectObject(dc, GetParam().font());
  TEXTMETRIC tm;
  ASSERT_TRUE(GetTextMetrics(dc, &tm));
  EXPECT_EQ(tm.tmHeight, GetParam().height);
  EXPECT_EQ(tm.tmAveCharWidth, GetParam().average);
  EXPECT_EQ(tm.tmWeight, GetParam().weight);
  EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
  EXPECT_EQ(HIWORD(GetTextExtent(dc, "x", 1)), GetParam().height);
}

TEST_P(FontTest, AverageWidthIsTheDrawnLowerCaseAverage) {
  SelectObject(dc, GetParam().font());
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  const char* lower = "abcdefghijklmnopqrstuvwxyz";
  int total = LOWORD(GetTextExtent(dc, lower, 26));
  EXPECT_EQ((total + 13) / 26, tm.tmAveCharWidth);
}

TEST_P(FontTest, EveryGlyphStaysInsideItsCell) {
  SelectObject(dc, GetParam().font());
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  SetBkMode(dc, TRANSPARENT);
  for (int c = 0x21; c <= 0xFF; c++) {
    Clear(RGB(255, 255, 255), RECT{60, 60, 160, 160});
    char ch = static_cast<char>(c);
    TextOut(dc, 100, 100, &ch, 1);
    RECT ink = Ink(RECT{60, 60, 160, 160}, 0xFFFFFF);
    if (ink.left >= ink.right) continue;
    EXPECT_GE(ink.top, 100) << "char " << c;
    EXPECT_LE(ink.bottom, 100 + tm.tmHeight) << "char " << c;
  }
}

TEST_P(FontTest, ExtentIsTheAdvanceThatIsDrawn) {
  // Text followed by a bar drawn in one call puts the bar exactly where a
  // bar drawn on its own at x + extent lands.
  SelectObject(dc, GetParam().font());
  SetBkMode(dc, TRANSPARENT);
  for (std::string s : {"Install", "W", "iiii", "C:\\APP\\B.TXT", " 37%", "\xC4pfel \x80 \x93ok\x94"}) {
    Clear(RGB(255, 255, 255));
    std::string with_bar = s + "|";
    TextOut(dc, 10, 10, with_bar.c_str(), static_cast<int16_t>(with_bar.size()));
    std::vector<uint32_t> together = Snapshot();
    Clear(RGB(255, 255, 255));
    int16_t cx = static_cast<int16_t>(LOWORD(GetTextExtent(dc, s.c_str(), static_cast<int16_t>(s.size()))));
    TextOut(dc, 10, 10, s.c_str(), static_cast<int16_t>(s.size()));
    TextOut(dc, static_cast<int16_t>(10 + cx), 10, "|", 1);
    EXPECT_EQ(together, Snapshot()) << s;
    RECT ink = Ink(RECT{0, 0, 400, 40}, 0xFFFFFF);
    EXPECT_LE(ink.right, 10 + cx + LOWORD(GetTextExtent(dc, "|", 1))) << s;
  }
}

INSTANTIATE_TEST_SUITE_P(Fonts, FontTest, ::testing::ValuesIn(kFonts),
                         [](const auto& info) { return std::string(info.param.name); });

using TextTest = GdiTest;

// A dialog's template font is drawn bold, like the system font of its
// static texts: its strokes are heavier than the regular face's.
TEST_F(TextTest, DialogFontIsDrawnInBold) {
  auto ink_of = [&](HFONT font) {
    Clear(RGB(255, 255, 255));
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    TextOut(dc, 10, 10, "Continue Cancel", 15);
    int ink = 0;
    for (uint32_t p : Snapshot()) ink += p == 0;
    return ink;
  };
  int regular = ink_of(static_cast<HFONT>(GetStockObject(ANSI_VAR_FONT)));
  int dialog = ink_of(DialogFont("Helv", 8));
  ASSERT_GT(regular, 0);
  EXPECT_GT(dialog * 10, regular * 13) << "dialog " << dialog << ", regular " << regular;
}

TEST_F(TextTest, SmallHelvRequestsDrawLikeHelv8) {
  SelectObject(dc, DialogFont("Helv", 8));
  TextOut(dc, 0, 0, "Quit", 4);
  std::vector<uint32_t> eight = Snapshot();
  Clear(GetSysColor(COLOR_BACKGROUND));
  SelectObject(dc, DialogFont("Helv", 4));
  TextOut(dc, 0, 0, "Quit", 4);
  EXPECT_EQ(eight, Snapshot());
}

TEST_F(TextTest, OpaqueFillsTheRectangleAndClippedKeepsTextInside) {
  struct Case {
    UINT options;
    bool filled;       // the rectangle takes the background colour
    bool ink_outside;  // text pixels beyond the rectangle
  };
  for (Case c : {Case{ETO_OPAQUE, true, true}, Case{ETO_CLIPPED, false, false},
                 Case{ETO_OPAQUE | ETO_CLIPPED, true, false}}) {
    Clear(RGB(0, 255, 0));
    SetBkMode(dc, TRANSPARENT);
    SetBkColor(dc, RGB(255, 0, 0));
    SetTextColor(dc, RGB(0, 0, 0));
    RECT r{20, 20, 60, 40};
    ExtTextOut(dc, 22, 22, c.options, &r, "WWWWWWWWWW", 10, nullptr);
    EXPECT_EQ(Px(58, 38) == 0xFF0000, c.filled) << c.options;
    EXPECT_EQ(Px(21, 21) == 0xFF0000, c.filled) << c.options;
    EXPECT_EQ(Px(60, 38), 0x00FF00u) << c.options;  // right edge exclusive
    RECT beyond = Ink(RECT{60, 0, 200, 60}, 0x00FF00);
    EXPECT_EQ(beyond.left < beyond.right, c.ink_outside) << c.options;
  }
}

TEST_F(TextTest, TextOutHonoursTheBackgroundMode) {
  for (int16_t mode : {OPAQUE, TRANSPARENT}) {
    Clear(RGB(0, 255, 0));
    SetBkMode(dc, mode);
    SetBkColor(dc, RGB(255, 255, 0));
    TextOut(dc, 30, 30, "ab", 2);
    DWORD ext = GetTextExtent(dc, "ab", 2);
    // The cell's last pixel row and column are background, never ink.
    uint32_t corner = Px(30 + LOWORD(ext) - 1, 30 + HIWORD(ext) - 1);
    EXPECT_EQ(corner, mode == OPAQUE ? 0xFFFF00u : 0x00FF00u);
    EXPECT_EQ(Px(30 + LOWORD(ext), 30), 0x00FF00u);
  }
}

// The progress bar's percentage: the same text drawn twice at one origin,
// clipped to the filled and the empty part, with swapped colours.
TEST_F(TextTest, SplitTextChangesColourExactlyAtTheFillEdge) {
  constexpr COLORREF kFill = RGB(0, 0, 255), kBack = RGB(255, 255, 255);
  struct Case {
    int edge;
    const char* text;
  };
  for (Case c : {Case{68, " 37%"}, Case{90, " 50%"}, Case{1, "  0%"}, Case{180, "100%"}}) {
    HDC bar = CreateWindowDC(100, 200, RECT{100, 200, 280, 216});
    constexpr int16_t R = 179, B = 15;
    DWORD ext = GetTextExtent(bar, c.text, 4);
    int16_t tx = static_cast<int16_t>((R - LOWORD(ext)) / 2),
            ty = static_cast<int16_t>((B - HIWORD(ext)) / 2);
    auto draw = [&](RECT r, COLORREF bk, COLORREF fg) {
      SetBkColor(bar, bk);
      SetTextColor(bar, fg);
      ExtTextOut(bar, tx, ty, ETO_OPAQUE | ETO_CLIPPED, &r, c.text, 4, nullptr);
    };
    RECT inner{1, 1, R, B};
    draw(inner, kFill, kBack);
    std::vector<uint32_t> all_filled = Snapshot();
    draw(inner, kBack, kFill);
    std::vector<uint32_t> all_empty = Snapshot();
    draw(RECT{1, 1, static_cast<int16_t>(c.edge), B}, kFill, kBack);
    draw(RECT{static_cast<int16_t>(c.edge), 1, R, B}, kBack, kFill);
    const Framebuffer& fb = ScreenFramebuffer();
    int mismatches = 0;
    for (int y = 201; y < 200 + B; y++)
      for (int x = 101; x < 100 + R; x++) {
        size_t i = static_cast<size_t>(y) * fb.width + x;
        uint32_t want = x - 100 < c.edge ? all_filled[i] : all_empty[i];
        mismatches += fb.pixels[i] != want;
      }
    EXPECT_EQ(mismatches, 0) << c.text;
    DeleteWindowDC(bar);
  }
}

TEST_F(TextTest, DrawTextPrefixUnderlinesTheMarkedCharacter) {
  RECT r{10, 10, 200, 40};
  SetBkMode(dc, TRANSPARENT);
  Clear(RGB(255, 255, 255));
  DrawText(dc, "&Yes", -1, &r, DT_LEFT);
  std::vector<uint32_t> prefixed = Snapshot();
  Clear(RGB(255, 255, 255));
  DrawText(dc, "Yes", -1, &r, DT_LEFT);
  std::vector<uint32_t> plain = Snapshot();
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  int16_t y_width = static_cast<int16_t>(LOWORD(GetTextExtent(dc, "Y", 1)));
  int underline_row = 10 + tm.tmAscent + 1;
  const Framebuffer& fb = ScreenFramebuffer();
  for (size_t i = 0; i < plain.size(); i++) {
    if (plain[i] == prefixed[i]) continue;
    int x = static_cast<int>(i % fb.width), y = static_cast<int>(i / fb.width);
    EXPECT_EQ(y, underline_row);
    EXPECT_GE(x, 10);
    EXPECT_LT(x, 10 + y_width);
  }
  EXPECT_EQ(prefixed[static_cast<size_t>(underline_row) * fb.width + 11], 0u);

  // "&&" is a literal ampersand; DT_NOPREFIX shows the '&' itself.
  Clear(RGB(255, 255, 255));
  DrawText(dc, "A&&B", -1, &r, DT_LEFT);
  std::vector<uint32_t> doubled = Snapshot();
  Clear(RGB(255, 255, 255));
  DrawText(dc, "A&B", -1, &r, DT_LEFT | DT_NOPREFIX);
  EXPECT_EQ(doubled, Snapshot());
}

TEST_F(TextTest, DrawTextPlacesAndMeasuresLines) {
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  int16_t w = static_cast<int16_t>(LOWORD(GetTextExtent(dc, "OK", 2)));
  struct Case {
    UINT format;
    int16_t expect_left;
    int16_t expect_top;
  };
  const RECT box{100, 100, 200, 140};
  for (Case c : {Case{DT_LEFT | DT_SINGLELINE, 100, 100},
                 Case{DT_CENTER | DT_SINGLELINE, static_cast<int16_t>(100 + (100 - w) / 2), 100},
                 Case{DT_RIGHT | DT_SINGLELINE, static_cast<int16_t>(200 - w), 100},
                 Case{DT_CENTER | DT_VCENTER | DT_SINGLELINE, static_cast<int16_t>(100 + (100 - w) / 2),
                      static_cast<int16_t>(100 + (40 - tm.tmHeight) / 2)}}) {
    Clear(RGB(255, 255, 255));
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, RGB(255, 0, 0));
    RECT r = box;
    DrawText(dc, "OK", 2, &r, c.format);
    // The opaque cell shows where the line went.
    RECT ink = Ink(RECT{90, 90, 210, 150}, 0xFFFFFF);
    EXPECT_EQ(ink.left, c.expect_left) << c.format;
    EXPECT_EQ(ink.top, c.expect_top) << c.format;
    EXPECT_EQ(ink.right - ink.left, w) << c.format;
  }

  // Word breaks and line feeds: DT_CALCRECT reports the lines' box.
  RECT r{0, 0, 120, 0};
  int16_t h =
      DrawText(dc, "one two three four five six seven eight\nnine", -1, &r, DT_WORDBREAK | DT_CALCRECT);
  EXPECT_EQ(h % tm.tmHeight, 0);
  EXPECT_GE(h / tm.tmHeight, 4);
  EXPECT_EQ(r.bottom, h);
  EXPECT_LE(r.right, 120);
  RECT one{0, 0, 0, 0};
  EXPECT_EQ(DrawText(dc, "Cancel", -1, &one, DT_CALCRECT | DT_SINGLELINE), tm.tmHeight);
  EXPECT_EQ(one.right, LOWORD(GetTextExtent(dc, "Cancel", 6)));
}

}  // namespace
