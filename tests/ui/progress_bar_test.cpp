// The "PRO" bar: its fill arithmetic, its window words and its drawing,
// checked in the pixels of real windows on the headless machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/machine.h"
#include "platform/user/user.h"
#include "programs/progman/progman.h"
#include "ui/display.h"
#include "ui/progress_window.h"

namespace {

TEST(ProgressBar, FillEdgeAndPercent) {
  struct Case {
    WORD range;
    WORD position;
    int16_t right;
    int16_t edge;
    uint32_t percent;
  };
  const Case cases[] = {
      {8, 3, 179, 68, 37},
      {8, 8, 179, 180, 100},
      {8, 9, 179, 180, 100},  // past the range
      {0, 0, 179, 1, 0},
      {0, 1, 179, 180, 100},
      {100, 0, 179, 1, 0},
      {3, 1, 179, 60, 33},
      {65535, 65534, 300, 300, 99},  // products past 16 bits
      {65535, 65535, 300, 301, 100},
  };
  for (const Case& c : cases) {
    ProgressFill f = ComputeProgressFill(c.range, c.position, c.right);
    EXPECT_EQ(f.edge, c.edge) << c.position << "/" << c.range;
    EXPECT_EQ(f.percent, c.percent) << c.position << "/" << c.range;
  }
}

constexpr int kBarX = 100, kBarY = 100, kRefX = 100, kRefY = 200;
constexpr int kBarW = 180, kBarH = 24;  // inner right edge R = 179
constexpr uint32_t kBlack = 0x000000, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// A reference: the expected text alone, drawn in the fill colour on white
// where the bar centres it, clipped to the bar's inner rectangle.
const char* g_reference_text = "";
LRESULT ReferenceProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_PAINT) return DefWindowProc(window, message, wparam, lparam);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT inner = {1, 1, kBarW - 1, kBarH - 1};
  DWORD extent = GetTextExtent(dc, g_reference_text, 4);
  SetBkColor(dc, RGB(255, 255, 255));
  SetTextColor(dc, RGB(0, 0, 0));
  ExtTextOut(dc, static_cast<int16_t>((inner.right - LOWORD(extent)) / 2),
             static_cast<int16_t>((inner.bottom - HIWORD(extent)) / 2), ETO_OPAQUE | ETO_CLIPPED, &inner,
             g_reference_text, 4, nullptr);
  EndPaint(window, &ps);
  return 0;
}

struct Drawn {
  std::vector<uint32_t> bar, reference;  // kBarW x kBarH pixels each
  COLORREF fill_color = 0;
  uint32_t Bar(int x, int y) const { return bar[static_cast<size_t>(y * kBarW + x)]; }
  uint32_t Ref(int x, int y) const { return reference[static_cast<size_t>(y * kBarW + x)]; }
};

