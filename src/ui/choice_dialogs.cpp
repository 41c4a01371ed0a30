#include "ui/choice_dialogs.h"

#include <cstring>

#include "platform/dos/dos.h"
#include "platform/runtime/runtime.h"
#include "platform/user/user.h"
#include "run/errors.h"
#include "run/run_state.h"
#include "run/text_ids.h"
#include "run/texts.h"
#include "ui/dialogs.h"
#include "ui/display.h"
#include "ui/entry_dialogs.h"
#include "ui/layout.h"

LanguageState Languages;

void ResetLanguages() { Languages = LanguageState{}; }

namespace {

constexpr int16_t kRequiredLine = 4002;
constexpr int16_t kAvailableLine = 4001;

int16_t Length(const char* text) { return static_cast<int16_t>(std::strlen(text)); }

// Copies `src` into `dst` of `size` bytes, cut to what fits.
void CopyCut(char* dst, size_t size, const char* src) {
  size_t n = std::strlen(src);
  if (n > size - 1) n = size - 1;
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

void AppendCut(char* dst, size_t size, const char* tail) {
  size_t len = std::strlen(dst);
  if (len < size - 1) CopyCut(dst + len, size - len, tail);
}

void ShowFigure(HWND dialog, int16_t id, UINT format_id, double bytes, int16_t* longest) {
  char format[kSharedTextSize];
  char text[kFigureTextSize];
  FormatMegabytes(text, sizeof text, LoadText(format_id, format), bytes);
  SetDlgItemText(dialog, id, text);
  if (longest && Length(text) + 4 > *longest) *longest = static_cast<int16_t>(Length(text) + 4);
}

}  // namespace

bool IsCheckedKeyword(const char* field) {
  return PrefixCompare(kCheckedKeyword, field, static_cast<int16_t>(std::strlen(kCheckedKeyword))) == 0;
}

bool IsDefaultKeyword(const char* field) {
  return PrefixCompare(kDefaultKeyword, field, static_cast<int16_t>(std::strlen(kDefaultKeyword))) == 0;
}

bool IsSelectAllName(const char* name) {
  char keyword[kSharedTextSize];
  LoadText(IDS_SELECT_ALL, keyword);
  return PrefixCompare(name, keyword, Length(name)) == 0;
}

LONG DriveFreeBytes(int drive) {
  DosDiskFree free_space;
  if (drive < 1 || drive > 26 || DosGetFreeSpace(drive, &free_space) != DOS_OK) return -1;
  uint16_t cluster = static_cast<uint16_t>(free_space.bytes_per_sector * free_space.sectors_per_cluster);
  return static_cast<LONG>(static_cast<uint32_t>(cluster) * free_space.avail_clusters);
}

void FormatMegabytes(char* out, size_t size, const char* format, double bytes) {
  char number[64];
  RtFormatFixed(number, sizeof number, bytes / 1000000.0, 1);
  const char* at = std::strstr(format, "%.1f");
  if (!at) {
    CopyCut(out, size, format);
    return;
  }
  char text[kFigureTextSize * 2];
  size_t head = static_cast<size_t>(at - format);
  if (head > sizeof text - 1) head = sizeof text - 1;
  std::memcpy(text, format, head);
  text[head] = '\0';
  AppendCut(text, sizeof text, number);
  AppendCut(text, sizeof text, at + 4);
  CopyCut(out, size, text);
}

// --- [options] -----------------------------------------------------------------------

LineRef RunOptionsSection(LineRef first) {
  for (OptionEntry& entry : Dialogs.OptionTable) entry = OptionEntry{};
  return RunSectionDialog(kOptionsTemplate, &WSOPTIONSDLG, first);
}

namespace {

bool InitOptions(HWND dialog) {
  double total = 0.0;
  int16_t i = 0;
  int16_t longest = 0;

  char target[kTargetLineSize];
  CopyFarString(Dialogs.DialogLine ? Dialogs.DialogLine : "", target, sizeof target);
  if (!ExpandVariables(target, sizeof target)) return false;
  for (char* p = target; *p; ++p) {
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 0x20);
  }
  int drive = static_cast<unsigned char>(target[0]) - 0x60;
  ShowFigure(dialog, kAvailableLine, IDS_AVAILABLE_SPACE, static_cast<double>(DriveFreeBytes(drive)),
             nullptr);
  char shown[kFigureTextSize];
  GetDlgItemText(dialog, kAvailableLine, shown, sizeof shown);
  longest = static_cast<int16_t>(Length(shown) + 4);

