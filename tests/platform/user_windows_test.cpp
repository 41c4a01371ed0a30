// Windows and messages: the PeekMessage window filter, message priorities,
// DestroyWindow (owned windows, inside a procedure), EnableWindow's result,
// frame geometry, the painter's order on the framebuffer, class cursors and
// window extra bytes, windows that destroy themselves in any message.
#include <cstring>
#include <string>
#include <vector>

#include "user_test_util.h"

namespace {

std::vector<std::string> g_windows_log;
std::vector<std::pair<HWND, std::string>> g_names;

std::string NameOf(HWND h) {
  for (auto& [hwnd, name] : g_names)
    if (hwnd == h) return name;
  return "?";
}

LRESULT LogDestroy(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) g_windows_log.push_back(NameOf(hwnd) + ":destroy");
  if (msg == WM_NCDESTROY) g_windows_log.push_back(NameOf(hwnd) + ":ncdestroy");
  return DefWindowProc(hwnd, msg, wp, lp);
}

class WindowsTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    g_windows_log.clear();
    g_names.clear();
    g_hook = nullptr;
    RegisterTestClass();
  }
  void TearDown() override {
    g_hook = nullptr;
    UserTest::TearDown();
  }
};

TEST_F(WindowsTest, PeekMessageFilterTakesDescendantsAndRange) {
  HWND parent = MakeWindow();
  HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, parent, 5);
  HWND grandchild = MakeWindow(WS_CHILD | WS_VISIBLE, child, 6);
  HWND other = MakeWindow();
  PostMessage(other, WM_LBUTTONDOWN, 0, 1);
  PostMessage(child, WM_USER, 0, 2);
  PostMessage(grandchild, WM_LBUTTONDOWN, 0, 3);
  PostMessage(child, WM_LBUTTONDOWN, 0, 4);

  MSG m;
  ASSERT_TRUE(PeekMessage(&m, parent, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE | PM_NOYIELD));
  EXPECT_EQ(m.hwnd, grandchild);
  EXPECT_EQ(m.lParam, 3);
  ASSERT_TRUE(PeekMessage(&m, parent, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE | PM_NOYIELD));
  EXPECT_EQ(m.lParam, 4);
  EXPECT_FALSE(PeekMessage(&m, parent, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE | PM_NOYIELD));
  // PM_NOREMOVE leaves it; the other window's click and the WM_USER stay.
  ASSERT_TRUE(PeekMessage(&m, 0, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_NOREMOVE | PM_NOYIELD));
  EXPECT_EQ(m.hwnd, other);
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD));
  EXPECT_EQ(m.hwnd, other);
  ASSERT_TRUE(PeekMessage(&m, child, 0, 0, PM_REMOVE | PM_NOYIELD));
  EXPECT_EQ(m.message, WM_USER);
}

TEST_F(WindowsTest, PostedMessagesComeBeforeQuitPaintAndTimers) {
  HWND w = MakeWindow();
  SetTimer(w, 1, 1, nullptr);
  ClockAdvanceTo(5);
  PostQuitMessage(3);
  PostMessage(w, WM_USER, 0, 0);
  std::vector<UINT> got;
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD) && got.size() < 8) {
    got.push_back(m.message);
    if (m.message == WM_TIMER) KillTimer(w, 1);
    DispatchMessage(&m);  // DefWindowProc validates on WM_PAINT
  }
  EXPECT_EQ(got, (std::vector<UINT>{WM_USER, WM_QUIT, WM_PAINT, WM_TIMER}));
}

