// The Windows 3.0 look: frames, caption bars, buttons, boxes, edit fields
// and icons, checked pixel by pixel where the look is defined.
#include "gdi_test_util.h"

namespace {

constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kFace = 0xC0C0C0, kShadow = 0x808080,
                   kNavy = 0x000080;
constexpr uint32_t kGreen = 0x00FF00;

using LookTest = GdiTest;

TEST_F(LookTest, FrameThicknessFollowsTheStyle) {
  struct Case {
    DWORD style;
    int thickness;
  };
  for (Case c :
       {Case{WS_POPUP | WS_CAPTION | DS_MODALFRAME, 4}, Case{WS_CAPTION | WS_THICKFRAME, 4},
        Case{WS_POPUP | WS_DLGFRAME, 4}, Case{WS_POPUP | WS_CAPTION, 1}, Case{WS_CHILD | WS_BORDER, 1},
        // 0x80 is a control style in a child (ES_AUTOHSCROLL), not a modal frame
        Case{WS_CHILD | WS_BORDER | 0x80, 1}, Case{WS_POPUP, 0}}) {
    EXPECT_EQ(FrameThickness(c.style), c.thickness) << std::hex << c.style;
  }
}

TEST_F(LookTest, ModalFrameIsTwoLinesAroundACaptionColouredBand) {
  for (bool active : {true, false}) {
    Clear(RGB(0, 255, 0));
    DrawWindowFrame(dc, RECT{10, 10, 110, 60}, WS_POPUP | WS_CAPTION | DS_MODALFRAME, active);
    uint32_t band = active ? kNavy : kWhite;
    EXPECT_EQ(Px(50, 10), kBlack);
    EXPECT_EQ(Px(50, 11), band);
    EXPECT_EQ(Px(50, 12), band);
    EXPECT_EQ(Px(50, 13), kBlack);
    EXPECT_EQ(Px(50, 14), kGreen);  // the client area is not the frame's
    EXPECT_EQ(Px(109, 30), kBlack);
    EXPECT_EQ(Px(107, 30), band);
    EXPECT_EQ(Px(106, 30), kBlack);
  }
}

TEST_F(LookTest, CaptionBarFillsAboveItsBottomLineAndCentresItsText) {
  struct Case {
    bool active;
    uint32_t fill, text;
  };
  for (Case c : {Case{true, kNavy, kWhite}, Case{false, kWhite, kBlack}}) {
    Clear(RGB(0, 255, 0));
    RECT bar{0, 0, 200, kCaptionHeight};
    DrawCaptionBar(dc, bar, "Setup", c.active);
    EXPECT_EQ(Px(2, 0), c.fill);
    EXPECT_EQ(Px(2, kCaptionHeight - 2), c.fill);
    EXPECT_EQ(Px(2, kCaptionHeight - 1), kBlack);
    EXPECT_EQ(Px(2, kCaptionHeight), kGreen);
    RECT ink = Ink(RECT{0, 0, 200, kCaptionHeight - 1}, c.fill);
    ASSERT_LT(ink.left, ink.right);
    int text_pixels = 0;
    for (int y = ink.top; y < ink.bottom; y++)
      for (int x = ink.left; x < ink.right; x++) {
        ASSERT_TRUE(Px(x, y) == c.text || Px(x, y) == c.fill);
        text_pixels += Px(x, y) == c.text;
      }
    EXPECT_GT(text_pixels, 20);
    int16_t w = static_cast<int16_t>(LOWORD(GetTextExtent(dc, "Setup", 5)));
    EXPECT_GE(ink.left, (200 - w) / 2);
    EXPECT_LE(ink.right, (200 - w) / 2 + w);
    EXPECT_NEAR((ink.left + ink.right) / 2, 100, 2);
  }
}

TEST_F(LookTest, PushButtonBorderBevelAndDefaultRing) {
  struct Case {
    bool pressed, is_default;
    uint32_t at_1_1, at_2_2, at_3_3, below_right;  // pixels in from the top-left and at (r-3, b-3)
  };
  const Case cases[] = {
      {false, false, kWhite, kWhite, kFace, kShadow},
      {false, true, kBlack, kWhite, kWhite, kShadow},
      {true, false, kShadow, kFace, kFace, kFace},
  };
  for (const Case& c : cases) {
    Clear(RGB(0, 255, 0));
    RECT r{20, 20, 80, 44};
    DrawPushButton(dc, r, "", c.pressed, c.is_default, false, true, 0);
    EXPECT_EQ(Px(20, 20), kGreen);  // rounded corner
    EXPECT_EQ(Px(79, 43), kGreen);
    EXPECT_EQ(Px(21, 20), kBlack);
    EXPECT_EQ(Px(20, 21), kBlack);
    EXPECT_EQ(Px(50, 43), kBlack);
    EXPECT_EQ(Px(21, 21), c.at_1_1);
    EXPECT_EQ(Px(22, 22), c.at_2_2);
    EXPECT_EQ(Px(23, 23), c.at_3_3);
    EXPECT_EQ(Px(77, 41), c.below_right);
  }
}

TEST_F(LookTest, PushButtonTextFocusAndDisabledGrey) {
  RECT r{20, 20, 100, 46};
  HFONT helv = DialogFont("Helv", 8);
  Clear(RGB(0, 255, 0));
  DrawPushButton(dc, r, "OK", false, false, false, true, helv);
  std::vector<uint32_t> plain = Snapshot();
  RECT inner{24, 24, 96, 42};
  RECT ink = Ink(inner, kFace);
  ASSERT_LT(ink.left, ink.right);
  bool has_text_black = false;
  for (int y = ink.top; y < ink.bottom; y++)
    for (int x = ink.left; x < ink.right; x++) has_text_black |= Px(x, y) == kBlack;
  EXPECT_TRUE(has_text_black);
  EXPECT_NEAR((ink.left + ink.right) / 2, 60, 2);

  // Focus adds only the dotted rectangle's inverted pixels around the text.
  Clear(RGB(0, 255, 0));
  DrawPushButton(dc, r, "OK", false, false, true, true, helv);
  std::vector<uint32_t> focused = Snapshot();
  int changed = 0;
  for (size_t i = 0; i < plain.size(); i++)
    if (plain[i] != focused[i]) {
      changed++;
      EXPECT_EQ(focused[i], plain[i] ^ 0xFFFFFFu);
    }
  EXPECT_GT(changed, 8);

  Clear(RGB(0, 255, 0));
  DrawPushButton(dc, r, "OK", false, false, false, false, helv);
  for (int y = ink.top; y < ink.bottom; y++)
    for (int x = ink.left; x < ink.right; x++) ASSERT_NE(Px(x, y), kBlack);
  EXPECT_EQ(Ink(inner, kFace).left, ink.left);
}

TEST_F(LookTest, CheckBoxAndRadioButtonMarks) {
  struct Case {
    bool radio, checked;
  };
  for (Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
    Clear(RGB(0, 255, 0));
    RECT r{10, 10, 150, 30};  // 20 high: the mark sits 3 or 4 pixels down
    if (c.radio)
      DrawRadioButton(dc, r, "Option", c.checked, false, true, 0);
    else
      DrawCheckBox(dc, r, "Option", c.checked, false, true, 0);
    int size = c.radio ? kRadioButtonSize : kCheckBoxSize;
    int top = 10 + (20 - size) / 2;
    RECT mark = Ink(RECT{10, 10, static_cast<int16_t>(10 + size), 30}, kWhite);
    EXPECT_EQ(mark.left, 10);
    EXPECT_EQ(mark.top, top);
    EXPECT_EQ(mark.right - mark.left, size);
    EXPECT_EQ(mark.bottom - mark.top, size);
    int mid = c.radio ? 5 : 6;
    EXPECT_EQ(Px(10 + mid, top + mid), c.checked ? kBlack : kWhite);
    if (c.radio) {
      EXPECT_EQ(Px(10, top), kWhite);  // the circle's corners are outside it
    } else {
      EXPECT_EQ(Px(10, top), kBlack);
      EXPECT_EQ(Px(11, top + 1), c.checked ? kBlack : kWhite);  // the X runs corner to corner
    }
    RECT label = Ink(RECT{static_cast<int16_t>(10 + size), 10, 150, 30}, kWhite);
    EXPECT_GE(label.left, 10 + size + kCheckTextGap);
  }
}

// A focused label keeps every row of its glyphs, descenders included: the
// dotted rectangle lies around the text's whole height, in a control as
// tall as the dialogs' option rows (16 pixels, the Helv 8 of dialogs).
TEST_F(LookTest, FocusedLabelsKeepEveryGlyphRow) {
  HFONT helv = DialogFont("Helv", 8);
  for (bool radio : {false, true}) {
    for (const char* text : {"Program files [350 Kbyte(s)]", "English", "Deutsch (gy)"}) {
      RECT r{20, 20, 400, 36};
      auto draw = [&](bool focused) {
        Clear(RGB(0, 255, 0));
        if (radio)
          DrawRadioButton(dc, r, text, false, focused, true, helv);
        else
          DrawCheckBox(dc, r, text, false, focused, true, helv);
        return Snapshot();
      };
      std::vector<uint32_t> plain = draw(false), focused = draw(true);
      const Framebuffer& fb = ScreenFramebuffer();
      int label_left = r.left + (radio ? kRadioButtonSize : kCheckBoxSize) + kCheckTextGap;
      int ink_top = 1000, ink_bottom = -1, frame_top = 1000, frame_bottom = -1;
      for (int y = r.top; y < r.bottom; y++)
        for (int x = label_left - 2; x < r.right; x++) {
          size_t i = static_cast<size_t>(y) * fb.width + x;
          if (plain[i] == kBlack) {
            ink_top = std::min(ink_top, y);
            ink_bottom = std::max(ink_bottom, y);
            EXPECT_EQ(focused[i], kBlack) << text << ": glyph pixel " << x << "," << y << " lost";
          } else if (focused[i] != plain[i]) {
            frame_top = std::min(frame_top, y);
            frame_bottom = std::max(frame_bottom, y);
          }
        }
      ASSERT_GE(ink_bottom, 0) << text;
      ASSERT_GE(frame_bottom, 0) << text << ": no focus rectangle";
      EXPECT_LT(frame_top, ink_top) << text;
      EXPECT_GT(frame_bottom, ink_bottom) << text << ": the rectangle runs through the text";
      EXPECT_LT(frame_bottom, r.bottom) << text;
    }
  }
}

TEST_F(LookTest, EditFieldFrameSelectionAndCaret) {
  RECT r{10, 10, 200, 30};
  Clear(RGB(0, 255, 0));
  DrawEditField(dc, r, "ABCDEF", 2, 0, 0, false, true, 0);
  std::vector<uint32_t> unfocused = Snapshot();
  EXPECT_EQ(Px(10, 10), kBlack);
  EXPECT_EQ(Px(199, 29), kBlack);
  EXPECT_EQ(Px(150, 20), kWhite);

  // The caret: one inverted column, the text's height, at the caret position.
  Clear(RGB(0, 255, 0));
  DrawEditField(dc, r, "ABCDEF", 2, 0, 0, true, true, 0);
  std::vector<uint32_t> with_caret = Snapshot();
  int caret_x = 11 + 2 + LOWORD(GetTextExtent(dc, "AB", 2));
  const Framebuffer& fb = ScreenFramebuffer();
  int changed = 0;
  for (size_t i = 0; i < unfocused.size(); i++)
    if (unfocused[i] != with_caret[i]) {
      changed++;
      EXPECT_EQ(static_cast<int>(i % fb.width), caret_x);
    }
  EXPECT_EQ(changed, 16);

  // The selection shows highlight colours while focused.
  Clear(RGB(0, 255, 0));
  DrawEditField(dc, r, "ABCDEF", -1, 1, 3, true, true, 0);
  int sel_x = 13 + LOWORD(GetTextExtent(dc, "A", 1));
  EXPECT_EQ(Px(sel_x, 12), kNavy);
  EXPECT_EQ(Px(sel_x - 1, 12), kWhite);
}

TEST_F(LookTest, IconMaskColoursAndInversion) {
  Clear(RGB(0, 255, 0));
  IconImage icon;
  icon.width = 2;
  icon.height = 2;
  icon.and_mask = {0, 1, 1, 1};
  icon.color = {0xFF0000, 0, 0, 0};
  icon.xor_mask = {0, 0, 1, 0};
  DrawIconImage(dc, 5, 5, icon);
  EXPECT_EQ(Px(5, 5), 0xFF0000u);           // drawn in its colour
  EXPECT_EQ(Px(6, 5), kGreen);              // transparent
  EXPECT_EQ(Px(5, 6), kGreen ^ 0xFFFFFFu);  // inverted
  EXPECT_EQ(Px(6, 6), kGreen);
}

}  // namespace

