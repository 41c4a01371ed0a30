// Input from the person and the answers file: mnemonics in dialogs and
// message boxes, clicks on disabled windows, and screenshots of screens
// that never wait for input.
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/answers/answers.h"
#include "user_test_util.h"

namespace fs = std::filesystem;

namespace {

constexpr UINT kInputStep = WM_USER + 100;
constexpr int16_t kApply = 3;
constexpr int16_t kNameEdit = 11;
constexpr int16_t kOption = 12;
constexpr int16_t kDisabled = 13;

const DialogControlTemplate kInputFormControls[] = {
    {"STATIC", "&Name:", 10, 4, 4, 40, 8, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {"EDIT", "", kNameEdit, 50, 4, 80, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER},
    {"BUTTON", "&Option", kOption, 4, 20, 60, 10, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
    {"BUTTON", "&Later", kDisabled, 70, 20, 60, 10,
     WS_CHILD | WS_VISIBLE | WS_DISABLED | WS_TABSTOP | BS_PUSHBUTTON},
    {"BUTTON", "&Apply", kApply, 4, 40, 40, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {"BUTTON", "OK", IDOK, 50, 40, 40, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {"BUTTON", "Cancel", IDCANCEL, 96, 40, 40, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
};
const DialogTemplate kInputFormTemplate = {
    0, WS_POPUP | WS_CAPTION | DS_MODALFRAME, 10, 10, 140, 60, "Form", nullptr, 0, kInputFormControls, 7};

// What the form saw: the commands of its buttons other than OK, and at its
// end the edit field's text and the check box.
std::vector<std::string> g_input_log;

BOOL FormProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      if (wp == IDOK || wp == IDCANCEL) {
        char text[32];
        GetDlgItemText(dlg, kNameEdit, text, sizeof text);
        g_input_log.push_back(std::string(wp == IDOK ? "ok" : "cancel") + " name=" + text +
                              " option=" + std::to_string(IsDlgButtonChecked(dlg, kOption)));
        EndDialog(dlg, static_cast<int16_t>(wp));
      } else if (wp == kApply || wp == kDisabled) {
        g_input_log.push_back("pressed " + std::to_string(wp));
      }
      return TRUE;
    default:
      return FALSE;
  }
}

class InputTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    RegisterTestClass();
    g_input_log.clear();
    g_hook = nullptr;
  }
  void TearDown() override {
    AnswersReset();
    g_hook = nullptr;
    UserTest::TearDown();
  }

  // Runs `main` as the first task with the answers; the default answers do
  // the rest.
  int RunWithAnswers(const std::string& answers, int (*main)()) {
    std::string error;
    EXPECT_TRUE(AnswersParse(answers, &error)) << error;
    bool watchdog = true;
    int code = RunFirstTask([main](HINSTANCE, HINSTANCE, const char*, int16_t) { return main(); }, &watchdog);
    EXPECT_FALSE(watchdog) << answers;
    EXPECT_TRUE(AnswersUnused().empty()) << answers;
    return code;
  }
};

TEST_F(InputTest, MessageBoxButtonsAnswerToTheirLetters) {
  struct Case {
    const char* answers;
    int want;
  };
  // No is the default button: Enter would answer No.
  const Case cases[] = {
      {"key Y\n", IDYES},     {"key N\n", IDNO},           {"key Shift+Y\n", IDYES},
      {"key Alt+Y\n", IDYES}, {"key Tab\nkey Y\n", IDYES}, {"key X\n", IDNO},
  };
  for (const Case& c : cases) {
    int code = RunWithAnswers(c.answers, [] {
      return static_cast<int>(
          MessageBox(0, "Go on?", "Question", MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2));
    });
    EXPECT_EQ(code, c.want) << c.answers;
  }
}

TEST_F(InputTest, DialogMnemonics) {
  struct Case {
    const char* what;
    const char* answers;
    std::vector<std::string> log;
  };
  // The edit field has the focus first and takes letters as typing.
  const Case cases[] = {
      {"a letter in the edit field is typed", "key a\n", {"ok name=a option=0"}},
      {"Alt and a letter presses the push button", "key Alt+A\n", {"pressed 3", "ok name= option=0"}},
      {"Alt and a letter clicks the check box", "key Alt+O\n", {"ok name= option=1"}},
      {"a letter on a button presses another", "key Alt+O\nkey a\n", {"pressed 3", "ok name= option=1"}},
      {"a label hands the focus to its field", "key Tab\nkey Alt+N\nkey b\n", {"ok name=b option=0"}},
      {"a disabled button is not pressed", "key Tab\nkey l\n", {"ok name= option=0"}},
      {"a letter no control has does nothing", "key Tab\nkey z\n", {"ok name= option=0"}},
  };
  for (const Case& c : cases) {
    g_input_log.clear();
    int code = RunWithAnswers(c.answers, [] {
      return static_cast<int>(DialogBoxIndirect(0, &kInputFormTemplate, 0, FormProc, 0));
    });
    EXPECT_EQ(code, IDOK) << c.what;
    EXPECT_EQ(g_input_log, c.log) << c.what;
  }
}

// A click on a disabled window goes nowhere: the dialog stays active with
// its focus, and Enter still reaches it.
bool g_on_button = false;  // click the dialog's disabled button, else the disabled owner
HWND g_dialog = 0;
HWND g_active_after = 0;
HWND g_focus_before = 0;
HWND g_focus_after = 0;

BOOL ClickThenEnterProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      PostMessage(dlg, kInputStep, 0, 0);
      return TRUE;
    case kInputStep: {
      g_dialog = dlg;
      g_focus_before = GetFocus();
      if (g_on_button) {
        UserTest::ClickCentre(GetDlgItem(dlg, kDisabled));
      } else {
        RECT r;
        GetWindowRect(dlg, &r);
        UserTest::ClickAt(r.right + 20, r.bottom + 20);
      }
      MSG m;
      while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD)) DispatchMessage(&m);
      g_active_after = GetActiveWindow();
      g_focus_after = GetFocus();
      UserTest::Key(VK_RETURN);
      return TRUE;
    }
    default:
      return FormProc(dlg, msg, wp, 0);
  }
}

