// USER services of the machine: window classes, windows, messages, tasks,
// dialogs, controls, message boxes, cursors, timers and atoms.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/display/display.h"
#include "platform/machine.h"
#include "platform/win16.h"

// --- Classes and windows ---------------------------------------------------------

ATOM RegisterClass(const WNDCLASS* wc);
BOOL UnregisterClass(LPCSTR class_name, HINSTANCE instance);
BOOL GetClassInfo(HINSTANCE instance, LPCSTR class_name, WNDCLASS* out);
int16_t GetClassName(HWND hwnd, LPSTR buf, int16_t size);

HWND CreateWindow(LPCSTR class_name, LPCSTR window_name, DWORD style, int16_t x, int16_t y, int16_t width,
                  int16_t height, HWND parent, HANDLE menu_or_id, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsWindowEnabled(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int16_t cmd);
BOOL MoveWindow(HWND hwnd, int16_t x, int16_t y, int16_t width, int16_t height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int16_t x, int16_t y, int16_t cx, int16_t cy, UINT flags);
void GetWindowRect(HWND hwnd, RECT* rect);  // screen coordinates
void GetClientRect(HWND hwnd, RECT* rect);
void ClientToScreen(HWND hwnd, POINT* pt);
void ScreenToClient(HWND hwnd, POINT* pt);
HWND GetParent(HWND hwnd);  // a child's parent, a popup's owner
HWND GetWindow(HWND hwnd, UINT cmd);
HWND GetDesktopWindow();
HWND WindowFromPoint(POINT pt);
BOOL EnableWindow(HWND hwnd, BOOL enable);  // nonzero when it was disabled before
BOOL BringWindowToTop(HWND hwnd);
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetCapture(HWND hwnd);
void ReleaseCapture();
void SetWindowText(HWND hwnd, LPCSTR text);
int16_t GetWindowText(HWND hwnd, LPSTR buf, int16_t size);
int16_t GetWindowTextLength(HWND hwnd);
WORD GetWindowWord(HWND hwnd, int16_t offset);
WORD SetWindowWord(HWND hwnd, int16_t offset, WORD value);
LONG GetWindowLong(HWND hwnd, int16_t offset);
LONG SetWindowLong(HWND hwnd, int16_t offset, LONG value);
HTASK GetWindowTask(HWND hwnd);

// Messages whose long parameter carries a pointer (WM_SETTEXT, WM_GETTEXT,
// WM_CREATE, WM_NCCREATE, WM_GETDLGCODE) pass it as a 32-bit token: the
// sender makes one with PointerToLParam, the receiver turns it back with
// LParamToPointer. A token stays good for the next kPointerTokens tokens.
constexpr int kPointerTokens = 4096;
LPARAM PointerToLParam(const void* pointer);
void* LParamToPointer(LPARAM lp);

// --- Painting -------------------------------------------------------------------------

void InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
void ValidateRect(HWND hwnd, const RECT* rect);
void UpdateWindow(HWND hwnd);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
void EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HDC GetDC(HWND hwnd);  // 0: the whole screen
int16_t ReleaseDC(HWND hwnd, HDC hdc);

// --- Messages ------------------------------------------------------------------------

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
BOOL PostAppMessage(HTASK task, UINT msg, WPARAM wp, LPARAM lp);
BOOL GetMessage(MSG* msg, HWND hwnd, UINT first, UINT last);
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT first, UINT last, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
void PostQuitMessage(int16_t code);
BOOL WaitMessage();
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CallWindowProc(FARPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
BOOL InSendMessage();
DWORD GetMessagePos();
LONG GetMessageTime();
int16_t GetKeyState(int16_t vk);

UINT SetTimer(HWND hwnd, UINT id, UINT elapse_ms, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT id);
DWORD GetCurrentTime();  // milliseconds on the machine's clock
DWORD GetTickCount();

// --- Dialogs -------------------------------------------------------------------------

int16_t DialogBox(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc);
int16_t DialogBoxParam(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc, LPARAM param);
HWND CreateDialog(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc);
HWND CreateDialogParam(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc, LPARAM param);
// Dialogs from a template in memory (the machine's own message boxes use them).
struct DialogTemplate;
int16_t DialogBoxIndirect(HINSTANCE instance, const DialogTemplate* tmpl, HWND owner, DLGPROC proc,
                          LPARAM param);
HWND CreateDialogIndirect(HINSTANCE instance, const DialogTemplate* tmpl, HWND owner, DLGPROC proc,
                          LPARAM param);
void EndDialog(HWND dialog, int16_t result);
BOOL IsDialogMessage(HWND dialog, MSG* msg);
LRESULT DefDlgProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
HWND GetDlgItem(HWND dialog, int16_t id);
int16_t GetDlgCtrlID(HWND hwnd);
void SetDlgItemText(HWND dialog, int16_t id, LPCSTR text);
int16_t GetDlgItemText(HWND dialog, int16_t id, LPSTR buf, int16_t size);
void SetDlgItemInt(HWND dialog, int16_t id, UINT value, BOOL is_signed);
UINT GetDlgItemInt(HWND dialog, int16_t id, BOOL* ok, BOOL is_signed);
LRESULT SendDlgItemMessage(HWND dialog, int16_t id, UINT msg, WPARAM wp, LPARAM lp);
void CheckDlgButton(HWND dialog, int16_t id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int16_t id);
void CheckRadioButton(HWND dialog, int16_t first_id, int16_t last_id, int16_t check_id);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
void MapDialogRect(HWND dialog, RECT* rect);
LONG GetDialogBaseUnits();  // MAKELONG(8, 16) for the system font at VGA

int16_t MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
void MessageBeep(UINT type);

// --- Cursors, icons, metrics -----------------------------------------------------------

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);
HICON LoadIcon(HINSTANCE instance, LPCSTR name);
HCURSOR SetCursor(HCURSOR cursor);  // returns the previous cursor
HCURSOR GetCursor();
BOOL DrawIcon(HDC hdc, int16_t x, int16_t y, HICON icon);
void GetCursorPos(POINT* pt);
int16_t GetSystemMetrics(int16_t index);
COLORREF GetSysColor(int16_t index);

// --- Strings ---------------------------------------------------------------------

int16_t LoadString(HINSTANCE instance, UINT id, LPSTR buf, int16_t size);
// Windows' formatting subset: %[-][#][0][width][.precision][l](d|i|u|x|X|s|c|%).
int16_t wsprintf(LPSTR buf, LPCSTR format, ...);
int16_t wvsprintf(LPSTR buf, LPCSTR format, va_list args);
LPSTR AnsiUpper(LPSTR s);
LPSTR AnsiLower(LPSTR s);

// --- Atoms -----------------------------------------------------------------------

ATOM GlobalAddAtom(LPCSTR name);
ATOM GlobalDeleteAtom(ATOM atom);  // 0 once the atom's count reaches 0
ATOM GlobalFindAtom(LPCSTR name);
UINT GlobalGetAtomName(ATOM atom, LPSTR buf, int16_t size);

// --- Tasks ---------------------------------------------------------------------------

HTASK GetCurrentTask();
void Yield();
// The machine's ending checks (the watchdog, a stop signal, the
// transcript's limit) made now, without waiting for or dispatching
// anything: true when the machine is ending, the calling task's windows
// then told so (WM_ENDSESSION) as its next wait would tell them. For work
// that runs on between waits and must stop at once.
BOOL MachineEnding();

// --- Machine integration ---------------------------------------------------------------

// The instance handle the first task's main receives (register its
// resources under it); built-in programs get instances of their own.
constexpr HINSTANCE kFirstTaskInstance = 0x0400;

// What USER calls in the rest of the machine, set by whoever sets the
// machine up (RunMachine): the answers file's turn when the machine is idle
// and when a program polls (true when it acted), the registration of the
// standard controls and the starter of built-in programs, each before a
// first task runs. A hook left empty does nothing. They outlast UserReset,
// as the configuration does.
struct MachineHooks {
  bool (*on_idle)() = nullptr;
  bool (*on_poll)() = nullptr;
  void (*register_controls)() = nullptr;
  void (*set_task_starter)(BuiltinTaskStarter starter) = nullptr;
  // What a person does, for recording it (--save-answers): a keyboard or
  // mouse message is about to be dispatched to a window; a button of a
  // dialog is pressed by input (called before the dialog's procedure sees
  // it, and again after, with `after`, when the dialog is still there); a
  // mouse button goes down on a window.
  void (*on_input)(HWND target) = nullptr;
  void (*on_dialog_command)(HWND dialog, WPARAM id, HWND control, bool after) = nullptr;
  void (*on_mouse_down)(HWND target) = nullptr;
};
void SetMachineHooks(const MachineHooks& hooks);

// Screen size, display kind, watchdog limits and screenshot directory.
void UserConfigure(const MachineConfig& config);
// Destroys every window and task and forgets every class, timer and atom.
void UserReset();
// A stop signal came (called from its handler; async-signal-safe): the run
// ends as the watchdog ends it, the next time a task calls USER, or after
// the hard-stop grace when none does. 0 clears it (before a run).
void UserStopSignal(int signo);
// The signal that stopped the run, or 0.
int UserStoppedBySignal();
// "SIGTERM", "SIGINT", "SIGHUP", or "signal N".
std::string SignalName(int signo);
// Runs `main` as the machine's first task until it returns; the other tasks
// end with it. Returns its exit code; *watchdog is set when the watchdog
// ended the run.
int RunFirstTask(const TaskMain& main, bool* watchdog);
// Puts one input event (screen pixels) into the machine: hit-tested into
// WM_MOUSEMOVE / WM_LBUTTONDOWN / WM_LBUTTONUP or WM_KEYDOWN / WM_CHAR /
// WM_KEYUP for the window under the pointer or with the focus.
void PostInputEvent(const InputEvent& event);
// Visible top-level windows, topmost first (the answers file looks at them).
std::vector<HWND> EnumTopLevelWindows();
// The window that takes input now (the topmost enabled popup or the active
// window), or 0.
HWND GetInputWindow();