// A machine with only an empty drive A:, running `task` as its first task.
MachineResult RunBarMachine(bool monochrome, const TaskMain& task) {
  auto dir = std::filesystem::temp_directory_path() / ("infsetup_pro_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  MachineConfig config;
  config.drives = {{'A', dir.string()}};
  config.monochrome = monochrome;
  config.programs = {ProgramManagerProgram(false)};
  MachineResult result = RunMachine(config, task);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(result.error, "");
  return result;
}

std::vector<uint32_t> Grab(int left, int top) {
  const Framebuffer& fb = ScreenFramebuffer();
  std::vector<uint32_t> out;
  for (int y = top; y < top + kBarH; ++y)
    for (int x = left; x < left + kBarW; ++x) out.push_back(fb.pixels[static_cast<size_t>(y * fb.width + x)]);
  return out;
}

// Draws a bar with the range and position, and the reference of `text`.
Drawn DrawBar(WORD range, WORD position, const char* text, bool monochrome) {
  Drawn drawn;
  MachineResult result = RunBarMachine(monochrome, [&](HINSTANCE instance, HINSTANCE, const char*, int16_t) {
    ResetUiLayer();
    Installer.instance = instance;
    Installer.MonochromeDisplay = monochrome;
    if (!RegisterProgressBarClass(0, instance)) return 0;
    drawn.fill_color = Progress.ProgressFillColor;
    WNDCLASS wc = {};
    wc.lpfnWndProc = &ReferenceProc;
    wc.hInstance = instance;
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "REF";
    if (!RegisterClass(&wc)) return 0;
    HWND bar =
        CreateWindow("PRO", "", WS_POPUP | WS_VISIBLE, kBarX, kBarY, kBarW, kBarH, 0, 0, instance, nullptr);
    g_reference_text = text;
    HWND ref =
        CreateWindow("REF", "", WS_POPUP | WS_VISIBLE, kRefX, kRefY, kBarW, kBarH, 0, 0, instance, nullptr);
    UpdateWindow(ref);
    SendMessage(bar, PRO_SETRANGE, range, 0);
    SendMessage(bar, PRO_SETPOS, position, 0);
    drawn.bar = Grab(kBarX, kBarY);
    drawn.reference = Grab(kRefX, kRefY);
    return 1;
  });
  EXPECT_EQ(result.exit_code, 1);
  return drawn;
}

TEST(ProgressBar, Drawing) {
  struct Case {
    WORD range;
    WORD position;
    const char* text;
    int edge;  // X
    bool monochrome;
  };
  const Case cases[] = {
      {8, 3, " 37%", 68, false},   {8, 4, " 50%", 90, false},  // the text split at the edge
      {8, 12, "100%", 180, false},                             // past the range
      {0, 0, "  0%", 1, false},    {0, 1, "100%", 180, false}, {8, 4, " 50%", 90, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.position) + "/" + std::to_string(c.range) + (c.monochrome ? " mono" : ""));
    Drawn d = DrawBar(c.range, c.position, c.text, c.monochrome);
    ASSERT_EQ(d.bar.size(), static_cast<size_t>(kBarW * kBarH));
    uint32_t fill = c.monochrome ? kBlack : kBlue;
    // A two-colour screen would show blue as black too: the colour itself.
    EXPECT_EQ(d.fill_color, c.monochrome ? RGB(0, 0, 0) : RGB(0, 0, 255));
    // The frame; a full bar covers its right-hand column.
    for (int x = 0; x < kBarW; ++x) {
      EXPECT_EQ(d.Bar(x, 0), kBlack) << x;
      EXPECT_EQ(d.Bar(x, kBarH - 1), kBlack) << x;
    }
    for (int y = 1; y < kBarH - 1; ++y) {
      EXPECT_EQ(d.Bar(0, y), kBlack);
      EXPECT_EQ(d.Bar(kBarW - 1, y), c.edge == kBarW ? fill : kBlack) << y;
    }
    // Inside: fill left of X with the text in white, white right of it with
    // the text in the fill colour, and the text exactly where the reference has it.
    int text_left = 0, text_right = 0;
    for (int y = 1; y < kBarH - 1; ++y) {
      for (int x = 1; x < kBarW - 1; ++x) {
        uint32_t p = d.Bar(x, y);
        bool left = x < c.edge;
        ASSERT_TRUE(p == fill || p == kWhite) << x << "," << y;
        bool text = left ? p == kWhite : p == fill;
        EXPECT_EQ(text, d.Ref(x, y) == kBlack) << x << "," << y;
        (left ? text_left : text_right) += text;
      }
    }
    EXPECT_GT(text_left + text_right, 0);
    if (c.edge == 90) {
      EXPECT_GT(text_left, 0) << "white on the fill left of X";
      EXPECT_GT(text_right, 0) << "the fill colour on white right of X";
    }
  }
}

TEST(ProgressBar, WindowWords) {
  std::vector<int> words;
  RunBarMachine(false, [&](HINSTANCE instance, HINSTANCE, const char*, int16_t) {
    ResetUiLayer();
    Installer.instance = instance;
    if (!RegisterProgressBarClass(0, instance)) return 0;
    HWND bar = CreateWindow("PRO", "", WS_POPUP, 0, 0, kBarW, kBarH, 0, 0, instance, nullptr);
    auto read = [&] {
      words.push_back(GetWindowWord(bar, kProgressRangeWord));
      words.push_back(GetWindowWord(bar, kProgressPositionWord));
    };
    read();  // as created
    SendMessage(bar, PRO_SETPOS, 65535, 0);
    SendMessage(bar, PRO_ADVANCE, 2, 0);
    read();  // wrapped
    SendMessage(bar, PRO_SETRANGE, 7, 0);
    read();
    return 1;
  });
  EXPECT_EQ(words, (std::vector<int>{100, 0, 100, 1, 7, 1}));
}

}  // namespace
