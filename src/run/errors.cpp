#include "run/errors.h"

#include "platform/user/user.h"
#include "run/run_state.h"
#include "run/text_ids.h"
#include "run/texts.h"

namespace {

constexpr size_t kKeywordSize = 20;
constexpr size_t kFatalMessageSize = 256;

void (*AbortCleanup)() = nullptr;

}  // namespace

void SetAbortCleanup(void (*cleanup)()) { AbortCleanup = cleanup; }

void ShowFatalBox(UINT format, const char* argument, UINT caption) {
  char pattern[kSharedTextSize];
  char text[kFatalMessageSize];
  FormatText(text, sizeof text, LoadText(format, pattern), argument);
  char title[kSharedTextSize];
  SetRunEnding(RunEnding::kSectionError);
  MessageBox(MainWindowOwner(), text, LoadText(caption, title), MB_OK | MB_ICONHAND);
  AbortInstallation();
}

void SectionError(UINT message, UINT section) {
  if (message == 0) return;
  ShowArrowCursor();
  char name[kSharedTextSize];
  LoadText(section, name);
  name[kKeywordSize - 1] = 0;
  for (char* p = name; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  ShowFatalBox(message, name, IDS_QUIT);
}

void AbortInstallation() {
  if (Installer.AbortFlag) return;
  Installer.AbortFlag = 1;
  if (AbortCleanup) AbortCleanup();
  if (Installer.MainWindow) DestroyWindow(Installer.MainWindow);
}

void ShowArrowCursor() { SetCursor(LoadCursor(0, MAKEINTRESOURCE(IDC_ARROW))); }
