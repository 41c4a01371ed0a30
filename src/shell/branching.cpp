// The sections that steer the run: [verify], [Goto] and [exit].
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/kernel/kernel.h"
#include "platform/runtime/runtime.h"
#include "platform/user/user.h"
#include "run/text_ids.h"
#include "shell/installer.h"
#include "ui/dialogs.h"
#include "ui/display.h"

namespace {

constexpr int kDriveCount = 26;

LineRef VerifyParameterError() {
  SectionError(IDS_MSG_BAD_PARAMETERS, IDS_VERIFY);
  return nullptr;
}

// f: the path names an existing file or directory.
bool TestFileExists(char* path, size_t size, bool* failed) {
  StartBusyCursor();
  if (!ExpandVariables(path, size)) {
    *failed = true;
    return false;
  }
  if (strlen(path) > kVerifyPathLimit) {
    VerifyParameterError();
    *failed = true;
    return false;
  }
  uint8_t attributes = 0;
  return DosGetAttributes(path, &attributes) == DOS_OK;
}

// v: the Windows version; "3" is any 3.x, "3.0" a minor version above 0.
bool TestWindowsVersion(char* argument) {
  char* dot = argument[0] ? strchr(argument + 1, '.') : nullptr;
  if (dot) *dot = 0;
  DWORD version = GetVersion();
  int major = LOBYTE(LOWORD(version));
  int minor = HIBYTE(LOWORD(version));
  if (RtAtoi(argument) != major) return false;
  if (dot && !(minor > RtAtoi(dot + 1))) return false;
  return true;
}

// o: the first option whose name begins with the argument is checked.
bool TestOptionChosen(const char* argument) {
  int16_t length = static_cast<int16_t>(strlen(argument));
  for (const OptionEntry& entry : Dialogs.OptionTable)
    if (PrefixCompare(entry.name, argument, length) == 0) return entry.checked == 1;
  return false;
}

// d: the drive of the path (field 3) has at least `argument` bytes free.
bool TestDiskSpace(LineRef first, const char* argument, bool* failed) {
  StartBusyCursor();
  bool letter = (argument[0] >= 'A' && argument[0] <= 'Z') || (argument[0] >= 'a' && argument[0] <= 'z');
  double amount = letter ? 0.0 : RtAtof(argument);
  char path[kLineBufferSize];
  if (!GetField(first, 3, path, sizeof path)) {
    VerifyParameterError();
    *failed = true;
    return false;
  }
  if (!ExpandVariables(path, sizeof path)) {
    *failed = true;
    return false;
  }
  if (strlen(path) > kVerifyPathLimit) {
    VerifyParameterError();
    *failed = true;
    return false;
  }
  char c = path[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  int drive = c - 'A' + 1;
  int32_t free_bytes = -1;
  DosDiskFree space;
  if (drive >= 1 && drive <= kDriveCount && DosGetFreeSpace(drive, &space) == DOS_OK) {
    uint16_t cluster = static_cast<uint16_t>(space.bytes_per_sector * space.sectors_per_cluster);
    free_bytes = static_cast<int32_t>(static_cast<uint32_t>(cluster) * space.avail_clusters);
  }
  return free_bytes >= amount;
}

LineRef ScanVerifyLines(LineRef first) {
  char argument[kLineBufferSize];
  if (!GetField(first, 2, argument, sizeof argument)) return VerifyParameterError();
  bool result = false;
  bool failed = false;
  switch (first[0]) {
    case 'f':
    case 'F':
      result = TestFileExists(argument, sizeof argument, &failed);
      break;
    case 'v':
    case 'V':
      result = TestWindowsVersion(argument);
      break;
    case 'o':
    case 'O':
      result = TestOptionChosen(argument);
      break;
    case 'd':
    case 'D':
      result = TestDiskSpace(first, argument, &failed);
      break;
    default:
      break;
  }
  if (failed) return nullptr;

  for (LineRef line = NextLineUnlessEnding(first); line; line = NextLineUnlessEnding(line)) {
    if ((line[0] == 'Y' && result) || (line[0] == 'N' && !result)) {
      char label[kLineBufferSize];
      if (!GetField(line, 2, label, sizeof label)) return VerifyParameterError();
      return FindLabelLine(nullptr, label);
    }
    if (line[0] == '"') {
      Dialogs.InformLine = line;
      if (RunModalDialog(kInformTemplate, Installer.MainWindow, WSINFODLG) != 0) {
        line = Dialogs.InformLine;
        if (!line) return nullptr;
      }
    }
  }
  return nullptr;
}

}  // namespace

LineRef RunVerifySection(LineRef first) {
  LineRef target = ScanVerifyLines(first);
  StopBusyCursor();
  return target;
}

LineRef RunGotoSection(LineRef first) {
  if (strlen(first) > kGotoLabelLimit) {
    SectionError(IDS_MSG_BAD_PARAMETERS, IDS_GOTO);
    return nullptr;
  }
  return FindLabelLine(nullptr, first);
}

void RunExitSection(LineRef first) {
  char text[kExitTextLimit + 1] = {};
  size_t length = 0;
  char line_text[kLineBufferSize];
  for (LineRef line = first; line; line = NextLineUnlessEnding(line)) {
    if (strlen(line) > kMaxTextLength) {
      SectionError(IDS_MSG_SECTION_ERROR, IDS_EXIT);
      return;
    }
    CopyFarString(line, line_text, sizeof line_text);
    StripQuotes(line_text);
    if (!ExpandVariables(line_text, sizeof line_text)) return;
    size_t added = strlen(line_text);
    if (length + 1 + added > kExitTextLimit) continue;
    text[length++] = '\n';
    memcpy(text + length, line_text, added + 1);
    length += added;
  }
  if (Installer.AbortFlag) return;
  char caption[kSharedTextSize];
  MessageBox(MainWindowOwner(), text, LoadText(IDS_EXIT_INSTALL, caption), MB_OK);
}
