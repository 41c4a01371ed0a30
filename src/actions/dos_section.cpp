#include "actions/dos_section.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "actions/file_copy.h"
#include "actions/run_failures.h"
#include "lzh/archive_reader.h"
#include "platform/dos/dos.h"
#include "platform/kernel/kernel.h"
#include "platform/runtime/runtime.h"
#include "platform/transcript/transcript.h"
#include "platform/user/user.h"
#include "run/errors.h"
#include "run/run_state.h"
#include "run/text_ids.h"
#include "run/texts.h"
#include "script/sections.h"
#include "ui/display.h"
#include "ui/progress_window.h"

namespace {

// Where a field is prepared before it is checked against its working
// string: large enough that growth past any working string shows.
constexpr size_t kFieldScratchSize = 512;

// What preparing a field gave.
enum class Prepared { Ok, Missing, TooLong, Ending };

using Command = DosCommand;

// Field n of the line, expanded and (unless `keep_long_names`) shortened to
// 8.3, into `out` of `size` bytes.
Prepared PrepareField(LineRef line, int16_t n, char* out, size_t size, bool keep_long_names) {
  char scratch[kFieldScratchSize];
  if (!GetField(line, n, scratch, sizeof scratch)) return Prepared::Missing;
  if (!ExpandVariables(scratch, sizeof scratch)) return Prepared::Ending;
  // The expanded text must fit its working string before it is shortened.
  if (std::strlen(scratch) > size - 1) return Prepared::TooLong;
  if (!keep_long_names) TruncateTo83(scratch);
  std::memcpy(out, scratch, std::strlen(scratch) + 1);
  return Prepared::Ok;
}

// The section's result for a field that could not be prepared.
UINT FieldFailure(Prepared p) {
  if (p == Prepared::Ending) return 0;  // the run is ending; the loop stops
  if (p == Prepared::TooLong) {
    TranscriptNote("[dos]: a field is longer than its working string after expansion");
  }
  return IDS_MSG_BAD_PARAMETERS;
}

bool AppendBounded(char* text, size_t size, const char* tail) {
  size_t len = std::strlen(text);
  size_t add = std::strlen(tail);
  if (len + add + 1 > size) return false;
  std::memcpy(text + len, tail, add + 1);
  return true;
}

// What a copy came to, told; the section goes on whatever it was. A copy
// cut short leaves no part of itself (CopyFiles wrote it beside the
// destination, which stays as it was).
// `told_missing`: the source's directory was told as not there already.
void ReportCopy(uint16_t result, const char* source, const char* destination, bool told_missing = false) {
  switch (result) {
    case COPY_OK:
      return;
    case COPY_NOT_FOUND:
      if (!told_missing) TranscriptMissing("copy", source);
      return;
    case COPY_WRITE_FAULT:
      TranscriptFailure("copy", destination,
                        std::string("copy could not be written whole (disk full?): ") + destination +
                            "; the incomplete file was removed");
      return;
    case COPY_READ_FAULT:
      TranscriptFailure("copy", destination,
                        std::string("copy stopped, the source could not be read or its date set: ") + source +
                            "; " + destination + " was left as it was");
      return;
    case COPY_NO_BUFFER:
      TranscriptFailure("copy", destination,
                        std::string("no memory for the copy of ") + source + "; nothing was written");
      return;
    default:
      TranscriptFailure("copy", destination, std::string("copy of ") + source + " failed");
  }
}

void ShowCopyingFile(const char* destination) {
  const char* name = destination;
  for (const char* p = destination; *p; ++p) {
    if (*p == '\\' || *p == ':') name = p + 1;
  }
  char format[kSharedTextSize];
  char display[kDosDisplayTextSize];
  FormatText(display, sizeof display, LoadText(IDS_COPYING_FILE, format), name);
  SetProgressText(kProgressLine4, display);
}

// copy with a source ending in '*': every file of a directory.
UINT CopyDirectory(char* source, char* destination) {
  size_t length = std::strlen(source);
  size_t n;
  bool directory_missing = false;
  if (length < 4) {
    // No room for a directory and "\*.*": the files of the current directory.
    n = 0;
    std::strcpy(source, "*.*");
  } else {
    n = length - 3;
    source[n - 1] = '\0';
    // A directory that is not there is told, once; the search below then
    // runs in the current directory, as it always does, and its names are
    // looked for in vain in the directory that is not there.
    directory_missing = DosChangeDir(source) != DOS_OK;
    if (directory_missing) TranscriptMissing("copy", source);
    source[n - 1] = '\\';
  }

  DosFindData search;
  int count = 1;
  if (DosFindFirst(source, kDosCopyMask, &search) == DOS_OK) {
    while (DosFindNext(&search) == DOS_OK) ++count;
  }
  OpenProgressWindow(Installer.MainWindow, 0);
  SetProgressRange(static_cast<WORD>(count));

  source[n] = '\0';
  if (DosFindFirst("*.*", kDosCopyMask, &search) != DOS_OK) {
    CloseProgressWindow();
    return 0;
  }
  size_t dest_length = std::strlen(destination);
  if (dest_length == 0 || destination[dest_length - 1] != '\\') {
    if (!AppendBounded(destination, kDosSecondTextSize, "\\")) {
      CloseProgressWindow();
      return FieldFailure(Prepared::TooLong);
    }
    ++dest_length;
  }

  bool first = true;
  do {
    source[n] = '\0';
    destination[dest_length] = '\0';
    if (!AppendBounded(source, kDosFirstTextSize, search.name) ||
        !AppendBounded(destination, kDosSecondTextSize, search.name)) {
      CloseProgressWindow();
      return FieldFailure(Prepared::TooLong);
    }
    if (first) {
      char text[kSharedTextSize];
      SetProgressText(kProgressLine1, LoadText(IDS_COPYING_TO, text));
      ShowCopyingFile(destination);
      char directory[kDosSecondTextSize];
      std::memcpy(directory, destination, dest_length);
      // Up to the last '\' or ':' (the one appended above, or an earlier ':').
      size_t k = dest_length - 1;
      directory[k] = '\0';
      char display[kDosDisplayTextSize];
      FormatText(display, sizeof display, "          %s", directory);
      SetProgressText(kProgressLine2, display);
    } else {
      ShowCopyingFile(destination);
    }
    ReportCopy(CopyFiles(source, destination), source, destination, directory_missing);
    if (!first) {
      AdvanceProgress(1);
      PollQuitClick();
      if (Installer.QuitRequested) return 0;
    }
    first = false;
  } while (DosFindNext(&search) == DOS_OK);
  CloseProgressWindow();
  return 0;
}

UINT RunCopy(LineRef line) {
  char source[kDosFirstTextSize];
  char destination[kDosSecondTextSize];
  Prepared p = PrepareField(line, 2, source, sizeof source, false);
  if (p != Prepared::Ok) return FieldFailure(p);
  p = PrepareField(line, 3, destination, sizeof destination, false);
  if (p != Prepared::Ok) return FieldFailure(p);
  size_t length = std::strlen(source);
  if (length > 0 && source[length - 1] == '*') return CopyDirectory(source, destination);
  ReportCopy(CopyFiles(source, destination), source, destination);
  return 0;
}

UINT RunDel(LineRef line) {
  char file[kDosFirstTextSize];
  Prepared p = PrepareField(line, 2, file, sizeof file, false);
  if (p != Prepared::Ok) return FieldFailure(p);
  StepBusyCursor();
  DosDeleteFile(file);
  return 0;
}

// md and cd: 546 once, through SectionError, for a path past its limit.
bool DirectoryTooLong(const char* text) {
  if (std::strlen(text) <= kDosDirectoryLimit) return false;
  SectionError(IDS_MSG_SECTION_ERROR, IDS_DOS);
  return true;
}

UINT RunMd(LineRef line) {
  char directory[kDosFirstTextSize];
  Prepared p = PrepareField(line, 2, directory, sizeof directory, false);
  if (p != Prepared::Ok) return FieldFailure(p);
  if (DirectoryTooLong(directory)) return 0;
  size_t start = 0;
  if (directory[0] != '\0' && directory[1] == ':') start = 2;
  if (directory[start] == '\\') ++start;
  for (size_t i = start; directory[i] != '\0'; ++i) {
    if (directory[i] != '\\') continue;
    directory[i] = '\0';
    DosMakeDir(directory);
    directory[i] = '\\';
  }
  DosMakeDir(directory);
  return 0;
}

UINT RunPif(LineRef line) {
  char directory[kDosFirstTextSize];
  Prepared p = PrepareField(line, 2, directory, sizeof directory, true);
  if (p != Prepared::Ok) return FieldFailure(p);
  // A PIF that could not be rewritten stays as it was; the section goes on.
  if (!PatchArchiverPif(Variables.WinDirValue, directory))
    TranscriptFailure(
        "pif", std::string(Variables.WinDirValue) + "\\LHARC.PIF",
        std::string("LHARC.PIF could not be pointed at ") + directory + "; it was left as it was");
  return 0;
}

UINT RunCd(LineRef line) {
  char directory[kDosFirstTextSize];
  Prepared p = PrepareField(line, 2, directory, sizeof directory, false);
  if (p != Prepared::Ok) return FieldFailure(p);
  if (DirectoryTooLong(directory)) return 0;
  if (directory[0] != '\0' && directory[1] == ':') {
    char letter = directory[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    DosSetDrive(letter - 'A' + 1);
    DosChangeDir(directory);
  }
  return 0;
}

// Whether the archive file is on the disk (whether or not it can be read).
bool ArchiveIsThere(const char* archive) {
  DosFindData found;
  return DosFindFirst(archive, kDosCopyMask, &found) == DOS_OK;
}

// An unarc that came to nothing: its archive is not on the disk, or it is
// there and `failed` (the archive, or the file of the file form) was not
// unpacked, as `what` says.
void ReportUnarcFailure(const char* archive, const char* failed, const std::string& what) {
  if (ArchiveIsThere(archive))
    TranscriptFailure("unarc", failed, "unarc: " + what);
  else
    TranscriptMissing("unarc", archive);
}

UINT RunUnarc(LineRef line) {
  char destination[kDosFirstTextSize];
  char archive[kDosSecondTextSize];
  Prepared p = PrepareField(line, 2, destination, sizeof destination, false);
  if (p != Prepared::Ok) return FieldFailure(p);
  p = PrepareField(line, 3, archive, sizeof archive, false);
  if (p != Prepared::Ok) return FieldFailure(p);

  size_t length = std::strlen(destination);
  if (length == 0 || destination[length - 1] != '\\') {
    int16_t result = ExtractToPath(archive, destination);
    if (result < 0) {
      ReportUnarcFailure(archive, destination,
                         std::string(destination) + " from " + archive + ": " + LzhResultText(result) + "; " +
                             destination + " was not written");
      char text[kSharedTextSize];
      MessageBox(MainWindowOwner(), LoadText(IDS_UNARC_ERROR, text), " ", MB_OK);
    }
    return 0;
  }

  // An archive that cannot be read unpacks nothing, without a message; it
  // is told, and the section goes on.
  int16_t count = CountArchiveMembers(archive);
  if (count < 0)
    ReportUnarcFailure(archive, archive,
                       std::string(archive) + ": " + LzhResultText(count) + "; nothing was unpacked");
  OpenProgressWindow(Installer.MainWindow, 0);
  SetProgressRange(static_cast<WORD>(count));
  char display[kDosDisplayTextSize];
  FormatText(display, sizeof display, "     %s", archive);
  char text[kSharedTextSize];
  SetProgressText(kProgressLine1, LoadText(IDS_UNARCING_FROM, text));
  SetProgressText(kProgressLine3, display);
  for (int i = 1; i <= count; ++i) {
    int16_t result = ExtractMemberByNumber(archive, destination, i);
    if (result < 0) {
      TranscriptNote(std::string("unarc: member ") + std::to_string(i) + " of " + archive + ": " +
                     LzhResultText(result));
      SectionError(IDS_MSG_SECTION_ERROR, IDS_DOS);
      CloseProgressWindow();
      return 0;
    }
    AdvanceProgress(1);
    StepBusyCursor();
    PollQuitClick();
    if (Installer.QuitRequested) return 0;
  }
  // A short pause before the window goes, as the original's empty loop made.
  volatile int pause = 1;
  while (pause < kUnarcPauseCount) pause = pause + 1;
  CloseProgressWindow();
  return 0;
}

UINT RunProgram(char* text) {
  char expanded[kFieldScratchSize];
  std::memcpy(expanded, text, std::strlen(text) + 1);
  if (!ExpandVariables(expanded, sizeof expanded)) return 0;
  if (std::strlen(expanded) > kDosProgramLimit) {
    SectionError(IDS_MSG_SECTION_ERROR, IDS_DOS);
    return 0;
  }
  return WinExec(expanded, static_cast<UINT>(SW_SHOWMAXIMIZED)) <= 32 ? IDS_MSG_SECTION_ERROR : 0;
}

}  // namespace

bool PatchArchiverPif(const char* windows_dir, const char* directory) {
  char pif_path[kPifPathSize];
  if (std::strlen(windows_dir) + std::strlen("\\LHARC.PIF") + 1 > sizeof pif_path) {
    TranscriptNote("pif: the Windows directory is too long for the LHARC.PIF path; nothing changed");
    return true;
  }
  std::snprintf(pif_path, sizeof pif_path, "%s\\LHARC.PIF", windows_dir);
  char program[kPifProgramFieldSize + 1];
  if (std::strlen(directory) + std::strlen("\\LHARC.EXE") + 1 > kPifProgramFieldSize) {
    TranscriptNote(std::string("pif: ") + directory +
                   "\\LHARC.EXE does not fit the program field; nothing changed");
    return true;
  }
  std::snprintf(program, sizeof program, "%s\\LHARC.EXE", directory);

  // The whole file is read, changed in memory and written beside the old
  // one, which it replaces only once it is complete.
  auto failed = [&](const char* why) {
    TranscriptNote(std::string("pif: ") + pif_path + " " + why + "; nothing changed");
    return false;
  };
  int in = -1;
  int rc = DosOpen(pif_path, DOS_OPEN_READ, &in);
  if (rc == DOS_ENOENT) {
    TranscriptNote(std::string("pif: ") + pif_path + " is not there; nothing changed");
    return true;
  }
  if (rc != DOS_OK) return failed("cannot be opened");
  std::string data;
  bool read = true;
  for (;;) {
    char buf[4096];
    uint32_t got = 0;
    if (DosRead(in, buf, sizeof buf, &got) != DOS_OK || data.size() + got > kPifMaxBytes) {
      read = false;
      break;
    }
    if (got == 0) break;
    data.append(buf, got);
  }
  DosClose(in);
  uint8_t attributes = 0;
  if (!read || DosGetAttributes(pif_path, &attributes) != DOS_OK) return failed("cannot be read");
  // The field: 63 blanks, then the program's path with its zero byte over
  // their start. A file that ends before the field is filled out with zeros
  // up to it, as a write past its end would.
  if (data.size() < kPifProgramOffset + kPifProgramFieldSize) {
    data.resize(kPifProgramOffset, '\0');
    data.resize(kPifProgramOffset + kPifProgramFieldSize, ' ');
  }
  std::memset(&data[kPifProgramOffset], ' ', kPifProgramFieldSize);
  std::memcpy(&data[kPifProgramOffset], program, std::strlen(program) + 1);

  char temp[DOS_MAX_PATH];
  int out = -1;
  uint8_t kept = attributes & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM);
  if (DosCreateUnnamedReplacement(pif_path, kept, temp, sizeof temp, &out) != DOS_OK)
    return failed("cannot be written");
  uint32_t put = 0;
  bool ok =
      DosWrite(out, data.data(), static_cast<uint32_t>(data.size()), &put) == DOS_OK && put == data.size();
  if (DosClose(out) != DOS_OK) ok = false;
  if (ok && DosReplaceFile(temp, pif_path) == DOS_OK) return true;
  DosDiscardReplacement(temp);
  return failed("could not be rewritten");
}