TEST_F(WindowsTest, DestroyingAnOwnerTakesOwnedWindowsFirstThenChildren) {
  g_hook = LogDestroy;
  HWND owner = MakeWindow();
  HWND owner_child = MakeWindow(WS_CHILD | WS_VISIBLE, owner, 1);
  HWND popup1 = MakeWindow(WS_POPUP | WS_VISIBLE, owner);
  HWND popup2 = MakeWindow(WS_POPUP | WS_VISIBLE, owner);
  HWND popup2_child = MakeWindow(WS_CHILD | WS_VISIBLE, popup2, 1);
  HWND unrelated = MakeWindow();
  g_names = {{owner, "O"}, {owner_child, "OC"}, {popup1, "P1"}, {popup2, "P2"}, {popup2_child, "P2C"}};
  EXPECT_EQ(GetParent(popup1), owner);
  EXPECT_EQ(GetParent(owner_child), owner);

  EXPECT_TRUE(DestroyWindow(owner));
  EXPECT_EQ(g_windows_log, (std::vector<std::string>{
                               "P2:destroy", "P2C:destroy", "P2C:ncdestroy", "P2:ncdestroy", "P1:destroy",
                               "P1:ncdestroy", "O:destroy", "OC:destroy", "OC:ncdestroy", "O:ncdestroy"}));
  for (HWND h : {owner, owner_child, popup1, popup2, popup2_child}) EXPECT_FALSE(IsWindow(h));
  EXPECT_TRUE(IsWindow(unrelated));

  // A destroyed handle: every call answers 0 and changes nothing.
  EXPECT_FALSE(DestroyWindow(owner));
  EXPECT_FALSE(ShowWindow(owner, SW_SHOW));
  EXPECT_FALSE(EnableWindow(owner, FALSE));
  EXPECT_FALSE(PostMessage(owner, WM_USER, 0, 0));
  EXPECT_EQ(SendMessage(owner, WM_GETTEXTLENGTH, 0, 0), 0);
  SetWindowText(owner, "x");
  EXPECT_EQ(GetWindowTextLength(owner), 0);
  EXPECT_EQ(GetWindowWord(owner, GWW_ID), 0);
  EXPECT_EQ(GetDlgItem(owner, 1), 0);
  std::vector<HWND> reported;  // top-level windows only
  for (const auto& e : Events("destroy")) reported.push_back(e["window"].get<HWND>());
  EXPECT_EQ(reported, (std::vector<HWND>{popup2, popup1, owner}));
}

LRESULT DestroysItself(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER) {
    DestroyWindow(hwnd);
    // Still inside the procedure of a window that is gone: calls answer 0.
    g_windows_log.push_back("after:" + std::to_string(IsWindow(hwnd)) + ":" +
                            std::to_string(GetWindowLong(hwnd, GWL_STYLE)));
    return DefWindowProc(hwnd, WM_SETTEXT, 0, PointerToLParam("late")) + 7;
  }
  return LogDestroy(hwnd, msg, wp, lp);
}

TEST_F(WindowsTest, DestroyWindowInsideItsOwnProcedure) {
  g_hook = DestroysItself;
  HWND w = MakeWindow();
  g_names = {{w, "W"}};
  EXPECT_EQ(SendMessage(w, WM_USER, 0, 0), 7);
  EXPECT_EQ(g_windows_log, (std::vector<std::string>{"W:destroy", "W:ncdestroy", "after:0:0"}));
  EXPECT_FALSE(IsWindow(w));
}

TEST_F(WindowsTest, EnableWindowAnswersWhetherItWasDisabled) {
  struct Case {
    bool start_disabled;
    BOOL enable;
    bool want_result;
    bool want_enabled;
  } cases[] = {{false, FALSE, false, false},
               {true, FALSE, true, false},
               {true, TRUE, true, true},
               {false, TRUE, false, true}};
  for (const Case& c : cases) {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE | (c.start_disabled ? WS_DISABLED : 0));
    EXPECT_EQ(EnableWindow(w, c.enable) != 0, c.want_result) << c.start_disabled << c.enable;
    EXPECT_EQ(IsWindowEnabled(w) != 0, c.want_enabled);
    DestroyWindow(w);
  }
}

