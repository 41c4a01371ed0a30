// Dialogs: dialog units, the modal loop's message order, the enabling and
// showing rules of DialogBox and CreateDialog, dialogs destroyed while in
// use, the keyboard (Tab, Enter and the default button, Esc, arrows) and
// the transcript's show event.
#include <string>
#include <vector>

#include "user_test_util.h"

namespace {

// Private messages above the dialog and control messages (DM_GETDEFID is
// WM_USER itself).
constexpr UINT kStep = WM_USER + 100;
constexpr UINT kStepTwo = WM_USER + 101;
constexpr UINT kLogTwo = WM_USER + 102;
constexpr UINT kLogThree = WM_USER + 103;

std::vector<std::string> g_log;
HWND g_logger = 0;
HWND g_owner = 0;

LRESULT LoggerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg >= kLogTwo) {
    g_log.push_back("logger:" + std::to_string(msg - kStepTwo + 1));
    return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

const DialogControlTemplate kQuitControls[] = {
    {"BUTTON", "Quit", 1, -1, -1, 39, 18, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
};
const DialogTemplate kQuitTemplate = {
    0, WS_POPUP | WS_VISIBLE | DS_SETFONT, 1000, -100, 37, 16, "", "Helv", 4, kQuitControls, 1};

const DialogControlTemplate kFormControls[] = {
    {"STATIC", "Name:", 10, 4, 4, 40, 8, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {"EDIT", "", 11, 50, 4, 80, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER},
    {"BUTTON", "Option", 12, 4, 20, 60, 10, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
    {"BUTTON", "OK", IDOK, 20, 40, 40, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {"BUTTON", "Cancel", IDCANCEL, 70, 40, 40, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
};
const DialogTemplate kFormTemplate = {445,    WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT,
                                      10,     10,
                                      140,    60,
                                      "Form", "Helv",
                                      8,      kFormControls,
                                      5};
const DialogTemplate kHiddenFormTemplate = {
    0, WS_POPUP | WS_CAPTION | DS_MODALFRAME, 10, 10, 140, 60, "Hidden", nullptr, 0, kFormControls, 5};

const DialogControlTemplate kRadioControls[] = {
    {"BUTTON", "One", 21, 4, 4, 60, 10, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON},
    {"BUTTON", "Two", 22, 4, 16, 60, 10, WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON},
    {"BUTTON", "Three", 23, 4, 28, 60, 10, WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON},
    {"BUTTON", "OK", IDOK, 70, 4, 40, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON},
};
const DialogTemplate kRadioTemplate = {
    0, WS_POPUP | WS_CAPTION | DS_MODALFRAME, 10, 10, 120, 50, "Radio", nullptr, 0, kRadioControls, 4};

class DialogsTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    g_log.clear();
    g_hook = nullptr;
    RegisterTestClass();
    WNDCLASS wc;
    wc.lpfnWndProc = LoggerProc;
    wc.lpszClassName = "Logger";
    RegisterClass(&wc);
    g_logger = CreateWindow("Logger", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr);
    g_owner = MakeWindow(WS_CAPTION | WS_THICKFRAME | WS_VISIBLE, 0, 0, 0, 0, 600, 400, "Main");
  }
  void TearDown() override {
    g_hook = nullptr;
    UserTest::TearDown();
  }
};

TEST_F(DialogsTest, DialogUnitsBecomePixelsThroughTheDialogFont) {
  HWND quit = CreateDialogIndirect(0, &kQuitTemplate, g_owner, nullptr, 0);
  ASSERT_TRUE(quit);
  RECT r;
  GetWindowRect(quit, &r);
  EXPECT_EQ(r.right - r.left, 56);
  EXPECT_EQ(r.bottom - r.top, 26);
  // The button: (-1, -1) 39 x 18 rounds half away from zero.
  RECT b;
  GetWindowRect(GetDlgItem(quit, 1), &b);
  EXPECT_EQ(b.left - r.left, -2);
  EXPECT_EQ(b.top - r.top, -2);
  EXPECT_EQ(b.right - b.left, 59);
  EXPECT_EQ(b.bottom - b.top, 29);

  struct Case {
    RECT du;
    RECT want;
  } cases[] = {
      {{0, 0, 4, 8}, {0, 0, 6, 13}}, {{1, 1, 37, 16}, {2, 2, 56, 26}}, {{-1, -1, 3, 3}, {-2, -2, 5, 5}}};
  for (const Case& c : cases) {
    RECT got = c.du;
    MapDialogRect(quit, &got);
    EXPECT_EQ(got.left, c.want.left);
    EXPECT_EQ(got.top, c.want.top);
    EXPECT_EQ(got.right, c.want.right);
    EXPECT_EQ(got.bottom, c.want.bottom);
  }
  // Without DS_SETFONT: the system font's 8 x 16, and the template's size is
  // the client area inside the frame and caption.
  HWND hidden = CreateDialogIndirect(0, &kHiddenFormTemplate, g_owner, nullptr, 0);
  RECT client;
  GetClientRect(hidden, &client);
  EXPECT_EQ(client.right, 280);
  EXPECT_EQ(client.bottom, 120);
  GetWindowRect(hidden, &r);
  EXPECT_EQ(r.right - r.left, 280 + 2 * kDlgFrameThickness);
  EXPECT_EQ(r.bottom - r.top, 120 + 2 * kDlgFrameThickness + kCaptionHeight);
  EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(8, 16));
}

BOOL OrderDlgProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      PostMessage(dlg, kStepTwo, 0, 0);
      SendMessage(g_logger, kLogTwo, 0, 0);
      g_log.push_back("init-end");
      return TRUE;
    case kStepTwo:
      g_log.push_back("posted-1");
      SendMessage(g_logger, kLogThree, 0, 0);
      g_log.push_back("posted-1-end");
      EndDialog(dlg, 7);
      g_log.push_back("after-end");  // EndDialog only marks the dialog
      return TRUE;
    default:
      return FALSE;
  }
}

TEST_F(DialogsTest, SendMessageRunsAtOnceInsideTheModalLoop) {
  EXPECT_EQ(DialogBoxIndirect(0, &kFormTemplate, g_owner, OrderDlgProc, 0), 7);
  EXPECT_EQ(g_log, (std::vector<std::string>{"logger:2", "init-end", "posted-1", "logger:3", "posted-1-end",
                                             "after-end"}));
}

struct RuleProbe {
  bool owner_enabled_in_init = true;
  bool visible_in_init = true;
  bool visible_after_init = false;
  bool quit_in_queue = false;
} g_probe;

BOOL RulesDlgProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      g_probe.owner_enabled_in_init = IsWindowEnabled(g_owner);
      g_probe.visible_in_init = IsWindowVisible(dlg);
      PostMessage(dlg, kStep, 0, 0);
      PostQuitMessage(0);
      return TRUE;
    case kStep:
      g_probe.visible_after_init = IsWindowVisible(dlg);
      EndDialog(dlg, 3);
      return TRUE;
    default:
      return FALSE;
  }
}