namespace {

TEST_F(LookTest, CaptionBoxesStandWhereTheStyleAsksForThem) {
  // A caption bar of 200 x 20 at (20, 20): boxes of 19 x 19 at its ends.
  struct Case {
    DWORD style;
    bool sysmenu, maximize, minimize;
  };
  const Case cases[] = {
      {WS_CAPTION, false, false, false},
      {WS_CAPTION | WS_SYSMENU, true, false, false},
      {WS_CAPTION | WS_MAXIMIZEBOX, false, true, false},
      {WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, true, true, true},
  };
  const RECT caption{20, 20, 220, 40};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    Clear(RGB(0, 255, 0));
    DrawCaptionBar(dc, caption, "Groups", true);
    DrawCaptionBoxes(dc, caption, c.style);
    // The system-menu box: grey, with the white bar of a space key in the middle.
    EXPECT_EQ(Px(21, 21) == kFace, c.sysmenu);
    EXPECT_EQ(Px(29, 29) == kWhite, c.sysmenu);
    EXPECT_EQ(Px(39, 25) == kBlack, c.sysmenu) << "the line right of the box";
    // The maximise button, the rightmost: raised, its triangle pointing up.
    EXPECT_EQ(Px(201, 20) == kWhite, c.maximize);
    EXPECT_EQ(Px(218, 38) == kShadow, c.maximize);
    EXPECT_EQ(Px(210, 27) == kBlack, c.maximize) << "the triangle's tip";
    EXPECT_EQ(Px(207, 30) == kBlack, c.maximize) << "the triangle's base";
    // The minimise button left of it, pointing down.
    EXPECT_EQ(Px(190, 30) == kBlack, c.minimize) << "the triangle's tip";
    EXPECT_EQ(Px(187, 27) == kBlack, c.minimize) << "the triangle's base";
    // Between the boxes the caption bar keeps its colour.
    EXPECT_EQ(Px(60, 22), kNavy);
  }
}

}  // namespace