TEST_F(WindowsTest, ClientAreaIsTheWindowLessFrameAndCaption) {
  struct Case {
    DWORD style;
    int16_t client_w, client_h;
  } cases[] = {
      {WS_POPUP, 100, 80},
      {WS_POPUP | WS_BORDER, 98, 78},
      {WS_POPUP | WS_DLGFRAME, 92, 72},
      {WS_POPUP | WS_CAPTION | DS_MODALFRAME, 92, 52},
      {WS_CAPTION | WS_THICKFRAME, 92, 52},
  };
  for (const Case& c : cases) {
    HWND w = MakeWindow(c.style);
    RECT r;
    GetClientRect(w, &r);
    EXPECT_EQ(r.right, c.client_w) << std::hex << c.style;
    EXPECT_EQ(r.bottom, c.client_h) << std::hex << c.style;
    DestroyWindow(w);
  }
  // Maximised: the frame hangs off the screen, the client fills the rest.
  HWND main = MakeWindow(WS_CAPTION | WS_THICKFRAME);
  ShowWindow(main, SW_SHOWMAXIMIZED);
  RECT client, window;
  GetClientRect(main, &client);
  GetWindowRect(main, &window);
  EXPECT_EQ(client.right, 640);
  EXPECT_EQ(client.bottom, 480 - kCaptionHeight);
  EXPECT_EQ(window.left, -kThickFrameThickness);
  EXPECT_EQ(GetActiveWindow(), main);
}

TEST_F(WindowsTest, RepaintingALowerWindowKeepsTheUpperOneOnTop) {
  WNDCLASS dark;
  dark.lpfnWndProc = DefWindowProc;
  dark.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  dark.lpszClassName = "Dark";
  RegisterClass(&dark);
  HWND lower = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 200, 200);
  HWND upper = CreateWindow("Dark", "", WS_POPUP | WS_VISIBLE, 100, 100, 200, 200, 0, 0, 0, nullptr);
  UpdateWindow(lower);
  UpdateWindow(upper);
  const Framebuffer& fb = ScreenFramebuffer();
  auto pixel = [&](int x, int y) { return fb.pixels[static_cast<size_t>(y * fb.width + x)]; };
  EXPECT_EQ(pixel(150, 150), 0x000000u);
  EXPECT_EQ(pixel(50, 50), 0xFFFFFFu);
  InvalidateRect(lower, nullptr, TRUE);
  UpdateWindow(lower);
  EXPECT_EQ(pixel(150, 150), 0x000000u);  // the upper window painted again over it
  EXPECT_EQ(pixel(50, 50), 0xFFFFFFu);
  // Hidden, the upper window leaves the lower one and the desktop behind.
  ShowWindow(upper, SW_HIDE);
  EXPECT_EQ(pixel(150, 150), 0xFFFFFFu);
  COLORREF desktop = GetSysColor(COLOR_BACKGROUND);
  EXPECT_EQ(pixel(250, 250), (static_cast<uint32_t>(GetRValue(desktop)) << 16) |
                                 (static_cast<uint32_t>(GetGValue(desktop)) << 8) | GetBValue(desktop));
}

// A mouse move sets the class cursor of the window under the pointer in its
// client area; a class without one leaves the cursor as it was, and a
// parent that answers WM_SETCURSOR decides for its children.
TEST_F(WindowsTest, MouseMovesSetTheClassCursor) {
  HCURSOR wait = LoadCursor(0, MAKEINTRESOURCE(IDC_WAIT));
  HCURSOR arrow = LoadCursor(0, MAKEINTRESOURCE(IDC_ARROW));
  WNDCLASS wc;
  wc.lpfnWndProc = HookedProc;
  wc.hCursor = wait;
  wc.lpszClassName = "Waiting";
  ASSERT_TRUE(RegisterClass(&wc));
  HWND busy = CreateWindow("Waiting", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, 0, 0, 0, nullptr);
  HWND plain = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 200, 0, 100, 100);
  HWND child = CreateWindow("Waiting", "", WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, plain, 0, 0, nullptr);
  ASSERT_TRUE(busy && plain && child);
  static bool parent_decides;
  parent_decides = false;
  g_hook = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_SETCURSOR && parent_decides && GetParent(static_cast<HWND>(w)) == h) return TRUE;
    return DefWindowProc(h, m, w, l);
  };
  struct Case {
    int x, y;
    bool parent_decides;
    HCURSOR expected;
  } cases[] = {
      {50, 50, false, wait},    // over the class with a cursor
      {250, 50, false, arrow},  // over a class without one: unchanged
      {215, 15, false, wait},   // over the child, whose class has one
      {215, 15, true, arrow},   // the parent took WM_SETCURSOR
  };
  for (const Case& c : cases) {
    SetCursor(arrow);
    parent_decides = c.parent_decides;
    InputEvent e;
    e.kind = InputEvent::Kind::MouseMove;
    e.x = c.x;
    e.y = c.y;
    PostInputEvent(e);
    EXPECT_EQ(GetCursor(), c.expected) << c.x << "," << c.y << " " << c.parent_decides;
  }
}