TEST_F(DialogsTest, DialogBoxDisablesItsOwnerAndShowsAfterInit) {
  g_probe = RuleProbe{};
  EXPECT_EQ(DialogBoxIndirect(0, &kHiddenFormTemplate, g_owner, RulesDlgProc, 0), 3);
  EXPECT_FALSE(g_probe.owner_enabled_in_init);
  EXPECT_FALSE(g_probe.visible_in_init);
  EXPECT_TRUE(g_probe.visible_after_init);  // shown without WS_VISIBLE
  EXPECT_TRUE(IsWindowEnabled(g_owner));
  EXPECT_EQ(GetActiveWindow(), g_owner);
  // The loop left the WM_QUIT it met in the queue.
  MSG m;
  EXPECT_FALSE(GetMessage(&m, 0, 0, 0));
  EXPECT_EQ(m.message, WM_QUIT);
}

// A message box's loop, like DialogBox's, goes on past a WM_QUIT and leaves
// it in the queue: a second box after the quit is still answered.
TEST_F(DialogsTest, MessageBoxesGoOnPastAQuit) {
  PostQuitMessage(4);
  EXPECT_EQ(MessageBox(0, "First", "Error", MB_OK), IDOK);
  EXPECT_EQ(MessageBox(0, "Second", "Error", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(Events("messagebox").size(), 2u);
  MSG m;
  EXPECT_FALSE(GetMessage(&m, 0, 0, 0));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 4);
}

TEST_F(DialogsTest, CreateDialogShowsOnlyWithVisibleStyleAndDisablesNothing) {
  struct Case {
    const DialogTemplate* tmpl;
    bool visible;
  } cases[] = {{&kHiddenFormTemplate, false}, {&kQuitTemplate, true}};
  for (const Case& c : cases) {
    g_probe = RuleProbe{};
    HWND dlg = CreateDialogIndirect(0, c.tmpl, g_owner, RulesDlgProc, 0);
    ASSERT_TRUE(dlg);
    EXPECT_TRUE(g_probe.owner_enabled_in_init);
    EXPECT_FALSE(g_probe.visible_in_init);
    EXPECT_EQ(IsWindowVisible(dlg) != 0, c.visible);
    EXPECT_TRUE(IsWindowEnabled(g_owner));
    DestroyWindow(dlg);
  }
}

BOOL DestroyInInitProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_INITDIALOG) {
    DestroyWindow(dlg);
    g_log.push_back("gone:" + std::to_string(IsWindow(dlg)));
    return TRUE;
  }
  return FALSE;
}

