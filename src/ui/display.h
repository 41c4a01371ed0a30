// Display primitives shared by every screen of the installer: resource
// texts, modal dialogs, centring, dotted-caption localisation, the "stext"
// control and the busy cursor.
#pragma once

#include <cstddef>

#include "platform/win16.h"
#include "script/script.h"
#include "ui/busy_cursor.h"

constexpr size_t kSharedTextSize = 150;
// Characters of window text the "stext" control paints.
constexpr int16_t kStaticTextPaintSize = 128;

struct DisplayKitState {
  char SharedText[kSharedTextSize] = {};
  BusyCursorState BusyCursor;
};
extern DisplayKitState Kit;
void ResetDisplayKit();

// Loads a resource string into `buffer` (at least 150 bytes), or into
// SharedText when it is none; returns the buffer used.
char* LoadText(UINT number, char* buffer);
// Formats a text with a single %s, bounded by the output buffer (the
// argument is cut to what fits).
void FormatText(char* out, size_t size, const char* format, const char* argument);

int16_t RunModalDialog(UINT template_number, HWND owner, DLGPROC procedure);
void CenterDialog(HWND window);
void LocalizeWindowTexts(HWND window);

BOOL RegisterStaticTextClass(HINSTANCE previous, HINSTANCE instance);
LRESULT StaticTextWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

void ShowArrowCursor();