// Window extra bytes: words and longs inside the class's cbWndExtra are
// stored low byte first and give back the old value; one that would reach
// past the end reads 0 and stores nothing.
TEST_F(WindowsTest, WindowExtraBytesEndAtTheClassSize) {
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.cbWndExtra = 6;
  wc.lpszClassName = "Extra6";
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND hwnd = CreateWindow("Extra6", "", WS_POPUP, 0, 0, 50, 50, 0, 0, 0, nullptr);
  ASSERT_NE(hwnd, 0);
  enum Op { kSetWord, kGetWord, kSetLong, kGetLong };
  const struct {
    Op op;
    int16_t offset;
    uint32_t value;
    uint32_t expected;  // what the call returns
  } steps[] = {
      {kSetWord, 0, 0x1234, 0},     {kSetWord, 0, 0xABCD, 0x1234},  // the old word
      {kSetWord, 4, 0x5678, 0},     {kSetWord, 5, 0x9999, 0},       // one byte short: nothing stored
      {kGetWord, 4, 0, 0x5678},     {kGetWord, 5, 0, 0},
      {kGetWord, 6, 0, 0},          {kSetLong, 2, 0x11223344, 0x56780000},
      {kGetWord, 0, 0, 0xABCD},     {kGetWord, 2, 0, 0x3344},
      {kGetWord, 4, 0, 0x1122},     {kSetLong, 3, 0x55667788, 0},  // one byte short
      {kGetLong, 2, 0, 0x11223344}, {kGetLong, 3, 0, 0},
      {kGetLong, 0, 0, 0x3344ABCD},
  };
  int n = 0;
  for (const auto& s : steps) {
    uint32_t got = 0;
    switch (s.op) {
      case kSetWord:
        got = SetWindowWord(hwnd, s.offset, static_cast<WORD>(s.value));
        break;
      case kGetWord:
        got = GetWindowWord(hwnd, s.offset);
        break;
      case kSetLong:
        got = static_cast<uint32_t>(SetWindowLong(hwnd, s.offset, static_cast<LONG>(s.value)));
        break;
      case kGetLong:
        got = static_cast<uint32_t>(GetWindowLong(hwnd, s.offset));
        break;
    }
    EXPECT_EQ(got, s.expected) << "step " << n << " at offset " << s.offset;
    ++n;
  }
}