TEST_F(DialogsTest, DestroyWindowInsideInitDialog) {
  EXPECT_EQ(DialogBoxIndirect(0, &kFormTemplate, g_owner, DestroyInInitProc, 0), -1);
  EXPECT_TRUE(IsWindowEnabled(g_owner));
  EXPECT_EQ(CreateDialogIndirect(0, &kFormTemplate, g_owner, DestroyInInitProc, 0), 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"gone:0", "gone:0"}));
}

void DestroyOwnerTimer(HWND, UINT, UINT id, DWORD) {
  KillTimer(0, id);
  DestroyWindow(g_owner);
}

BOOL InnerQuitProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_INITDIALOG) {
    SetTimer(0, 0, 100, DestroyOwnerTimer);
    return TRUE;
  }
  if (msg == WM_COMMAND) return TRUE;  // ignores every button: only the timer ends it
  (void)dlg;
  return FALSE;
}

BOOL OuterProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_INITDIALOG) {
    PostMessage(dlg, kStep, 0, 0);
    return TRUE;
  }
  if (msg == kStep) {
    // A second modal dialog inside the first one's loop; the owner of both
    // goes away inside it.
    g_log.push_back("inner:" + std::to_string(DialogBoxIndirect(0, &kFormTemplate, dlg, InnerQuitProc, 0)));
    g_log.push_back("outer-alive:" + std::to_string(IsWindow(dlg)));
    return TRUE;
  }
  if (msg == WM_COMMAND) return TRUE;
  return FALSE;
}

TEST_F(DialogsTest, ModalLoopOfADialogDestroyedFromOutsideReturnsMinusOne) {
  EXPECT_EQ(DialogBoxIndirect(0, &kFormTemplate, g_owner, OuterProc, 0), -1);
  EXPECT_EQ(g_log, (std::vector<std::string>{"inner:-1", "outer-alive:0"}));
  EXPECT_FALSE(IsWindow(g_owner));
  EXPECT_TRUE(EnumTopLevelWindows().empty());
}

// --- Keyboard ---------------------------------------------------------------------------

// Keys move the focus, and the default border follows it: what the dialog
// shows after the keys, and what the key that ends it presses.
struct KeyCase {
  const char* name;
  std::vector<std::pair<uint16_t, bool>> keys;  // key, shift
  int focus;
  bool ok_default, cancel_default;
  uint16_t last_key;  // pressed after the look
  int want;
};
const KeyCase* g_case = nullptr;
struct KeysSeen {
  int first_focus = 0;  // the control that had the focus before the keys
  int focus = 0;
  bool ok_style = false, cancel_style = false;  // BS_DEFPUSHBUTTON
  bool ok_ring = false, cancel_ring = false;    // the inner black ring on the screen
  int defid = 0;
} g_seen;