  Dialogs.DialogLine = NextLine(Dialogs.DialogLine);
  LayoutUnits u = GetLayoutUnits(dialog);
  if (u.cw == 0) {
    SectionError(IDS_MSG_SECTION_ERROR, IDS_OPTIONS);
    return false;
  }
  const DialogLayoutRule* rule = FindDialogLayoutRule(kOptionsTemplate);
  LineRef y_line = nullptr;
  LineRef line = Dialogs.DialogLine;
  while (line && i < kOptionCount) {
    char fields[6][kLineBufferSize];
    for (int16_t f = 0; f < 6; ++f) {
      if (!GetField(line, static_cast<int16_t>(f + 1), fields[f], sizeof fields[f])) {
        SectionError(IDS_MSG_BAD_PARAMETERS, IDS_OPTIONS);
        return false;
      }
    }
    OptionEntry& entry = Dialogs.OptionTable[i];
    CopyCut(entry.name, sizeof entry.name, fields[0]);
    char count[kSizeFieldSize];
    char unit[kSizeFieldSize];
    char multiplier[kSizeFieldSize];
    CopyCut(count, sizeof count, fields[2]);
    CopyCut(unit, sizeof unit, fields[3]);
    CopyCut(multiplier, sizeof multiplier, fields[4]);
    entry.size = RtAtof(multiplier);
    entry.size = RtAtof(count) * entry.size;

    char label[kChoiceLabelSize];
    char expanded[kDataValueSize];
    CopyCut(expanded, sizeof expanded, fields[1]);
    if (!ExpandVariables(expanded, sizeof expanded)) return false;
    CopyCut(label, sizeof label, expanded);
    if (count[0] != '\0') {
      char bytes[kSharedTextSize];
      LoadText(IDS_BYTES, bytes);
      AppendCut(label, sizeof label, " [");
      AppendCut(label, sizeof label, count);
      AppendCut(label, sizeof label, " ");
      AppendCut(label, sizeof label, unit);
      AppendCut(label, sizeof label, bytes);
      AppendCut(label, sizeof label, "]");
    }
    int16_t box = static_cast<int16_t>(kFirstOptionBox + i);
    SetDlgItemText(dialog, box, label);
    if (Length(label) > longest) longest = Length(label);
    if (IsCheckedKeyword(fields[5])) {
      entry.checked = 1;
      CheckDlgButton(dialog, box, 1);
      total += entry.size;
    } else {
      entry.checked = 0;
      CheckDlgButton(dialog, box, 0);
    }
    PlaceControl(dialog, box, ChoiceRowBox(*rule, u, i), TRUE);

    line = NextLine(line);
    if (!line) break;
    if (line[0] == 'Y') {
      y_line = line;
      char text[kLineBufferSize];
      if (GetField(y_line, 3, text, sizeof text)) SetDlgItemText(dialog, IDOK, text);
      LineRef after = NextLine(y_line);
      if (after && GetField(after, 3, text, sizeof text)) SetDlgItemText(dialog, IDCANCEL, text);
      break;
    }
    ++i;
  }
  ++i;
  Dialogs.DialogLine = y_line;
  ShowFigure(dialog, kRequiredLine, IDS_REQUIRED_SPACE, total, &longest);
  LayoutScriptDialog(dialog, kOptionsTemplate, i, longest);
  CenterDialog(dialog);
  return true;
}

// Every command first brings the table and the required figure up to date.
void UpdateOptions(HWND dialog) {
  double total = 0.0;
  bool select_all = false;
  for (int k = 0; k < kOptionCount; ++k) {
    OptionEntry& entry = Dialogs.OptionTable[k];
    entry.checked = IsDlgButtonChecked(dialog, static_cast<int16_t>(kFirstOptionBox + k)) ? 1 : 0;
    if (entry.checked) {
      total += entry.size;
      if (IsSelectAllName(entry.name)) select_all = true;
    }
  }
  ShowFigure(dialog, kRequiredLine, IDS_REQUIRED_SPACE, total, nullptr);
  if (!select_all) return;
  total = 0.0;
  for (int k = 0; k < kOptionCount; ++k) {
    CheckDlgButton(dialog, static_cast<int16_t>(kFirstOptionBox + k), 1);
    Dialogs.OptionTable[k].checked = 1;
    total += Dialogs.OptionTable[k].size;
  }
  ShowFigure(dialog, kRequiredLine, IDS_REQUIRED_SPACE, total, nullptr);
}

}  // namespace

