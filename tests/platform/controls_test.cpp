// The standard controls, message boxes and cursors on a running headless
// machine: clicks, Space, the default button, typing and selection in an
// entry field, message box answers and layout, cursor handles.
#include "platform/controls/controls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/display/screen_text.h"
#include "platform/machine.h"
#include "platform/resources/resource.h"
#include "platform/transcript/transcript.h"
#include "platform/user/user.h"
#include "user_test_util.h"

namespace fs = std::filesystem;

namespace {

constexpr int16_t kControlId = 100;
constexpr int16_t kOtherId = 101;

// What the dialogs of these tests heard: WM_COMMAND as (id, notification).
std::vector<std::pair<int, int>> g_commands;

BOOL RecordingDlgProc(HWND, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND) {
    g_commands.emplace_back(wp, HIWORD(static_cast<DWORD>(lp)));
    return TRUE;
  }
  return FALSE;
}

int Clicks(int id) {
  int n = 0;
  for (auto [cid, code] : g_commands) n += cid == id && code == BN_CLICKED;
  return n;
}

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("infsetup_controls_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "c");
    config_.drives = {{'C', (root_ / "c").string(), std::nullopt}};
    config_.start_drive = 'C';
    config_.ui = "headless";
    config_.timeout_ms = 60000;
    g_commands.clear();
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs body as the machine's first task; the answers text drives it.
  MachineResult Run(const std::function<int(HINSTANCE)>& body, const std::string& answers = "") {
    fs::path file = root_ / "answers.txt";
    std::ofstream(file) << answers;
    config_.answers_file = file.string();
    events_.clear();
    int listener = TranscriptAddListener([this](const nlohmann::json& e) { events_.push_back(e); });
    MachineResult r = RunMachine(
        config_, [&](HINSTANCE instance, HINSTANCE, const char*, int16_t) { return body(instance); });
    TranscriptRemoveListener(listener);
    return r;
  }

  std::vector<nlohmann::json> Events(const std::string& kind) const {
    std::vector<nlohmann::json> out;
    for (const auto& e : events_) {
      if (e.value("event", "") == kind) out.push_back(e);
    }
    return out;
  }

  fs::path root_;
  MachineConfig config_;
  std::vector<nlohmann::json> events_;
};

// A modeless dialog holding the given controls, shown.
HWND MakeDialog(HINSTANCE instance, const std::vector<DialogControlTemplate>& controls) {
  static std::vector<DialogControlTemplate> kept;
  kept = controls;
  static DialogTemplate tmpl;
  tmpl = DialogTemplate{1,
                        WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME | DS_SETFONT,
                        10,
                        10,
                        200,
                        100,
                        "Controls",
                        "Helv",
                        8,
                        kept.data(),
                        static_cast<uint16_t>(kept.size())};
  return CreateDialogIndirect(instance, &tmpl, 0, RecordingDlgProc, 0);
}

void Pump() {
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE | PM_NOYIELD)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

void PostKey(WORD vk, bool shift = false) {
  InputEvent e;
  e.kind = InputEvent::Kind::KeyDown;
  e.vk = vk;
  e.shift = shift;
  PostInputEvent(e);
  e.kind = InputEvent::Kind::KeyUp;
  PostInputEvent(e);
  Pump();
}

void PostChars(const std::string& text) {
  for (char c : text) {
    InputEvent e;
    e.kind = InputEvent::Kind::Char;
    e.ch = static_cast<uint8_t>(c);
    PostInputEvent(e);
  }
  Pump();
}

// --- Buttons ----------------------------------------------------------------------------

enum class Press { Click, ReleaseOutside, Space, TwoClicks };

struct ButtonCase {
  const char* name;
  DWORD style;
  Press press;
  int checked;  // BM_GETCHECK afterwards
  int clicks;   // BN_CLICKED heard by the parent
};

const ButtonCase kButtonCases[] = {
    {"auto check box toggles on a click", BS_AUTOCHECKBOX, Press::Click, 1, 1},
    {"auto check box toggles back", BS_AUTOCHECKBOX, Press::TwoClicks, 0, 2},
    {"auto check box toggles on Space", BS_AUTOCHECKBOX, Press::Space, 1, 1},
    {"plain check box leaves the check to its owner", BS_CHECKBOX, Press::Click, 0, 1},
    {"radio button does not check itself", BS_RADIOBUTTON, Press::Click, 0, 1},
    {"radio button does not check itself on Space", BS_RADIOBUTTON, Press::Space, 0, 1},
    {"auto radio button checks itself", BS_AUTORADIOBUTTON, Press::Click, 1, 1},
    {"push button clicks", BS_PUSHBUTTON, Press::Click, 0, 1},
    {"release outside is no click", BS_PUSHBUTTON, Press::ReleaseOutside, 0, 0},
    {"release outside leaves a check box as it was", BS_AUTOCHECKBOX, Press::ReleaseOutside, 0, 0},
};

