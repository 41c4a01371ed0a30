// Drawing primitives, objects, device capabilities, the rectangle helpers,
// the system colours and the PNG of the screen.
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "gdi_test_util.h"

namespace {

using DrawTest = GdiTest;

// Drawing calls take window coordinates while Px reads the screen, so the origin (50, 40) is
// added: the fill from (10, 10) to (20, 15) covers screen x 60 to 69 and y 50 to 54.
TEST_F(DrawTest, FillAndFrameCoverLeftTopUpToRightBottomExclusive) {
  Clear(RGB(0, 0, 0));
  HDC win = CreateWindowDC(50, 40, RECT{50, 40, 250, 140});  // a window at (50, 40)
  RECT r{10, 10, 20, 15};
  ASSERT_TRUE(FillRect(win, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))));
  EXPECT_EQ(Px(60, 50), 0xFFFFFFu);
  EXPECT_EQ(Px(69, 54), 0xFFFFFFu);
  EXPECT_EQ(Px(70, 54), 0u);
  EXPECT_EQ(Px(69, 55), 0u);

  // On screen the frame spans x 80 to 89 and y 70 to 75. A black pixel at (81, 71), one step in
  // from the corner, shows the border is one pixel thick.
  RECT f{30, 30, 40, 36};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FrameRect(win, &f, red);
  EXPECT_EQ(Px(80, 70), 0xFF0000u);  // corners
  EXPECT_EQ(Px(89, 75), 0xFF0000u);
  EXPECT_EQ(Px(81, 71), 0u);  // inside untouched
  EXPECT_EQ(Px(90, 75), 0u);

  // The window's clip keeps drawing inside it.
  RECT wide{-100, -100, 1000, 1000};
  // The rectangle overshoots the window on every side, so the bounds of what differs from black
  // must equal the window's own rectangle, 50 to 250 across and down to 140.
  FillRect(win, &wide, red);
  EXPECT_EQ(Ink(RECT{0, 0, 640, 480}, 0).left, 50);
  RECT ink = Ink(RECT{0, 0, 640, 480}, 0);
  EXPECT_EQ(ink.right, 250);
  EXPECT_EQ(ink.bottom, 140);
  DeleteWindowDC(win);
}

TEST_F(DrawTest, LinesStopBeforeTheirEndAndInvertTwiceRestores) {
  Clear(RGB(255, 255, 255));
  MoveTo(dc, 10, 10);
  LineTo(dc, 20, 10);
  EXPECT_EQ(Px(10, 10), 0u);
  EXPECT_EQ(Px(19, 10), 0u);
  EXPECT_EQ(Px(20, 10), 0xFFFFFFu);
  // The current point is still (20, 10), so a visible pen would have marked (20, 15) on the way
  // down to (20, 30).
  SelectObject(dc, GetStockObject(NULL_PEN));
  LineTo(dc, 20, 30);
  EXPECT_EQ(Px(20, 15), 0xFFFFFFu);

  // Comparing whole snapshots also catches stray pixels outside the inverted rectangle, which the
  // single Px checks would miss.
  std::vector<uint32_t> before = Snapshot();
  RECT r{5, 5, 50, 50};
  InvertRect(dc, &r);
  EXPECT_EQ(Px(30, 30), 0u);
  EXPECT_EQ(Px(19, 10), 0xFFFFFFu);
  InvertRect(dc, &r);
  EXPECT_EQ(before, Snapshot());
}

TEST_F(DrawTest, RectangleDrawsPenOutlineAndBrushInterior) {
  Clear(RGB(0, 255, 0));
  SelectObject(dc, GetStockObject(GRAY_BRUSH));
  Rectangle(dc, 10, 10, 20, 20);
  EXPECT_EQ(Px(10, 10), 0u);
  EXPECT_EQ(Px(19, 19), 0u);
  EXPECT_EQ(Px(15, 15), 0x808080u);
  EXPECT_EQ(Px(20, 15), 0x00FF00u);
  // PatBlt paints with the brush still selected from above; the last pixel of a 5 by 5 block at 30
  // is 34.
  EXPECT_TRUE(PatBlt(dc, 30, 30, 5, 5, PATCOPY));
  EXPECT_EQ(Px(34, 34), 0x808080u);
  EXPECT_EQ(SetPixel(dc, 1, 1, RGB(1, 2, 3)), RGB(1, 2, 3));
  // A COLORREF holds red in its low byte, so RGB(1, 2, 3) is 0x030201, while Px returns red in the
  // high byte.
  EXPECT_EQ(Px(1, 1), 0x010203u);
}