BOOL WSOPTIONSDLG(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      InitOptions(dialog);
      return TRUE;
    case WM_COMMAND: {
      UpdateOptions(dialog);
      if (wparam == static_cast<WPARAM>(IDOK)) {
        EndDialogAtLabelOf(dialog, Dialogs.DialogLine, IDS_OPTIONS, 1);
      } else if (wparam == static_cast<WPARAM>(IDCANCEL)) {
        EndDialogAtLabelOf(dialog, NextLine(Dialogs.DialogLine), IDS_OPTIONS, 0);
      }
      return TRUE;
    }
    case WM_SYSCOMMAND:
      return wparam == SC_TASKLIST ? TRUE : FALSE;
    default:
      return FALSE;
  }
}

// --- [lang-opts] ----------------------------------------------------------------------

LineRef RunLanguageSection(LineRef first) {
  return RunSectionDialog(kLanguageTemplate, &WSRADIOOPTIONDLG, first);
}

namespace {

bool InitLanguages(HWND dialog) {
  LayoutUnits u = GetLayoutUnits(dialog);
  if (u.cw == 0) {
    SectionError(IDS_MSG_SECTION_ERROR, IDS_LANG_OPTS);
    return false;
  }
  const DialogLayoutRule* rule = FindDialogLayoutRule(kLanguageTemplate);
  int16_t i = 0;
  int16_t longest = 0;
  LineRef line = Dialogs.DialogLine;
  while (line && i < kLanguageCount) {
    char code[kLineBufferSize];
    char expanded[kDataValueSize];
    if (!GetField(line, 1, code, sizeof code) || !GetField(line, 2, expanded, sizeof expanded)) {
      SectionError(IDS_MSG_BAD_PARAMETERS, IDS_LANG_OPTS);
      return false;
    }
    if (!ExpandVariables(expanded, sizeof expanded)) return false;
    char label[kChoiceLabelSize];
    CopyCut(label, sizeof label, expanded);
    int16_t button = static_cast<int16_t>(kFirstLanguageButton + i);
    SetDlgItemText(dialog, button, label);
    if (Length(label) > longest) longest = Length(label);
    CopyCut(Languages.LanguageCodes[i], kLanguageCodeSize, code);
    char mark[kLineBufferSize];
    if (GetField(line, 3, mark, sizeof mark) && IsDefaultKeyword(mark)) {
      CopyCut(Languages.SelectedLanguageCode, kLanguageCodeSize, Languages.LanguageCodes[i]);
      CheckRadioButton(dialog, kFirstLanguageButton, kLastLanguageButton, button);
    }
    PlaceControl(dialog, button, ChoiceRowBox(*rule, u, i), TRUE);
    line = NextLine(line);
    if (!line) break;
    ++i;
  }
  ++i;
  longest = static_cast<int16_t>(longest + 4);
  LayoutScriptDialog(dialog, kLanguageTemplate, i, longest);
  CenterDialog(dialog);
  return true;
}

}  // namespace

BOOL WSRADIOOPTIONDLG(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      InitLanguages(dialog);
      return TRUE;
    case WM_COMMAND:
      if (wparam >= static_cast<WPARAM>(kFirstLanguageButton) &&
          wparam <= static_cast<WPARAM>(kLastLanguageButton)) {
        int k = wparam - kFirstLanguageButton;
        CopyCut(Languages.SelectedLanguageCode, kLanguageCodeSize, Languages.LanguageCodes[k]);
        CheckRadioButton(dialog, kFirstLanguageButton, kLastLanguageButton, static_cast<int16_t>(wparam));
      } else if (wparam == static_cast<WPARAM>(IDOK)) {
        LineRef target = FindLabelLine(nullptr, Languages.SelectedLanguageCode);
        if (Installer.AbortFlag) return TRUE;
        Dialogs.DialogLine = target;
        EndDialog(dialog, 1);
      }
      return TRUE;
    case WM_SYSCOMMAND:
      return wparam == SC_TASKLIST ? TRUE : FALSE;
    default:
      return FALSE;
  }
}