TEST_F(InputTest, AClickOnADisabledWindowLeavesActivationAndFocus) {
  HWND main = MakeWindow(WS_CAPTION | WS_VISIBLE, 0, 0, 0, 0, 640, 480, "Main");
  g_hook = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_LBUTTONDOWN || m == WM_MOUSEACTIVATE) g_input_log.push_back("main got " + std::to_string(m));
    return DefWindowProc(h, m, w, l);
  };
  for (bool on_button : {false, true}) {
    const char* what = on_button ? "the dialog's disabled button" : "the disabled owner";
    g_input_log.clear();
    g_on_button = on_button;
    int code = DialogBoxIndirect(0, &kInputFormTemplate, main, ClickThenEnterProc, 0);
    EXPECT_EQ(code, IDOK) << what;
    EXPECT_EQ(g_input_log, (std::vector<std::string>{"ok name= option=0"})) << what;
    EXPECT_EQ(g_active_after, g_dialog) << what;
    EXPECT_EQ(g_focus_after, g_focus_before) << what;
    EXPECT_NE(g_focus_before, 0) << what;
  }
}

// A click goes through what answers its hit test with HTTRANSPARENT (empty
// static controls lying over buttons and the edit field, a group box
// around them) to the control beneath, as far as the dialog itself.
constexpr int16_t kCover = 20;
const DialogControlTemplate kCoveredControls[] = {
    {"BUTTON", "Box", 30, 2, 2, 136, 56, WS_CHILD | WS_VISIBLE | BS_GROUPBOX},
    {"EDIT", "", kNameEdit, 50, 4, 80, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER},
    {"BUTTON", "&Apply", kApply, 4, 40, 40, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {"BUTTON", "OK", IDOK, 50, 40, 40, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {"BUTTON", "Cancel", IDCANCEL, 96, 40, 40, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    // Empty texts over the lower half of the buttons and over the field.
    {"STATIC", "", kCover, 0, 47, 140, 10, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {"STATIC", "", kCover + 1, 40, 2, 100, 16, WS_CHILD | WS_VISIBLE | SS_LEFT},
};
const DialogTemplate kCoveredTemplate = {
    0, WS_POPUP | WS_CAPTION | DS_MODALFRAME, 10, 10, 140, 60, "Covered", nullptr, 0, kCoveredControls, 7};

int16_t g_click_on = 0;  // the control whose centre is clicked; 0: the dialog's empty corner

BOOL ClickThroughProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      PostMessage(dlg, kInputStep, 0, 0);
      return TRUE;
    case kInputStep: {
      if (g_click_on) {
        RECT r;
        GetWindowRect(GetDlgItem(dlg, g_click_on), &r);
        // Low in the control, where the cover lies over buttons.
        UserTest::ClickAt((r.left + r.right) / 2, (r.top + 2 * r.bottom) / 3);
      } else {
        RECT r;
        GetWindowRect(dlg, &r);
        UserTest::ClickAt(r.left + 8, r.bottom - 6);
      }
      MSG m;
      while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD)) DispatchMessage(&m);
      HWND focus = GetFocus();
      g_input_log.push_back("focus " + std::to_string(focus ? GetDlgCtrlID(focus) : 0));
      // Typing reaches the field only when the click gave it the focus.
      UserTest::Key('X');
      InputEvent e;
      e.kind = InputEvent::Kind::Char;
      e.ch = 'x';
      PostInputEvent(e);
      while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD))
        if (!IsDialogMessage(dlg, &m)) DispatchMessage(&m);
      FormProc(dlg, WM_COMMAND, IDCANCEL, 0);
      return TRUE;
    }
    default:
      return FormProc(dlg, msg, wp, 0);
  }
}