bool StyleIsDefault(HWND button) { return (GetWindowLong(button, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON; }

// The pixel just inside a button's rounded corner: black only where the
// default button's second ring is drawn.
bool RingOnScreen(HWND button) {
  RECT r;
  GetWindowRect(button, &r);
  const Framebuffer& fb = ScreenFramebuffer();
  return fb.pixels[static_cast<size_t>((r.top + 1) * fb.width + r.left + 1)] == 0;
}

BOOL KeysDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      PostMessage(dlg, kStep, 0, 0);
      return TRUE;
    case kStep:
      g_seen.first_focus = GetDlgCtrlID(GetFocus());
      for (auto [vk, shift] : g_case->keys) UserTest::Key(vk, shift);
      PostMessage(dlg, kStepTwo, 0, 0);
      return TRUE;
    case kStepTwo: {
      HWND ok = GetDlgItem(dlg, IDOK), cancel = GetDlgItem(dlg, IDCANCEL);
      g_seen.focus = GetDlgCtrlID(GetFocus());
      g_seen.ok_style = StyleIsDefault(ok);
      g_seen.cancel_style = StyleIsDefault(cancel);
      g_seen.ok_ring = RingOnScreen(ok);
      g_seen.cancel_ring = RingOnScreen(cancel);
      g_seen.defid = LOWORD(static_cast<DWORD>(SendMessage(dlg, DM_GETDEFID, 0, 0)));
      UserTest::Key(g_case->last_key);
      return TRUE;
    }
    case WM_COMMAND:
      if (wp == IDOK || wp == IDCANCEL) EndDialog(dlg, static_cast<int16_t>(wp));
      return TRUE;
    default:
      return FALSE;
  }
}

TEST_F(DialogsTest, KeysMoveTheFocusTheDefaultBorderFollowsAndButtonsArePressed) {
  const KeyCase cases[] = {
      {"the edit field has the focus: the default button has the border; enter presses it",
       {},
       11,
       true,
       false,
       VK_RETURN,
       IDOK},
      {"esc cancels", {}, 11, true, false, VK_ESCAPE, IDCANCEL},
      {"tab to the check box: the border stays, enter still presses the default",
       {{VK_TAB, false}},
       12,
       true,
       false,
       VK_RETURN,
       IDOK},
      {"tab twice reaches OK", {{VK_TAB, false}, {VK_TAB, false}}, IDOK, true, false, VK_RETURN, IDOK},
      {"tab to Cancel: the border moves to it, enter presses it",
       {{VK_TAB, false}, {VK_TAB, false}, {VK_TAB, false}},
       IDCANCEL,
       false,
       true,
       VK_RETURN,
       IDCANCEL},
      {"shift+tab wraps to Cancel", {{VK_TAB, true}}, IDCANCEL, false, true, VK_RETURN, IDCANCEL},
      {"on from Cancel to the edit field: the border goes back",
       {{VK_TAB, true}, {VK_TAB, false}},
       11,
       true,
       false,
       VK_RETURN,
       IDOK},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_case = &c;
    g_seen = KeysSeen{};
    EXPECT_EQ(DialogBoxIndirect(0, &kFormTemplate, g_owner, KeysDlgProc, 0), c.want);
    EXPECT_EQ(g_seen.first_focus, 11) << "the first tab stop has the focus";
    EXPECT_EQ(g_seen.focus, c.focus);
    EXPECT_EQ(g_seen.ok_style, c.ok_default);
    EXPECT_EQ(g_seen.cancel_style, c.cancel_default);
    EXPECT_EQ(g_seen.ok_ring, c.ok_default);
    EXPECT_EQ(g_seen.cancel_ring, c.cancel_default);
    EXPECT_EQ(g_seen.defid, IDOK) << "the dialog's default button stays OK";
  }
}

// Every control of a dialog is on the screen once the dialog has painted,
// also the one that painted before the dialog did (the focused one, which
// repaints itself as it takes the focus).
struct DrawnSeen {
  std::vector<int> missing;  // ids whose frame is not on the screen
  bool checked = false;
} g_drawn_seen;

