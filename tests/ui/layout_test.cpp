// The layout rules of the script-driven dialogs, at VGA units.
#include "ui/layout.h"

#include <gtest/gtest.h>

namespace {

// System font 8 x 16, tmAveCharWidth 7, 640 x 480, caption 20, border 1.
constexpr LayoutUnits kVga = {8, 16, 7, 640, 480, 20, 1};

struct Box {
  int x, y, cx, cy;
  bool operator==(const Box&) const = default;
};
Box Of(const LayoutBox& b) { return {b.x, b.y, b.cx, b.cy}; }
void PrintTo(const Box& b, std::ostream* os) { *os << b.x << "," << b.y << "," << b.cx << "," << b.cy; }

TEST(Layout, MessageWindowAtTheBottom) {
  EXPECT_EQ(Of(MessageWindowBox(kVga, 0)), (Box{16, 444, 608, 30}));
  EXPECT_EQ(Of(MessageWindowBox(kVga, 3)), (Box{16, 396, 608, 78}));
  EXPECT_EQ(Of(MessageWindowBox(kVga, 10)), (Box{16, 284, 608, 190}));
  EXPECT_EQ(Of(MessageLineBox(kVga, 2)), (Box{8, 32, 640, 16}));
}

TEST(Layout, DialogRows) {
  struct Case {
    UINT template_number;
    int16_t rows;
    int16_t longest;
    int m;
    Box button1;
    Box button2;  // all 0 for a single button
    int width, height;
  };
  const Case cases[] = {
      {450, 2, 20, 24, {56, 48, 80, 24}, {}, 192, 110},
      {450, 0, 0, 4, {-24, 16, 80, 24}, {}, 32, 78},  // no text, no caption: 4 characters wide
      {470, 1, 10, 29, {16, 32, 80, 24}, {120, 32, 80, 24}, 232, 92},
      {445, 3, 60, 64, {112, 96, 80, 24}, {304, 96, 80, 24}, 512, 156},
      {455, 2, 0, 29, {14, 120, 70, 24}, {105, 120, 70, 24}, 203, 180},
      {480, 3, 30, 34, {84, 100, 70, 24}, {}, 238, 160},
  };
  for (const Case& c : cases) {
    const DialogLayoutRule* rule = FindDialogLayoutRule(c.template_number);
    ASSERT_NE(rule, nullptr) << c.template_number;
    DialogLayout layout = ComputeDialogLayout(*rule, kVga, c.rows, c.longest);
    EXPECT_EQ(layout.m, c.m) << c.template_number;
    EXPECT_EQ(Of(layout.button1), c.button1) << c.template_number;
    if (rule->buttons == DialogButtons::Pair) {
      EXPECT_EQ(Of(layout.button2), c.button2) << c.template_number;
    }
    EXPECT_EQ(layout.width, c.width) << c.template_number;
    EXPECT_EQ(layout.height, c.height) << c.template_number;
  }
  EXPECT_EQ(FindDialogLayoutRule(440), nullptr) << "the message window is placed directly";
}

TEST(Layout, ControlRows) {
  EXPECT_EQ(Of(TextLineBox(kVga, 2, 5)), (Box{8, 32, 56, 16}));
  EXPECT_EQ(Of(EntryFieldBox(kVga, 2)), (Box{32, 48, 320, 24}));
  EXPECT_EQ(Of(ChoiceRowBox(*FindDialogLayoutRule(455), kVga, 0)), (Box{16, 60, 480, 16}));
  EXPECT_EQ(Of(ChoiceRowBox(*FindDialogLayoutRule(480), kVga, 2)), (Box{16, 60, 480, 16}));
  EXPECT_EQ(TruncToInt16(-2.5), -2);
}

}  // namespace