UINT RunDosSection(LineRef first) {
  StartBusyCursor();
  for (LineRef line = first; line != nullptr; line = NextLineUnlessEnding(line)) {
    char text[kDosFirstTextSize];
    if (line[0] == '"') {
      if (std::strlen(line) > kDosQuotedLineLimit) {
        SectionError(IDS_MSG_SECTION_ERROR, IDS_DOS);
        return 0;
      }
      CopyFarString(line, text, sizeof text);
      StripQuotes(text);
    } else {
      CopyFarString(line, text, sizeof text);
    }

    UINT result = 0;
    switch (FindDosCommand(text)) {
      case Command::Copy:
        result = RunCopy(line);
        break;
      case Command::Del:
        result = RunDel(line);
        break;
      case Command::Md:
        result = RunMd(line);
        break;
      case Command::Pif:
        result = RunPif(line);
        break;
      case Command::Cd:
        result = RunCd(line);
        break;
      case Command::Unarc:
        result = RunUnarc(line);
        break;
      case Command::Program:
        if (std::strlen(line) >= sizeof text) {
          // Longer than the line's working text: past every program limit.
          SectionError(IDS_MSG_SECTION_ERROR, IDS_DOS);
          return 0;
        }
        result = RunProgram(text);
        break;
    }
    if (result != 0) return result;
    if (Installer.AbortFlag || Installer.QuitRequested) return 0;
  }
  StopBusyCursor();
  return 0;
}