BOOL DrawnDlgProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      SetTimer(dlg, 1, 10, nullptr);
      return TRUE;
    case WM_TIMER: {
      KillTimer(dlg, 1);
      const Framebuffer& fb = ScreenFramebuffer();
      for (int id : {11, static_cast<int>(IDOK), static_cast<int>(IDCANCEL)}) {
        RECT r;
        GetWindowRect(GetDlgItem(dlg, static_cast<int16_t>(id)), &r);
        // The black top line of an entry field's frame and of a button's border.
        if (fb.pixels[static_cast<size_t>(r.top * fb.width + r.left + 2)] != 0)
          g_drawn_seen.missing.push_back(id);
      }
      g_drawn_seen.checked = true;
      EndDialog(dlg, IDOK);
      return TRUE;
    }
    case WM_COMMAND:
      return TRUE;
    default:
      return FALSE;
  }
}

TEST_F(DialogsTest, EveryControlIsDrawnWhenTheDialogHasPainted) {
  for (const DialogTemplate* t : {&kFormTemplate, &kHiddenFormTemplate}) {
    SCOPED_TRACE(t->caption);
    g_drawn_seen = DrawnSeen{};
    EXPECT_EQ(DialogBoxIndirect(0, t, g_owner, DrawnDlgProc, 0), IDOK);
    EXPECT_TRUE(g_drawn_seen.checked);
    EXPECT_EQ(g_drawn_seen.missing, std::vector<int>{});
  }
}

// A check box's pixels on the screen.
std::vector<uint32_t> ScreenOf(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  const Framebuffer& fb = ScreenFramebuffer();
  std::vector<uint32_t> out;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) out.push_back(fb.pixels[static_cast<size_t>(y * fb.width + x)]);
  return out;
}

struct SpaceSeen {
  std::vector<uint32_t> focused_before, after_space, repainted;
  UINT checked = 0;
} g_space_seen;

BOOL SpaceDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  HWND box = GetDlgItem(dlg, 12);
  switch (msg) {
    case WM_INITDIALOG:
      PostMessage(dlg, kStep, 0, 0);
      return TRUE;
    case kStep:
      UserTest::Key(VK_TAB);
      PostMessage(dlg, kStepTwo, 0, 0);
      return TRUE;
    case kStepTwo:
      g_space_seen.focused_before = ScreenOf(box);
      UserTest::Key(VK_SPACE);
      PostMessage(dlg, kLogTwo, 0, 0);
      return TRUE;
    case kLogTwo:
      g_space_seen.after_space = ScreenOf(box);
      g_space_seen.checked = IsDlgButtonChecked(dlg, 12);
      // Painted afresh, the box shows what it should: checked and focused.
      InvalidateRect(box, nullptr, TRUE);
      UpdateWindow(box);
      g_space_seen.repainted = ScreenOf(box);
      EndDialog(dlg, IDOK);
      return TRUE;
    case WM_COMMAND:
      // The dialog answers a click by changing a text at once, as the
      // options dialog does with its space figures.
      if (LOWORD(wp) == 12) {
        SetDlgItemText(dlg, 10, "Named:");
        UpdateWindow(GetDlgItem(dlg, 10));
      }
      return TRUE;
    default:
      return FALSE;
  }
}

TEST_F(DialogsTest, SpaceTogglesACheckBoxAndItKeepsItsFocusRectangle) {
  g_space_seen = SpaceSeen{};
  EXPECT_EQ(DialogBoxIndirect(0, &kFormTemplate, g_owner, SpaceDlgProc, 0), IDOK);
  EXPECT_EQ(g_space_seen.checked, 1u);
  EXPECT_EQ(g_space_seen.after_space, g_space_seen.repainted);
  // The mark is all that changed: the focus rectangle around the text is
  // where it was before the key.
  ASSERT_EQ(g_space_seen.focused_before.size(), g_space_seen.after_space.size());
  size_t changed = 0;
  for (size_t i = 0; i < g_space_seen.after_space.size(); ++i)
    changed += g_space_seen.focused_before[i] != g_space_seen.after_space[i];
  EXPECT_GT(changed, 0u);
  EXPECT_LT(changed, 40u) << "only the check mark changes";
}