TEST_F(DrawTest, BrushesHaveTheirOwnHandlesAndDieWithDeleteObject) {
  HBRUSH a = CreateSolidBrush(RGB(1, 1, 1));
  HBRUSH b = CreateSolidBrush(RGB(1, 1, 1));
  EXPECT_NE(a, 0);
  EXPECT_NE(a, b);
  // The stock brush indices are consecutive, so the loop visits them all; asking twice must give
  // the same handle, unlike CreateSolidBrush.
  for (int16_t i = WHITE_BRUSH; i <= NULL_BRUSH; i++) {
    EXPECT_NE(GetStockObject(i), a);
    EXPECT_EQ(GetStockObject(i), GetStockObject(i));
  }
  for (int16_t i = 0; i < COLOR_COUNT; i++) EXPECT_NE(GetSysColorBrush(i), a);
  RECT r{0, 0, 4, 4};
  EXPECT_TRUE(DeleteObject(a));
  // The deleted handle paints nothing, yet b, created with the same colour, still works: equal
  // brushes are not shared.
  EXPECT_EQ(FillRect(dc, &r, a), 0);
  EXPECT_TRUE(FillRect(dc, &r, b));
  EXPECT_EQ(FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))), 0);

  // A stock object survives DeleteObject; a reset forgets created ones.
  DeleteObject(GetStockObject(BLACK_BRUSH));
  EXPECT_TRUE(FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
  GdiReset();
  // A DC opened after the reset is used, so the check on b does not depend on the fixture's dc
  // outliving it.
  HDC fresh = CreateWindowDC(0, 0, RECT{0, 0, 640, 480});
  EXPECT_EQ(FillRect(fresh, &r, b), 0);
}

TEST_F(DrawTest, SysColorBrushesPaintTheSchemeColours) {
  struct Case {
    int16_t index;
    COLORREF color;
  };
  for (Case c : {Case{COLOR_WINDOW, RGB(255, 255, 255)}, Case{COLOR_WINDOWTEXT, RGB(0, 0, 0)},
                 Case{COLOR_BTNFACE, RGB(192, 192, 192)}, Case{COLOR_BTNSHADOW, RGB(128, 128, 128)},
                 Case{COLOR_ACTIVECAPTION, RGB(0, 0, 128)}, Case{COLOR_CAPTIONTEXT, RGB(255, 255, 255)},
                 Case{COLOR_INACTIVECAPTION, RGB(255, 255, 255)}, Case{COLOR_WINDOWFRAME, RGB(0, 0, 0)},
                 Case{COLOR_HIGHLIGHT, RGB(0, 0, 128)}, Case{COLOR_HIGHLIGHTTEXT, RGB(255, 255, 255)},
                 Case{COLOR_GRAYTEXT, RGB(128, 128, 128)}}) {
    EXPECT_EQ(GetSysColor(c.index), c.color) << c.index;
    RECT r{0, 0, 2, 2};
    FillRect(dc, &r, GetSysColorBrush(c.index));
    // Pix turns the COLORREF into Px's byte order; navy, for example, is 0x800000 as a COLORREF
    // but 0x000080 as a pixel.
    EXPECT_EQ(Px(1, 1), Pix(c.color)) << c.index;
  }
  // COLOR_COUNT is one past the last valid index and yields a null brush.
  EXPECT_EQ(GetSysColorBrush(COLOR_COUNT), 0);
}

TEST_F(DrawTest, DeviceCapsOfColourAndMonochromeScreens) {
  struct Case {
    int width, height;
    bool mono;
    int16_t colors, planes;
  };
  // The fixture's dc is kept across each InitScreen and must report the new screen. Colours follow
  // from planes: 4 planes give 16, 1 gives 2.
  for (Case c : {Case{640, 480, false, 16, 4}, Case{640, 480, true, 2, 1}, Case{800, 600, false, 16, 4}}) {
    InitScreen(c.width, c.height, c.mono);
    EXPECT_EQ(GetDeviceCaps(dc, NUMCOLORS), c.colors);
    EXPECT_EQ(GetDeviceCaps(dc, PLANES), c.planes);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), c.width);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), c.height);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    EXPECT_EQ(ScreenIsMonochrome(), c.mono);
  }
  EXPECT_EQ(GetDeviceCaps(0, NUMCOLORS), 0);
}

