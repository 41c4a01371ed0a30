// Display primitives shared by every screen of the installer: resource
// texts, modal dialogs, centring, dotted-caption localisation, the "stext"
// control and the busy cursor.
#pragma once

#include <cstddef>

#include "platform/win16.h"
#include "run/errors.h"
#include "run/run_state.h"
#include "run/texts.h"
#include "script/script.h"
#include "ui/busy_cursor.h"

// Characters of window text the "stext" control paints.
constexpr int16_t kStaticTextPaintSize = 128;

struct DisplayKitState {
  BusyCursorState BusyCursor;
};
extern DisplayKitState Kit;
void ResetDisplayKit();
// Resets every unit of the dialogs and of the layers below.
void ResetUiLayer();

int16_t RunModalDialog(UINT template_number, HWND owner, DLGPROC procedure);
// Creates the modeless dialog of a template with a procedure instance of
// its own, kept in *instance for the caller to free; the window, or 0 (the
// caller reports the failure).
HWND CreateModelessDialog(UINT template_number, HWND owner, DLGPROC procedure, FARPROC* instance);
void CenterDialog(HWND window);
void LocalizeWindowTexts(HWND window);

BOOL RegisterStaticTextClass(HINSTANCE previous, HINSTANCE instance);
LRESULT StaticTextWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
