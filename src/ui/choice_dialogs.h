// The option dialog of [options] and the language dialog of [lang-opts].
#pragma once

#include <cstddef>

#include "platform/win16.h"
#include "run/limits.h"
#include "script/script.h"

constexpr UINT kOptionsTemplate = 455;
constexpr UINT kLanguageTemplate = 480;
constexpr int16_t kFirstOptionBox = 301;
constexpr int16_t kFirstLanguageButton = 321;
constexpr int16_t kLastLanguageButton = 330;
constexpr size_t kTargetLineSize = 144;
constexpr size_t kFigureTextSize = 150;
constexpr const char* kCheckedKeyword = "Checked";
constexpr const char* kDefaultKeyword = "Default";

struct LanguageState {
  char LanguageCodes[kLanguageCount][kLanguageCodeSize] = {};
  char SelectedLanguageCode[kLanguageCodeSize] = {};
};
extern LanguageState Languages;
void ResetLanguages();

LineRef RunOptionsSection(LineRef first);
BOOL WSOPTIONSDLG(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LineRef RunLanguageSection(LineRef first);
BOOL WSRADIOOPTIONDLG(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Keyword tests: "Checked" and "Default" over the keyword's length,
// "SelectAll" over the name's own length.
bool IsCheckedKeyword(const char* field);
bool IsDefaultKeyword(const char* field);
bool IsSelectAllName(const char* name);
// Free bytes of a drive (1 = A) as DOS reports them, -1 for an invalid drive.
LONG DriveFreeBytes(int drive);
// A megabyte figure: `format` with its "%.1f" given bytes / 1000000.
void FormatMegabytes(char* out, size_t size, const char* format, double bytes);