TEST_F(ControlsTest, ButtonsAnswerClicksAndSpace) {
  for (const ButtonCase& c : kButtonCases) {
    SCOPED_TRACE(c.name);
    g_commands.clear();
    int checked = -1;
    bool pushed_while_down = false;
    MachineResult r = Run([&](HINSTANCE instance) {
      HWND dialog = MakeDialog(instance, {{"BUTTON", "&Button", kControlId, 10, 10, 80, 12,
                                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | c.style}});
      HWND button = GetDlgItem(dialog, kControlId);
      RECT rect;
      GetClientRect(button, &rect);
      LPARAM inside = MAKELPARAM(3, 3);
      LPARAM outside = MAKELPARAM(static_cast<WORD>(rect.right + 20), 3);
      int presses = c.press == Press::TwoClicks ? 2 : 1;
      for (int i = 0; i < presses; ++i) {
        if (c.press == Press::Space) {
          SetFocus(button);
          SendMessage(button, WM_KEYDOWN, VK_SPACE, 0);
          pushed_while_down = (SendMessage(button, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
          SendMessage(button, WM_KEYUP, VK_SPACE, 0);
        } else {
          SendMessage(button, WM_LBUTTONDOWN, MK_LBUTTON, inside);
          pushed_while_down = (SendMessage(button, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
          SendMessage(button, WM_LBUTTONUP, 0, c.press == Press::ReleaseOutside ? outside : inside);
        }
      }
      EXPECT_EQ(SendMessage(button, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
      checked = static_cast<int>(SendMessage(button, BM_GETCHECK, 0, 0));
      DestroyWindow(dialog);
      return 1;
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(pushed_while_down);
    EXPECT_EQ(checked, c.checked);
    EXPECT_EQ(Clicks(kControlId), c.clicks);
  }
}

TEST_F(ControlsTest, AutoRadioButtonClearsTheOthersOfItsGroupOnly) {
  std::vector<int> checks;
  Run([&](HINSTANCE instance) {
    const DWORD radio = WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON;
    HWND dialog = MakeDialog(instance, {{"BUTTON", "A", 1, 10, 10, 60, 12, radio | WS_GROUP | WS_TABSTOP},
                                        {"BUTTON", "B", 2, 10, 24, 60, 12, radio},
                                        {"BUTTON", "C", 3, 10, 38, 60, 12, radio | WS_GROUP},
                                        {"BUTTON", "D", 4, 10, 52, 60, 12, radio}});
    CheckDlgButton(dialog, 1, 1);
    CheckDlgButton(dialog, 3, 1);
    HWND b = GetDlgItem(dialog, 2);
    SendMessage(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    SendMessage(b, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    for (int id = 1; id <= 4; ++id)
      checks.push_back(static_cast<int>(IsDlgButtonChecked(dialog, static_cast<int16_t>(id))));
    DestroyWindow(dialog);
    return 1;
  });
  EXPECT_EQ(checks, (std::vector<int>{0, 1, 1, 0}));
}

TEST_F(ControlsTest, DefaultPushButtonStyleAndDialogCode) {
  Run([&](HINSTANCE instance) {
    HWND dialog = MakeDialog(
        instance, {{"BUTTON", "OK", IDOK, 10, 10, 40, 14, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON},
                   {"BUTTON", "Cancel", IDCANCEL, 60, 10, 40, 14, WS_CHILD | WS_VISIBLE},
                   {"BUTTON", "Box", 3, 10, 30, 60, 12, WS_CHILD | WS_VISIBLE | BS_CHECKBOX},
                   {"BUTTON", "Radio", 4, 10, 44, 60, 12, WS_CHILD | WS_VISIBLE | BS_RADIOBUTTON},
                   {"BUTTON", "Group", 5, 100, 30, 60, 40, WS_CHILD | WS_VISIBLE | BS_GROUPBOX}});
    auto code = [&](int id) {
      return static_cast<UINT>(SendDlgItemMessage(dialog, static_cast<int16_t>(id), WM_GETDLGCODE, 0, 0));
    };
    EXPECT_EQ(code(IDOK), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
    EXPECT_EQ(code(IDCANCEL), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);
    EXPECT_EQ(code(3), DLGC_BUTTON);
    EXPECT_EQ(code(4), DLGC_BUTTON | DLGC_RADIOBUTTON);
    EXPECT_EQ(code(5), DLGC_STATIC);
    // BM_SETSTYLE moves the default.
    SendDlgItemMessage(dialog, IDOK, BM_SETSTYLE, BS_PUSHBUTTON, 1);
    SendDlgItemMessage(dialog, IDCANCEL, BM_SETSTYLE, BS_DEFPUSHBUTTON, 1);
    EXPECT_EQ(code(IDOK), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);
    EXPECT_EQ(code(IDCANCEL), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLong(GetDlgItem(dialog, IDCANCEL), GWL_STYLE)) & 0x0F,
              BS_DEFPUSHBUTTON);
    // Push buttons hold no check; BM_SETSTATE shows them pressed.
    SendDlgItemMessage(dialog, IDOK, BM_SETCHECK, 1, 0);
    EXPECT_EQ(SendDlgItemMessage(dialog, IDOK, BM_GETCHECK, 0, 0), 0);
    SendDlgItemMessage(dialog, IDOK, BM_SETSTATE, 1, 0);
    EXPECT_EQ(SendDlgItemMessage(dialog, IDOK, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
    DestroyWindow(dialog);
    return 1;
  });
}

// Enter in a modal dialog presses the default push button, also when the
// focus is in an entry field; Space toggles the focused check box.
struct EnterCase {
  const char* answers;
  int result;
  int checked;
};

const EnterCase kEnterCases[] = {
    {"", 5, 0},                                 // the default answer: Enter
    {"key Tab\nkey Space\nkey Enter\n", 5, 1},  // Tab to the check box, Space, Enter
};

int g_checked_at_end = -1;

BOOL EnterDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) {
    SetFocus(GetDlgItem(dialog, kControlId));
    return FALSE;
  }
  if (msg == WM_COMMAND && (wp == IDOK || wp == IDCANCEL || wp == 5)) {
    g_checked_at_end = static_cast<int>(IsDlgButtonChecked(dialog, kOtherId));
    EndDialog(dialog, static_cast<int16_t>(wp));
    return TRUE;
  }
  return FALSE;
}

TEST_F(ControlsTest, EnterPressesTheDefaultButtonAndSpaceTogglesTheFocusedBox) {
  static const DialogControlTemplate kControls[] = {
      {"EDIT", "", kControlId, 10, 10, 100, 12, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP},
      {"BUTTON", "Check", kOtherId, 10, 26, 60, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
      {"BUTTON", "OK", IDOK, 10, 44, 40, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP},
      {"BUTTON", "Go", 5, 60, 44, 40, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
  };
  static const DialogTemplate kDialog = {
      2, WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT, 20, 20, 120, 64, "Enter", "Helv", 8, kControls,
      4};
  for (const EnterCase& c : kEnterCases) {
    SCOPED_TRACE(c.answers);
    g_checked_at_end = -1;
    int result = 0;
    MachineResult r = Run(
        [&](HINSTANCE instance) {
          result = DialogBoxIndirect(instance, &kDialog, 0, EnterDlgProc, 0);
          return 1;
        },
        c.answers);
    EXPECT_FALSE(r.watchdog);
    EXPECT_EQ(r.unused_answers, 0);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(g_checked_at_end, c.checked);
  }
}

// --- Entry fields -------------------------------------------------------------------------

// One step of typing: characters, a key (with Shift), or EM_SETSEL.
struct EditStep {
  enum Kind { Chars, Key, ShiftKey, SetSel, Limit } kind;
  const char* chars;
  WORD value;
  WORD value2;
};

struct EditCase {
  const char* name;
  DWORD style;
  const char* initial;
  std::vector<EditStep> steps;
  const char* text;
  int sel_start, sel_end;
};

const std::vector<EditCase>& EditCases() {
  using S = EditStep;
  static const std::vector<EditCase> cases = {
      {"typing makes capitals", ES_UPPERCASE, "", {{S::Chars, "ab1z", 0, 0}}, "AB1Z", 4, 4},
      {"text given makes capitals", ES_UPPERCASE, "c:\\app", {}, "C:\\APP", 0, 0},
      {"lower case field", ES_LOWERCASE, "", {{S::Chars, "AbC", 0, 0}}, "abc", 3, 3},
      {"plain field keeps the case", 0, "", {{S::Chars, "AbC", 0, 0}}, "AbC", 3, 3},
      {"backspace at the end", 0, "abc", {{S::Key, nullptr, VK_END, 0}, {S::Chars, "\b", 0, 0}}, "ab", 2, 2},
      {"backspace at the start does nothing", 0, "abc", {{S::Chars, "\b", 0, 0}}, "abc", 0, 0},
      {"home and delete",
       0,
       "abc",
       {{S::Key, nullptr, VK_END, 0}, {S::Key, nullptr, VK_HOME, 0}, {S::Key, nullptr, VK_DELETE, 0}},
       "bc",
       0,
       0},
      {"delete at the end does nothing",
       0,
       "abc",
       {{S::Key, nullptr, VK_END, 0}, {S::Key, nullptr, VK_DELETE, 0}},
       "abc",
       3,
       3},
      {"arrows move the caret",
       0,
       "abc",
       {{S::Key, nullptr, VK_RIGHT, 0},
        {S::Key, nullptr, VK_RIGHT, 0},
        {S::Key, nullptr, VK_LEFT, 0},
        {S::Chars, "X", 0, 0}},
       "aXbc",
       2,
       2},
      {"shift and arrows select, typing replaces",
       0,
       "abc",
       {{S::ShiftKey, nullptr, VK_RIGHT, 0}, {S::ShiftKey, nullptr, VK_RIGHT, 0}, {S::Chars, "X", 0, 0}},
       "Xc",
       1,
       1},
      {"shift end selects to the end",
       0,
       "abcd",
       {{S::Key, nullptr, VK_RIGHT, 0}, {S::ShiftKey, nullptr, VK_END, 0}},
       "abcd",
       1,
       4},
      {"shift left then backspace deletes the selection",
       0,
       "abc",
       {{S::Key, nullptr, VK_END, 0},
        {S::ShiftKey, nullptr, VK_LEFT, 0},
        {S::ShiftKey, nullptr, VK_LEFT, 0},
        {S::Chars, "\b", 0, 0}},
       "a",
       1,
       1},
      {"EM_SETSEL to the end with 0x7FFF",
       0,
       "abcdef",
       {{S::SetSel, nullptr, 2, 0x7FFF}, {S::Key, nullptr, VK_DELETE, 0}},
       "ab",
       2,
       2},
      {"EM_SETSEL to the end with -1", 0, "abcdef", {{S::SetSel, nullptr, 0, 0xFFFF}}, "abcdef", 0, 6},
      {"EM_SETSEL caret only",
       0,
       "abcdef",
       {{S::SetSel, nullptr, 3, 3}, {S::Chars, "-", 0, 0}},
       "abc-def",
       4,
       4},
      {"EM_SETSEL backwards", 0, "abcdef", {{S::SetSel, nullptr, 4, 1}}, "abcdef", 1, 4},
      {"the limit stops typing", 0, "", {{S::Limit, nullptr, 3, 0}, {S::Chars, "abcd", 0, 0}}, "abc", 3, 3},
      {"typing over a selection at the limit",
       0,
       "abc",
       {{S::Limit, nullptr, 3, 0}, {S::SetSel, nullptr, 0, 1}, {S::Chars, "X", 0, 0}},
       "Xbc",
       1,
       1},
  };
  return cases;
}

TEST_F(ControlsTest, EntryFieldTypingAndSelection) {
  for (const EditCase& c : EditCases()) {
    SCOPED_TRACE(c.name);
    std::string text;
    DWORD sel = 0;
    Run([&](HINSTANCE instance) {
      HWND dialog =
          MakeDialog(instance, {{"EDIT", c.initial, kControlId, 10, 10, 150, 12,
                                 WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | c.style}});
      HWND edit = GetDlgItem(dialog, kControlId);
      SetFocus(edit);
      SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(0, 0));
      for (const EditStep& s : c.steps) {
        switch (s.kind) {
          case EditStep::Chars:
            PostChars(s.chars);
            break;
          case EditStep::Key:
          case EditStep::ShiftKey:
            PostKey(s.value, s.kind == EditStep::ShiftKey);
            break;
          case EditStep::SetSel:
            SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(s.value, s.value2));
            break;
          case EditStep::Limit:
            SendMessage(edit, EM_LIMITTEXT, s.value, 0);
            break;
        }
      }
      char buf[64] = {};
      GetWindowText(edit, buf, sizeof buf);
      text = buf;
      sel = static_cast<DWORD>(SendMessage(edit, EM_GETSEL, 0, 0));
      DestroyWindow(dialog);
      return 1;
    });
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(LOWORD(sel), c.sel_start);
    EXPECT_EQ(HIWORD(sel), c.sel_end);
  }
}

TEST_F(ControlsTest, EntryFieldNotifiesAndRefusesWhatDoesNotFit) {
  std::string narrow, scrolling;
  int changes = 0, updates = 0;
  Run([&](HINSTANCE instance) {
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP;
    HWND dialog = MakeDialog(instance, {{"EDIT", "", kControlId, 10, 10, 20, 12, style},
                                        {"EDIT", "", kOtherId, 10, 30, 20, 12, style | ES_AUTOHSCROLL}});
    const std::string typed(30, 'W');
    char buf[64] = {};
    SetFocus(GetDlgItem(dialog, kControlId));
    g_commands.clear();
    PostChars("ab");
    for (auto [id, code] : g_commands) {
      changes += id == kControlId && code == EN_CHANGE;
      updates += id == kControlId && code == EN_UPDATE;
    }
    SendDlgItemMessage(dialog, kControlId, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
    PostChars(typed);
    GetDlgItemText(dialog, kControlId, buf, sizeof buf);
    narrow = buf;
    SetFocus(GetDlgItem(dialog, kOtherId));
    PostChars(typed);
    GetDlgItemText(dialog, kOtherId, buf, sizeof buf);
    scrolling = buf;
    DestroyWindow(dialog);
    return 1;
  });
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(updates, 2);
  // A field without automatic scrolling takes what it can show, and beeps.
  EXPECT_GT(narrow.size(), 0u);
  EXPECT_LT(narrow.size(), 30u);
  EXPECT_FALSE(Events("beep").empty());
  EXPECT_EQ(scrolling, std::string(30, 'W'));
}

TEST_F(ControlsTest, StaticIconControlLoadsItsIconAndTakesItsSize) {
  static const char* const kRows[32] = {};
  static const ImageTemplate kIcons[] = {{1000, 0, 0, kRows}};
  static const ResourceTable kTable = {"TEST", nullptr, 0, nullptr, 0, nullptr, 0, kIcons, 1};
  HICON shown = 0, loaded = 0;
  RECT rect;
  Run([&](HINSTANCE instance) {
    RegisterModuleResources(instance, &kTable);
    HWND dialog = MakeDialog(
        instance, {{"STATIC", "#1000", kControlId, 8, 30, 23, 18, WS_CHILD | WS_VISIBLE | SS_ICON}});
    HWND icon = GetDlgItem(dialog, kControlId);
    shown = static_cast<HICON>(SendMessage(icon, STM_GETICON, 0, 0));
    loaded = LoadIcon(instance, MAKEINTRESOURCE(1000));
    GetClientRect(icon, &rect);
    DestroyWindow(dialog);
    return 1;
  });
  EXPECT_NE(shown, 0);
  EXPECT_EQ(shown, loaded);
  EXPECT_EQ(rect.right - rect.left, 32);
  EXPECT_EQ(rect.bottom - rect.top, 32);
}

// --- Message boxes ---------------------------------------------------------------------

struct BoxCase {
  UINT style;
  const char* answers;
  int result;
  const char* answer;
};

const BoxCase kBoxCases[] = {
    {MB_OK, "", IDOK, "ok"},
    {MB_YESNO, "", IDYES, "yes"},
    {MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2 | MB_SYSTEMMODAL, "", IDNO, "no"},
    {MB_YESNOCANCEL | MB_DEFBUTTON3, "", IDCANCEL, "cancel"},
    {MB_OK | MB_ICONHAND, "key Esc\n", IDOK, "ok"},
    {MB_OKCANCEL, "key Esc\n", IDCANCEL, "cancel"},
    {MB_YESNO, "key Esc\n", IDYES, "yes"},  // no Cancel: Esc does nothing, then the default answer
    {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, "", IDRETRY, "retry"},
    {MB_YESNO, "answer no\n", IDNO, "no"},
    {MB_RETRYCANCEL, "key Tab\nkey Enter\n", IDCANCEL, "cancel"},
};

TEST_F(ControlsTest, MessageBoxAnswersAndItsTranscriptEvent) {
  for (const BoxCase& c : kBoxCases) {
    SCOPED_TRACE(testing::Message() << "style " << c.style << " answers " << c.answers);
    int result = 0;
    MachineResult r = Run(
        [&](HINSTANCE) {
          result = MessageBox(0, "Application installation is not yet complete.", "Exit Install", c.style);
          return 1;
        },
        c.answers);
    EXPECT_FALSE(r.watchdog);
    EXPECT_EQ(result, c.result);
    auto boxes = Events("messagebox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].value("caption", ""), "Exit Install");
    EXPECT_EQ(boxes[0].value("text", ""), "Application installation is not yet complete.");
    EXPECT_EQ(boxes[0].value("style", -1), static_cast<int>(c.style));
    EXPECT_EQ(boxes[0].value("answer", ""), c.answer);
  }
}

TEST_F(ControlsTest, MessageBoxDisablesOnlyALiveOwner) {
  // While the box is up: is the owner enabled, and is the other window?
  std::vector<std::pair<bool, bool>> seen;
  Run([&](HINSTANCE instance) {
    WNDCLASS wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = "Plain";
    RegisterClass(&wc);
    HWND owner =
        CreateWindow("Plain", "Owner", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, 0, 0, instance, nullptr);
    HWND other =
        CreateWindow("Plain", "Other", WS_POPUP | WS_VISIBLE, 200, 0, 100, 100, 0, 0, instance, nullptr);
    HWND gone = CreateWindow("Plain", "Gone", WS_POPUP, 0, 200, 100, 100, 0, 0, instance, nullptr);
    DestroyWindow(gone);
    int listener = TranscriptAddListener([&](const nlohmann::json& e) {
      if (e.value("event", "") == "show" && e.value("kind", "") == "dialog") {
        seen.emplace_back(IsWindowEnabled(owner) != 0, IsWindowEnabled(other) != 0);
      }
    });
    HWND child = CreateWindow("Plain", "", WS_CHILD | WS_VISIBLE, 5, 5, 20, 20, owner, 0, instance, nullptr);
    MessageBox(owner, "With an owner", "Box", MB_OK);
    MessageBox(child, "A control's window owns it", "Box", MB_OK);
    MessageBox(0, "Without an owner", "Box", MB_OK);
    EXPECT_EQ(MessageBox(gone, "Owner gone", "Box", MB_OK), IDOK);
    TranscriptRemoveListener(listener);
    EXPECT_TRUE(IsWindowEnabled(owner));
    return 1;
  });
  EXPECT_EQ(seen,
            (std::vector<std::pair<bool, bool>>{{false, true}, {false, true}, {true, true}, {true, true}}));
}

// A click on another window's button while a box is up reaches it, unless
// the box is system modal; a click on the box's OK answers it.
TEST_F(ControlsTest, SystemModalBoxRefusesInputToOtherWindows) {
  for (bool system_modal : {false, true}) {
    SCOPED_TRACE(system_modal ? "system modal" : "no owner");
    g_commands.clear();
    MachineResult r = Run([&](HINSTANCE instance) {
      HWND dialog = MakeDialog(
          instance, {{"BUTTON", "Other", kControlId, 4, 4, 40, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP}});
      RECT other;
      GetWindowRect(GetDlgItem(dialog, kControlId), &other);
      auto click = [](int x, int y) {
        InputEvent e;
        e.x = x;
        e.y = y;
        for (auto kind :
             {InputEvent::Kind::MouseMove, InputEvent::Kind::MouseDown, InputEvent::Kind::MouseUp}) {
          e.kind = kind;
          PostInputEvent(e);
        }
      };
      int listener = TranscriptAddListener([&](const nlohmann::json& e) {
        if (e.value("event", "") != "show" || e.value("caption", "") != "Box") return;
        click((other.left + other.right) / 2, (other.top + other.bottom) / 2);
        for (const auto& c : e["controls"]) {
          if (c.value("text", "") != "OK") continue;
          int x = c["rect"][0], y = c["rect"][1], w = c["rect"][2], h = c["rect"][3];
          click(x + w / 2, y + h / 2);
        }
      });
      int answer = MessageBox(0, "Modal?", "Box", MB_OK | (system_modal ? MB_SYSTEMMODAL : 0));
      TranscriptRemoveListener(listener);
      DestroyWindow(dialog);
      return answer;
    });
    EXPECT_FALSE(r.watchdog);
    EXPECT_EQ(r.exit_code, IDOK);
    EXPECT_EQ(Clicks(kControlId), system_modal ? 0 : 1);
  }
}

TEST_F(ControlsTest, MessageBoxTextLinesMakeTheBoxTaller) {
  MessageBoxLayout one, two, wrapped;
  int screen_width = 0;
  std::string many_words = "word";
  for (int i = 0; i < 40; ++i) many_words += " word";
  Run([&](HINSTANCE) {
    one = LayoutMessageBox("Application installation is not yet complete.", "Exit Install", MB_YESNO);
    two = LayoutMessageBox(
        "Application installation is not yet complete.\nAre you sure you want to exit Install ?",
        "Exit Install", MB_YESNO);
    wrapped = LayoutMessageBox(many_words.c_str(), "", MB_OK);
    screen_width = GetSystemMetrics(SM_CXSCREEN);
    return 1;
  });
  ASSERT_EQ(one.lines.size(), 1u);
  ASSERT_EQ(two.lines.size(), 2u);
  EXPECT_EQ(two.lines[1], "Are you sure you want to exit Install ?");
  int line_height = (one.text.bottom - one.text.top);
  EXPECT_GT(line_height, 0);
  EXPECT_EQ(two.client_height - one.client_height, line_height);
  // A long line wraps at spaces, and nothing is lost.
  EXPECT_GE(wrapped.lines.size(), 2u);
  std::string rejoined;
  for (const auto& line : wrapped.lines) rejoined += (rejoined.empty() ? "" : " ") + line;
  EXPECT_EQ(rejoined, many_words);
  EXPECT_LT(wrapped.client_width, screen_width);
  // Buttons sit below the text, inside the box, the default one marked.
  for (const auto& b : two.buttons) {
    EXPECT_GE(b.rect.top, two.text.bottom);
    EXPECT_LE(b.rect.bottom, two.client_height);
    EXPECT_LE(b.rect.right, two.client_width);
  }
  EXPECT_TRUE(two.buttons[0].is_default);
}

// The text control wraps with DrawText at the width the layout gave it: it
// must come out with the layout's lines, or a line would be cut off.
TEST_F(ControlsTest, MessageBoxTextControlBreaksWhereTheLayoutDid) {
  std::string words;
  for (int i = 0; i < 30; ++i) words += "installation ";
  const std::string texts[] = {
      "Application installation is not yet complete.\nAre you sure you want to exit Install ?",
      words,
      std::string(90, 'W') + " tail words here",
      "two  spaces   between  words " + words,
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    MessageBoxLayout layout;
    int drawn_height = -1;
    Run([&](HINSTANCE) {
      layout = LayoutMessageBox(text.c_str(), "Caption", MB_OK | MB_ICONHAND);
      HDC hdc = GetDC(0);
      HGDIOBJ old = SelectObject(hdc, SystemFont());
      RECT r = layout.text;
      drawn_height = DrawText(hdc, text.c_str(), static_cast<int16_t>(text.size()), &r,
                              DT_LEFT | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
      SelectObject(hdc, old);
      ReleaseDC(0, hdc);
      return 1;
    });
    EXPECT_EQ(drawn_height, layout.text.bottom - layout.text.top);
    EXPECT_LE(layout.text.right, layout.client_width);
  }
}

TEST_F(ControlsTest, MessageBoxIsCentredAndShownWithItsParts) {
  nlohmann::json show;
  Run([&](HINSTANCE) {
    MessageBox(0, "Cannot find the file.", "", MB_OK | MB_ICONEXCLAMATION);
    return 1;
  });
  for (const auto& e : Events("show")) {
    if (e.value("kind", "") == "dialog") show = e;
  }
  ASSERT_TRUE(show.contains("rect"));
  int x = show["rect"][0], y = show["rect"][1], w = show["rect"][2], h = show["rect"][3];
  EXPECT_LE(std::abs(x + w / 2 - 320), 1);
  EXPECT_LE(std::abs(y + h / 2 - 240), 1);
  std::vector<std::string> texts;
  for (const auto& c : show["controls"]) texts.push_back(c.value("text", ""));
  EXPECT_EQ(texts, (std::vector<std::string>{"", "Cannot find the file.", "OK"}));
}

TEST(MessageBoxLines, BreakAtLineFeedsAndWhereTooWide) {
  struct Case {
    const char* text;
    int max_width;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"one\ntwo", 20, {"one", "two"}},
      {"one\r\ntwo", 20, {"one", "two"}},
      {"a\n\nb", 20, {"a", "", "b"}},
      {"end\n", 20, {"end", ""}},
      {"", 20, {""}},
      {"aa bb cc", 5, {"aa bb", "cc"}},
      {"aa bb cc", 4, {"aa", "bb", "cc"}},
      {"abcdefgh", 3, {"abcdefgh"}},  // a word wider than a line stays whole
      {"ab cdefgh", 4, {"ab", "cdefgh"}},
      {"a  b c", 4, {"a  b", "c"}},
      {"ab   cd", 4, {"ab", "cd"}},  // spaces at a break are dropped
  };
  auto width = [](const std::string& s) { return static_cast<int>(s.size()); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(BreakTextLines(c.text, c.max_width, width), c.lines);
  }
}

// --- Cursors and icons -------------------------------------------------------------------

TEST_F(ControlsTest, CursorHandlesAreStableAndSetCursorReturnsThePrevious) {
  static const char* const kRows[32] = {};
  static const ImageTemplate kCursors[] = {{500, 16, 16, kRows}};
  static const ResourceTable kTable = {"TEST", nullptr, 0, nullptr, 0, kCursors, 1, nullptr, 0};
  std::vector<HCURSOR> previous;
  Run([&](HINSTANCE instance) {
    RegisterModuleResources(instance, &kTable);
    HCURSOR arrow = LoadCursor(0, MAKEINTRESOURCE(IDC_ARROW));
    HCURSOR wait = LoadCursor(0, MAKEINTRESOURCE(IDC_WAIT));
    HCURSOR frame = LoadCursor(instance, MAKEINTRESOURCE(500));
    EXPECT_NE(arrow, 0);
    EXPECT_NE(frame, 0);
    EXPECT_NE(arrow, wait);
    EXPECT_EQ(LoadCursor(0, MAKEINTRESOURCE(IDC_ARROW)), arrow);
    EXPECT_EQ(LoadCursor(instance, "#500"), frame);
    EXPECT_EQ(LoadCursor(instance, MAKEINTRESOURCE(501)), 0);
    EXPECT_EQ(LoadCursor(0, MAKEINTRESOURCE(500)), 0);
    const IconImage* image = IconImageFromHandle(arrow);
    EXPECT_TRUE(image && image->hot_x == 0 && image->hot_y == 0 && image->and_mask[0] == 0);
    EXPECT_EQ(IconImageFromHandle(frame)->hot_x, 16);
    for (HICON icon : {IDI_HAND, IDI_EXCLAMATION, IDI_QUESTION, IDI_ASTERISK, IDI_APPLICATION}) {
      EXPECT_NE(LoadIcon(0, MAKEINTRESOURCE(icon)), 0) << icon;
    }
    SetCursor(0);
    for (HCURSOR c : {frame, frame, arrow, HCURSOR{0}}) previous.push_back(SetCursor(c));
    EXPECT_EQ(GetCursor(), 0);
    EXPECT_EQ(previous, (std::vector<HCURSOR>{0, frame, frame, arrow}));
    return 1;
  });
  std::vector<int> changes;
  for (const auto& e : Events("cursor")) changes.push_back(e.value("cursor", -1));
  // Only changes are written: the machine's own class cursor may come first.
  ASSERT_GE(changes.size(), 3u);
  EXPECT_EQ(std::vector<int>(changes.end() - 3, changes.end()), (std::vector<int>{500, IDC_ARROW, 0}));
}

}  // namespace

namespace {

// A program's own progress class shows as a bar on the text display only
// once it is described, with the range and position from its words.
TEST_F(UserTest, TextScreenShowsADescribedProgressClass) {
  RegisterTestClass();
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.cbWndExtra = 4;
  wc.lpszClassName = "Bar";
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND top = MakeWindow(WS_POPUP | WS_VISIBLE | WS_CAPTION, 0, 0, 10, 10, 300, 100, "Copying");
  HWND bar = CreateWindow("Bar", "", WS_CHILD | WS_VISIBLE, 10, 10, 200, 20, top, static_cast<HANDLE>(7), 0,
                          nullptr);
  SetWindowWord(bar, 0, 200);
  SetWindowWord(bar, 2, 50);
  auto bars = [top] {
    std::vector<int> out;
    for (const TextWindow& w : DescribeScreen().windows)
      if (w.hwnd == top)
        for (const TextControl& c : w.controls)
          if (c.kind == TextControl::Kind::Progress) out.push_back(c.percent);
    return out;
  };
  EXPECT_EQ(bars(), std::vector<int>{});
  DescribeClassAsProgress("BAR", 0, 2);
  EXPECT_EQ(bars(), std::vector<int>{25});
  SetWindowWord(bar, 2, 500);  // past the range: full
  EXPECT_EQ(bars(), std::vector<int>{100});
  ControlsReset();
  EXPECT_EQ(bars(), std::vector<int>{});
}

}  // namespace