// The window named "victim" destroys itself when g_fatal arrives.
UINT g_fatal = 0;
HWND g_fired = 0;
LRESULT DestroysOnFatal(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  char name[16] = {};
  GetWindowText(hwnd, name, sizeof name);
  if (msg == g_fatal && !g_fired && std::strcmp(name, "victim") == 0) {
    g_fired = hwnd;
    DestroyWindow(hwnd);
    return msg == WM_NCCREATE ? TRUE : 0;  // as if it went on to succeed
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

TEST_F(WindowsTest, WindowDestroyedInAnyMessageLeavesTheSenderSound) {
  const struct {
    UINT msg;
    const char* name;
    bool during_create;  // CreateWindow sends it, and so answers 0
  } cases[] = {
      {WM_NCCREATE, "WM_NCCREATE", true},
      {WM_CREATE, "WM_CREATE", true},
      {WM_SIZE, "WM_SIZE", true},
      {WM_MOVE, "WM_MOVE", true},
      {WM_SHOWWINDOW, "WM_SHOWWINDOW", true},
      {WM_ACTIVATE, "WM_ACTIVATE", true},
      {WM_SETFOCUS, "WM_SETFOCUS", true},
      {WM_KILLFOCUS, "WM_KILLFOCUS", false},
      {WM_PAINT, "WM_PAINT", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UserReset();
    RegisterTestClass();
    g_fatal = c.msg;
    g_fired = 0;
    g_hook = DestroysOnFatal;
    // Created visible and active, then painted, then it loses the focus to
    // another window: every message of the table comes in one of these.
    HWND made = MakeWindow(WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 0, 0, 10, 10, 200, 120, "victim");
    HWND victim = made ? made : g_fired;
    InvalidateRect(victim, nullptr, TRUE);
    UpdateWindow(victim);
    HWND other = MakeWindow(WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 0, 0, 300, 10, 200, 120, "other");
    SetFocus(other);
    g_hook = nullptr;

    ASSERT_NE(g_fired, 0) << "the message never came";
    EXPECT_EQ(made == 0, c.during_create);
    EXPECT_FALSE(IsWindow(g_fired));
    // The handle now fails as any destroyed window's does.
    EXPECT_FALSE(IsWindowVisible(g_fired));
    EXPECT_FALSE(ShowWindow(g_fired, SW_SHOW));
    EXPECT_FALSE(SetWindowPos(g_fired, HWND_TOP, 0, 0, 50, 50, 0));
    EXPECT_FALSE(EnableWindow(g_fired, FALSE));
    EXPECT_EQ(GetWindowLong(g_fired, GWL_STYLE), 0);
    EXPECT_EQ(SetFocus(g_fired), 0);
    EXPECT_FALSE(DestroyWindow(g_fired));
    EXPECT_NE(GetFocus(), g_fired);
    EXPECT_NE(GetActiveWindow(), g_fired);
    // The rest of the machine goes on.
    EXPECT_TRUE(IsWindow(other));
    EXPECT_EQ(GetFocus(), other);
  }
}

// What the machine does not emulate is noted once per kind in the
// transcript; what it emulates is not noted.
TEST_F(WindowsTest, UnemulatedCallsAreNotedOncePerKind) {
  HWND hwnd = MakeWindow();
  ASSERT_NE(hwnd, 0);
  const struct {
    const char* name;
    void (*call)(HWND);
    const char* note;  // nullptr: none
  } cases[] = {
      {"a metric with a value", [](HWND) { GetSystemMetrics(SM_CXSCREEN); }, nullptr},
      {"a metric without one", [](HWND) { GetSystemMetrics(99); }, "GetSystemMetrics index 99"},
      {"the same again", [](HWND) { GetSystemMetrics(99); }, nullptr},
      {"a known window word", [](HWND h) { GetWindowWord(h, GWW_ID); }, nullptr},
      {"an unknown window word", [](HWND h) { GetWindowWord(h, -30); }, "GetWindowWord index -30"},
      {"setting it", [](HWND h) { SetWindowWord(h, -30, 1); }, "SetWindowWord index -30"},
      {"the procedure's long", [](HWND h) { GetWindowLong(h, GWL_WNDPROC); }, "GetWindowLong index -4"},
      {"setting it", [](HWND h) { SetWindowLong(h, GWL_WNDPROC, 0); }, "SetWindowLong index -4"},
      {"the style", [](HWND h) { SetWindowLong(h, GWL_STYLE, GetWindowLong(h, GWL_STYLE)); }, nullptr},
      {"redraw off", [](HWND h) { DefWindowProc(h, WM_SETREDRAW, FALSE, 0); }, "DefWindowProc WM_SETREDRAW"},
      {"a system command", [](HWND h) { DefWindowProc(h, WM_SYSCOMMAND, SC_MINIMIZE, 0); },
       "DefWindowProc WM_SYSCOMMAND 61472"},
      {"a message nothing acts on", [](HWND h) { DefWindowProc(h, WM_USER + 1, 0, 0); }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    c.call(hwnd);
    std::vector<nlohmann::json> notes = Events("note");
    if (!c.note) {
      EXPECT_TRUE(notes.empty()) << notes.front().dump();
      continue;
    }
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]["kind"], "unemulated");
    EXPECT_EQ(notes[0]["text"], c.note);
  }
}

}  // namespace