TEST_F(InputTest, AClickGoesThroughTransparentControlsToTheOneBeneath) {
  struct Case {
    const char* what;
    int16_t control;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"a button under an empty text is pressed",
       kApply,
       {"pressed 3", "focus " + std::to_string(kApply), "cancel name= option=0"}},
      {"the default button under an empty text",
       IDOK,
       {"ok name= option=0", "focus " + std::to_string(IDOK), "cancel name= option=0"}},
      {"the field under an empty text takes the focus and the typing",
       kNameEdit,
       {"focus " + std::to_string(kNameEdit), "cancel name=x option=0"}},
      {"inside the group box, on nothing, the dialog keeps its focus",
       0,
       {"focus " + std::to_string(kNameEdit), "cancel name=x option=0"}},
  };
  for (const Case& c : cases) {
    g_input_log.clear();
    g_click_on = c.control;
    DialogBoxIndirect(0, &kCoveredTemplate, 0, ClickThroughProc, 0);
    EXPECT_EQ(g_input_log, c.log) << c.what;
  }
}

// Screens that never wait for input are saved too: once a newly shown
// window has painted, at the next present or poll; a window that goes
// before it painted leaves none, and no screen is saved twice.
const DialogControlTemplate kOkControls[] = {
    {"BUTTON", "OK", IDOK, 10, 10, 40, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
};
const DialogTemplate kOkTemplate = {
    0, WS_POPUP | WS_CAPTION | DS_MODALFRAME, 10, 10, 60, 40, "Hello", nullptr, 0, kOkControls, 1};

int ScreensOfWork() {
  // Shown, painted at once, then work that only polls.
  HWND progress = MakeWindow(WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 100, 100, 200, 100, "Progress");
  UpdateWindow(progress);
  MSG m;
  for (int file = 0; file < 3; ++file)
    PeekMessage(&m, 0, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE | PM_NOYIELD);
  DestroyWindow(progress);
  // Shown without a caption, given one before it paints.
  HWND late = MakeWindow(WS_POPUP | WS_CAPTION, 0, 0, 100, 100, 200, 100, "");
  ShowWindow(late, SW_SHOWNORMAL);
  SetWindowText(late, "Filled");
  UpdateWindow(late);
  DestroyWindow(late);
  // Gone before it ever painted.
  DestroyWindow(MakeWindow(WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 100, 100, 200, 100, "Never"));
  // Painted, then the machine goes idle in its modal loop.
  return DialogBoxIndirect(
      0, &kOkTemplate, 0,
      [](HWND dlg, UINT msg, WPARAM wp, LPARAM) -> BOOL {
        if (msg == WM_COMMAND) EndDialog(dlg, static_cast<int16_t>(wp));
        return msg == WM_INITDIALOG || msg == WM_COMMAND;
      },
      0);
}

// The colour of one pixel of a saved screen.
COLORREF PixelOf(const fs::path& png, int x, int y) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png.c_str())) return 0xFFFFFFFF;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return 0xFFFFFFFF;
  const uint8_t* p = &rgb[(static_cast<size_t>(y) * image.width + x) * 3];
  return RGB(p[0], p[1], p[2]);
}

TEST_F(InputTest, ScreensOfWorkThatNeverWaitsAreSaved) {
  fs::path dir = fs::temp_directory_path() / ("user_work_shots_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  config_.screenshot_dir = dir.string();
  Reconfigure();
  bool watchdog = true;
  int code =
      RunFirstTask([](HINSTANCE, HINSTANCE, const char*, int16_t) { return ScreensOfWork(); }, &watchdog);
  EXPECT_EQ(code, IDOK);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"001-Progress.png", "002-Filled.png", "003-Hello.png"}));
  // The progress window is on its picture, painted: its client area in the
  // window colour over the desktop.
  EXPECT_EQ(PixelOf(dir / "001-Progress.png", 200, 160), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(PixelOf(dir / "001-Progress.png", 20, 20), GetSysColor(COLOR_BACKGROUND));
  fs::remove_all(dir);
}

}  // namespace
