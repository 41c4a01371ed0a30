// machine-demo: a small Windows program that exercises the machine end to
// end. It registers a class, shows a maximised window, asks in a dialog of
// its own resources where to go, confirms in a message box, writes a file
// there and ends with exit code 1 (done) or 0 (cancelled).
//
//   machine-demo [install options] [DISK]
#include <cstdio>
#include <string>

#include "host/options.h"
#include "platform/dos/dos.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/resources/resource.h"
#include "platform/user/user.h"

extern const ResourceTable kDemoResources;

namespace {

constexpr UINT kTitle = 1;
constexpr UINT kDefaultDir = 2;
constexpr UINT kConfirm = 3;
constexpr UINT kYes = 4;
constexpr UINT kNo = 5;
constexpr UINT kEnglish = 6;
constexpr UINT kDeutsch = 7;
constexpr UINT kFileName = 8;
constexpr UINT kFileText = 9;
constexpr UINT kClassName = 10;

constexpr WORD kDialog = 100;
constexpr int16_t kDirField = 200;
constexpr int16_t kBackupBox = 201;
constexpr int16_t kFirstLanguage = 202;
constexpr int16_t kLastLanguage = 203;

constexpr int kTextSize = 150;
constexpr int kMessageSize = 400;
constexpr COLORREF kBackground = RGB(0, 0, 128);

struct DemoState {
  HINSTANCE instance = 0;
  char dir[kTextSize] = {};
  bool backup = false;
  int16_t language = kFirstLanguage;
};

DemoState g_demo;

std::string Text(UINT id) {
  char buf[kMessageSize] = {};
  LoadString(g_demo.instance, id, buf, sizeof buf);
  return buf;
}

LRESULT DEMOWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProc(hwnd, msg, wp, lp); }

BOOL DEMODLGPROC(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      SetDlgItemText(dialog, kDirField, Text(kDefaultDir).c_str());
      CheckRadioButton(dialog, kFirstLanguage, kLastLanguage, kFirstLanguage);
      return TRUE;
    case WM_SYSCOMMAND:
      return wp == SC_TASKLIST;
    case WM_COMMAND:
      switch (static_cast<int16_t>(wp)) {
        case kFirstLanguage:
        case kLastLanguage:
          CheckRadioButton(dialog, kFirstLanguage, kLastLanguage, static_cast<int16_t>(wp));
          return TRUE;
        case IDOK:
          GetDlgItemText(dialog, kDirField, g_demo.dir, sizeof g_demo.dir);
          g_demo.backup = IsDlgButtonChecked(dialog, kBackupBox) != 0;
          g_demo.language = IsDlgButtonChecked(dialog, kLastLanguage) ? kLastLanguage : kFirstLanguage;
          EndDialog(dialog, 1);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// Makes the directory and writes the demo's file into it.
bool WriteDemoFile() {
  DosMakeDir(g_demo.dir);
  std::string path = std::string(g_demo.dir) + Text(kFileName);
  HFILE f = _lcreat(path.c_str(), 0);
  if (f == HFILE_ERROR) return false;
  std::string text = Text(kFileText);
  UINT written = _lwrite(f, text.data(), static_cast<UINT>(text.size()));
  _lclose(f);
  return written == text.size();
}

int DemoMain(HINSTANCE instance, HINSTANCE, const char*, int16_t) {
  g_demo = DemoState{};
  g_demo.instance = instance;
  RegisterModuleResources(instance, &kDemoResources);
  std::string class_name = Text(kClassName);
  std::string title = Text(kTitle);

  WNDCLASS wc{};
  wc.lpfnWndProc = DEMOWNDPROC;
  wc.hInstance = instance;
  wc.hbrBackground = CreateSolidBrush(kBackground);
  wc.hCursor = LoadCursor(0, MAKEINTRESOURCE(IDC_ARROW));
  wc.lpszClassName = class_name.c_str();
  if (!RegisterClass(&wc)) return 0;
  HWND main = CreateWindow(class_name.c_str(), title.c_str(), WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN, 0,
                           0, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, instance, nullptr);
  if (!main) return 0;
  ShowWindow(main, SW_SHOWMAXIMIZED);
  UpdateWindow(main);

  int code = 0;
  if (DialogBox(instance, MAKEINTRESOURCE(kDialog), main, DEMODLGPROC) == 1) {
    char message[kMessageSize] = {};
    std::string format = Text(kConfirm);
    std::string backup = Text(g_demo.backup ? kYes : kNo);
    std::string language = Text(g_demo.language == kLastLanguage ? kDeutsch : kEnglish);
    wsprintf(message, format.c_str(), g_demo.dir, backup.c_str(), language.c_str());
    if (MessageBox(main, message, title.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES && WriteDemoFile())
      code = 1;
  }
  DestroyWindow(main);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  InstallOptions options;
  int status =
      ParseInstallCommandLine(argc, argv, "machine-demo", "Runs the machine's demo program.", &options);
  if (status >= 0) return status;
  MachineConfig config;
  HostFiles files;
  std::string error;
  if (!CheckInstallOptions(options, &config, &files, &error) || !MakeHostFiles(files, &error)) {
    std::fprintf(stderr, "machine-demo: %s\n", error.c_str());
    return 2;
  }
  MachineResult result = RunMachine(config, DemoMain);
  if (!result.error.empty()) {
    std::fprintf(stderr, "machine-demo: %s\n", result.error.c_str());
    return 2;
  }
  PrintRunSummary(config);
  return HostExitStatus(result);
}
