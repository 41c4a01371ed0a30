// What Program Manager shows: the caption boxes of an overlapped window,
// the menu bar, and a group window with its caption boxes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/gdi/gdi.h"
#include "platform/machine.h"
#include "platform/user/user.h"
#include "programs/progman/progman.h"

namespace {

struct Seen {
  bool shown = false;
  uint32_t sysmenu = 1, maximize_tip = 1, menu = 1, menu_line = 1, workspace = 1, group_caption = 1;
  int menu_ink = 0;
} g_seen;

uint32_t At(int x, int y) {
  const Framebuffer& fb = ScreenFramebuffer();
  return fb.pixels[static_cast<size_t>(y * fb.width + x)];
}

int LookAtProgman(HINSTANCE, HINSTANCE, const char*, int16_t) {
  MSG m;
  for (int i = 0; i < 200 && !(Progman().window && IsWindowVisible(Progman().window)); ++i)
    PeekMessage(&m, 0, 0, 0, PM_NOREMOVE);
  HWND w = Progman().window;
  if (!w) return 0;
  if (!ProgmanRunCommands("[creategroup(Tools)]")) return 0;
  InvalidateRect(w, nullptr, TRUE);
  UpdateWindow(w);
  g_seen.shown = true;
  RECT r;
  GetWindowRect(w, &r);
  POINT c{0, 0};
  ClientToScreen(w, &c);
  int frame = FrameThickness(WS_CAPTION | WS_THICKFRAME);
  g_seen.sysmenu = At(r.left + frame + 1, r.top + frame + 1);
  // The maximise button's triangle, at the right end of the caption.
  int size = kCaptionHeight - 1, right = r.right - frame;
  g_seen.maximize_tip = At(right - size + (size - 1) / 2, r.top + frame + (size - size / 4) / 2);
  g_seen.menu = At(c.x + 2, c.y + 2);
  g_seen.menu_line = At(c.x + 100, c.y + kProgmanMenuHeight - 1);
  for (int y = c.y; y < c.y + kProgmanMenuHeight - 1; ++y)
    for (int x = c.x; x < c.x + 200; ++x) g_seen.menu_ink += At(x, y) == 0;
  g_seen.workspace = At(c.x + 2, c.y + kProgmanMenuHeight + 2);
  // The group window inside, 8 pixels in: its caption bar below its frame.
  g_seen.group_caption = At(c.x + 8 + frame + 60, c.y + kProgmanMenuHeight + 8 + frame + 2);
  SendMessage(w, WM_CLOSE, 0, 0);
  return 1;
}

TEST(ProgmanLook, MenuBarCaptionBoxesAndGroupWindow) {
  g_seen = Seen{};
  auto dir = std::filesystem::temp_directory_path() / ("infsetup_progman_look_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "WINDOWS");
  MachineConfig config;
  config.drives = {{'C', dir.string()}};
  config.start_drive = 'C';
  config.windows_dir = "C:\\WINDOWS";
  config.programs = {ProgramManagerProgram(true)};
  config.timeout_ms = 20000;
  MachineResult result = RunMachine(config, LookAtProgman);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(result.error, "");
  ASSERT_TRUE(g_seen.shown);
  EXPECT_EQ(g_seen.sysmenu, GetSysColor(COLOR_BTNFACE)) << "the system-menu box";
  EXPECT_EQ(g_seen.maximize_tip, 0u) << "the maximise button's triangle";
  EXPECT_EQ(g_seen.menu, GetSysColor(COLOR_MENU));
  EXPECT_EQ(g_seen.menu_line, 0u) << "the line under the menu bar";
  EXPECT_GT(g_seen.menu_ink, 60) << "the menu names";
  EXPECT_EQ(g_seen.workspace, GetSysColor(COLOR_APPWORKSPACE));
  EXPECT_EQ(g_seen.group_caption, 0x000080u) << "the group window's caption, active";
}

}  // namespace