int g_focus_seen = 0;  // the control id that had the focus

BOOL FocusInInitProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      SetFocus(GetDlgItem(dlg, IDCANCEL));
      PostMessage(dlg, kStep, 0, 0);
      return FALSE;  // the focus set here stands
    case kStep:
      g_focus_seen = GetDlgCtrlID(GetFocus());
      UserTest::Key(VK_RETURN);
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(static_cast<DWORD>(lp)) == BN_CLICKED) EndDialog(dlg, static_cast<int16_t>(wp));
      return TRUE;
    default:
      return FALSE;
  }
}

TEST_F(DialogsTest, FocusSetInInitDialogStands) {
  EXPECT_EQ(DialogBoxIndirect(0, &kFormTemplate, g_owner, FocusInInitProc, 0), IDCANCEL);
  EXPECT_EQ(g_focus_seen, IDCANCEL);
}

BOOL RadioDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      CheckRadioButton(dlg, 21, 23, 21);
      PostMessage(dlg, kStep, 0, 0);
      return TRUE;
    case kStep:
      UserTest::Key(VK_DOWN);
      UserTest::Key(VK_DOWN);
      UserTest::Key(VK_RETURN);
      return TRUE;
    case WM_COMMAND:
      if (wp == IDOK) {
        g_log.push_back(std::to_string(IsDlgButtonChecked(dlg, 21)) +
                        std::to_string(IsDlgButtonChecked(dlg, 22)) +
                        std::to_string(IsDlgButtonChecked(dlg, 23)));
        EndDialog(dlg, IDOK);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

TEST_F(DialogsTest, ArrowKeysMoveAmongTheRadioButtonsOfAGroup) {
  EXPECT_EQ(DialogBoxIndirect(0, &kRadioTemplate, g_owner, RadioDlgProc, 0), IDOK);
  EXPECT_EQ(g_log, (std::vector<std::string>{"001"}));
}

HWND g_popup_button = 0;
BOOL PopupProc(HWND, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && wp == 1) {
    g_log.push_back("popup-clicked");
    return TRUE;
  }
  return FALSE;
}

BOOL ModalWithPopupProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      PostMessage(dlg, kStep, 0, 0);
      return TRUE;
    case kStep:
      // A click on the button of another popup of the disabled owner.
      UserTest::ClickCentre(g_popup_button);
      PostMessage(dlg, kStepTwo, 0, 0);
      return TRUE;
    case kStepTwo:
      EndDialog(dlg, 5);
      return TRUE;
    case WM_COMMAND:
      (void)wp;
      return TRUE;
    default:
      return FALSE;
  }
}

TEST_F(DialogsTest, ADisabledOwnersOtherPopupsStayUsable) {
  HWND quit = CreateDialogIndirect(0, &kQuitTemplate, g_owner, PopupProc, 0);
  SetWindowPos(quit, HWND_TOP, 500, 20, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
  g_popup_button = GetDlgItem(quit, 1);
  EXPECT_EQ(DialogBoxIndirect(0, &kHiddenFormTemplate, g_owner, ModalWithPopupProc, 0), 5);
  EXPECT_EQ(g_log, (std::vector<std::string>{"popup-clicked"}));
  // A click on the disabled owner itself goes nowhere.
  EnableWindow(g_owner, FALSE);
  g_log.clear();
  g_hook = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_LBUTTONDOWN) g_log.push_back("owner-click");
    return DefWindowProc(h, m, w, l);
  };
  ClickAt(100, 300);
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD)) DispatchMessage(&m);
  EXPECT_TRUE(g_log.empty());
}

// Ctrl+Esc asks the active window for the Task List: the default procedure's
// answer is a tasklist event, and a dialog procedure that takes the command
// itself leaves none.
bool g_refuse_tasklist = false;
BOOL TaskListDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      PostMessage(dlg, kStep, 0, 0);
      return TRUE;
    case kStep:
      UserTest::Key(VK_ESCAPE, false, true);
      PostMessage(dlg, kStepTwo, 0, 0);
      return TRUE;
    case kStepTwo:
      EndDialog(dlg, 1);
      return TRUE;
    case WM_SYSCOMMAND:
      return g_refuse_tasklist && (wp & 0xFFF0) == SC_TASKLIST;
    default:
      return FALSE;
  }
}