TEST_F(DrawTest, MonochromeScreenShowsOnlyBlackAndWhite) {
  InitScreen(640, 480, true);
  RECT r{0, 0, 64, 64};
  // Any mix of black and white pixels is accepted for these colours; only a third value fails, and
  // ASSERT stops at the first one.
  for (COLORREF c :
       {RGB(0, 0, 255), RGB(0, 0, 128), RGB(192, 192, 192), RGB(128, 128, 128), RGB(255, 255, 0)}) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
    for (int y = 0; y < 64; y++)
      for (int x = 0; x < 64; x++) ASSERT_TRUE(Px(x, y) == 0 || Px(x, y) == 0xFFFFFFu) << c;
  }
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(dc, &r, blue);
  EXPECT_EQ(Px(10, 10), 0u);  // the installer's blue background is black
}

TEST_F(DrawTest, RectangleHelpers) {
  RECT r{10, 20, 30, 40};
  InflateRect(&r, -1, -1);
  RECT shrunk{11, 21, 29, 39};
  EXPECT_TRUE(EqualRect(&r, &shrunk));
  // From {11, 21, 29, 39}, adding 5 to x and -5 to y gives {16, 16, 34, 34}.
  OffsetRect(&r, 5, -5);
  RECT want{16, 16, 34, 34};
  EXPECT_TRUE(EqualRect(&r, &want));

  struct Case {
    RECT a, b;
    BOOL meets;
    RECT inter, uni;
  };
  const Case cases[] = {
      {{0, 0, 10, 10}, {5, 5, 15, 15}, TRUE, {5, 5, 10, 10}, {0, 0, 15, 15}},
      {{0, 0, 10, 10}, {10, 0, 20, 10}, FALSE, {0, 0, 0, 0}, {0, 0, 20, 10}},  // touching edges do not meet
      {{0, 0, 10, 10}, {0, 0, 0, 0}, FALSE, {0, 0, 0, 0}, {0, 0, 10, 10}},  // an empty one leaves the other
  };
  for (const Case& c : cases) {
    // Left uninitialised on purpose of the check: IntersectRect has to write an all-zero rectangle
    // even when it returns FALSE.
    RECT out;
    EXPECT_EQ(IntersectRect(&out, &c.a, &c.b), c.meets);
    EXPECT_TRUE(EqualRect(&out, &c.inter));
    UnionRect(&out, &c.a, &c.b);
    EXPECT_TRUE(EqualRect(&out, &c.uni));
  }
  RECT pt{0, 0, 10, 10};
  EXPECT_TRUE(PtInRect(&pt, POINT{0, 0}));
  EXPECT_FALSE(PtInRect(&pt, POINT{10, 5}));
  // Zero width is enough to be empty, though the height is 4.
  RECT flat{5, 5, 5, 9};
  EXPECT_TRUE(IsRectEmpty(&flat));
}

TEST_F(DrawTest, ScreenPngIsWrittenAndReadsBack) {
  InitScreen(64, 32, false);
  HDC small = CreateWindowDC(0, 0, RECT{0, 0, 64, 32});
  RECT left{0, 0, 32, 32};
  HBRUSH b = CreateSolidBrush(RGB(10, 20, 30));
  FillRect(small, &left, b);
  // The process id keeps test runs in parallel processes from overwriting each other's file.
  std::string path = testing::TempDir() + "gdi_screen_" + std::to_string(getpid()) + ".png";
  ASSERT_TRUE(SaveScreenPng(path));

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  image.format = PNG_FORMAT_RGB;
  // PNG_IMAGE_SIZE depends on the format, so the format must be set first; here it is 64 * 32 * 3
  // = 6144 bytes.
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  EXPECT_EQ(image.width, 64u);
  EXPECT_EQ(image.height, 32u);
  EXPECT_EQ(rgb[0], 10);
  EXPECT_EQ(rgb[1], 20);
  EXPECT_EQ(rgb[2], 30);
  // The right half was never painted, so its expected value comes from the screen itself. Rows are
  // packed three bytes a pixel, putting pixel 40's red at byte 120.
  uint32_t right = Px(40, 0);
  EXPECT_EQ(rgb[40 * 3], static_cast<uint8_t>(right >> 16));
  std::remove(path.c_str());
  EXPECT_FALSE(SaveScreenPng("/nonexistent-dir/x.png"));
}

TEST_F(DrawTest, GenerationMovesWithEveryChange) {
  uint32_t g0 = ScreenFramebuffer().generation;
  RECT r{0, 0, 1, 1};
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  uint32_t g1 = ScreenFramebuffer().generation;
  // Only inequality is required, so the counter's step is left open.
  EXPECT_NE(g0, g1);
  RECT off{-10, -10, -5, -5};  // outside the screen: nothing changes
  FillRect(dc, &off, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(ScreenFramebuffer().generation, g1);
}

}  // namespace