TEST_F(DialogsTest, CtrlEscReachesTheDefaultProcedureUnlessTheDialogTakesIt) {
  for (bool refuse : {false, true}) {
    g_refuse_tasklist = refuse;
    events_.clear();
    EXPECT_EQ(DialogBoxIndirect(0, &kHiddenFormTemplate, g_owner, TaskListDlgProc, 0), 1);
    std::vector<nlohmann::json> shown = Events("show");
    ASSERT_FALSE(shown.empty());
    std::vector<nlohmann::json> expected;
    if (!refuse) expected.push_back(shown.back()["window"]);
    std::vector<nlohmann::json> got;
    for (const auto& e : Events("tasklist")) got.push_back(e["window"]);
    EXPECT_EQ(got, expected) << refuse;
  }
}

// --- Transcript ---------------------------------------------------------------------------

BOOL CheckInInit(HWND dlg, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_INITDIALOG) {
    CheckDlgButton(dlg, 12, 1);
    SetDlgItemText(dlg, 10, "Your name:");  // before the show: no text event
    ShowWindow(GetDlgItem(dlg, IDCANCEL), SW_HIDE);
    return TRUE;
  }
  return FALSE;
}

TEST_F(DialogsTest, ShowEventDescribesTheDialogAndItsControls) {
  events_.clear();
  HWND dlg = CreateDialogIndirect(0, &kFormTemplate, g_owner, CheckInInit, 0);
  ShowWindow(dlg, SW_SHOWNORMAL);
  auto shows = Events("show");
  ASSERT_EQ(shows.size(), 1u);
  const auto& e = shows[0];
  RECT r;
  GetWindowRect(dlg, &r);
  EXPECT_EQ(e["window"], dlg);
  EXPECT_EQ(e["kind"], "dialog");
  EXPECT_EQ(e["template"], 445);
  EXPECT_EQ(e["caption"], "Form");
  EXPECT_EQ(e["rect"], nlohmann::json::array({r.left, r.top, r.right - r.left, r.bottom - r.top}));
  ASSERT_EQ(e["controls"].size(), 5u);
  const auto& label = e["controls"][0];
  EXPECT_EQ(label["id"], 10);
  EXPECT_EQ(label["class"], "STATIC");
  EXPECT_EQ(label["text"], "Your name:");
  EXPECT_FALSE(label.contains("checked"));
  EXPECT_EQ(e["controls"][2]["checked"], 1);
  RECT ok;
  GetWindowRect(GetDlgItem(dlg, IDOK), &ok);
  EXPECT_EQ(e["controls"][3]["rect"],
            nlohmann::json::array({ok.left, ok.top, ok.right - ok.left, ok.bottom - ok.top}));
  // A control hidden when the dialog came up is marked so; the shown ones are not.
  EXPECT_EQ(e["controls"][4]["id"], IDCANCEL);
  EXPECT_EQ(e["controls"][4].value("hidden", 0), 1);
  for (int i = 0; i < 4; i++) EXPECT_FALSE(e["controls"][i].contains("hidden")) << i;
  EXPECT_TRUE(Events("text").empty());

  SetDlgItemText(dlg, 10, "Name:");
  MoveWindow(dlg, 5, 6, 300, 150, TRUE);
  ShowWindow(dlg, SW_HIDE);
  DestroyWindow(dlg);
  auto text = Events("text");
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0]["window"], dlg);
  EXPECT_EQ(text[0]["control"], 10);
  EXPECT_EQ(text[0]["text"], "Name:");
  auto moves = Events("move");
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0]["rect"], nlohmann::json::array({5, 6, 300, 150}));
  EXPECT_EQ(Events("hide").size(), 1u);
  EXPECT_EQ(Events("destroy").back()["window"], dlg);
}

}  // namespace
