// The window manager's own state and the helpers its parts share.
//
// Every USER service keeps its data in one UserState. Exactly one task runs
// at a time (the baton of user_tasks.cpp), so the state needs no locks of its
// own: the baton's hand-over orders every access.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "platform/resources/resource.h"
#include "platform/user/user.h"
#include "platform/win16.h"

namespace user {

constexpr int kMaxQueueLength = 4096;  // posted messages a queue holds
constexpr int kDialogExtraBytes = 30;  // window extra bytes of the dialog class
constexpr WORD kDialogClassAtom = 0x8002;
constexpr HWND kFirstWindowHandle = 0x1000;
constexpr HWND kLastWindowHandle = 0xFF00;
constexpr HWND kWindowHandleStep = 4;
constexpr HTASK kFirstTaskHandle = 0x2000;
constexpr HTASK kTaskHandleStep = 0x20;
constexpr HINSTANCE kTaskInstanceStep = 0x40;
constexpr uint32_t kSdlPollMs = 250;       // longest real wait for input between watchdog checks
constexpr uint32_t kPeekInputPollMs = 16;  // PeekMessage looks for display input at most this often

struct WndClass {
  std::string name;  // empty for an integer atom
  ATOM atom = 0;
  WNDCLASS wc;
  std::vector<uint8_t> extra;
  int windows = 0;  // live windows of the class
};

struct Window {
  HWND hwnd = 0;
  std::shared_ptr<WndClass> cls;
  DWORD style = 0;
  HWND parent = 0;  // WS_CHILD windows
  HWND owner = 0;   // popups and overlapped windows
  WORD id = 0;
  HINSTANCE instance = 0;
  HTASK task = 0;
  WNDPROC proc = nullptr;
  std::string text;
  RECT rect;         // the parent's client coordinates (children) or the screen's
  RECT normal_rect;  // before SW_SHOWMAXIMIZED
  bool maximized = false;
  std::vector<uint8_t> extra;
  std::vector<HWND> children;  // topmost first

  bool destroying = false;
  bool destroyed = false;
  int frames = 0;  // procedure calls of this window on the stack

  // Painting.
  bool invalid = false;
  RECT update;  // client coordinates
  bool erase = false;
  bool ncpaint = false;
  bool in_paint = false;
  RECT painted;  // screen area the last paint covered

  // Transcript.
  bool shown_reported = false;

  // Told with WM_ENDSESSION that the machine is ending.
  bool session_ended = false;

  // Dialogs.
  bool is_dialog = false;
  bool modal_frame = false;
  DLGPROC dlgproc = nullptr;
  HFONT font = 0;
  int base_x = 8;
  int base_y = 16;
  int template_id = -1;
  bool ended = false;
  int16_t result = 0;
  HWND saved_focus = 0;
  WORD defid = 0;
};

struct Timer {
  HWND hwnd = 0;
  UINT id = 0;
  UINT elapse = 0;
  uint32_t due = 0;
  TIMERPROC proc = nullptr;
  HTASK task = 0;
};

// A posted message; input carries the shift and control state it came
// with (bit 0 shift, bit 1 control), which GetKeyState reports once the
// message is taken out.
struct QueuedMsg {
  MSG m;
  int keys = -1;
};

struct Task {
  HTASK id = 0;
  HINSTANCE instance = 0;
  std::deque<QueuedMsg> queue;
  bool quit = false;
  int16_t quit_code = 0;
  bool waiting = false;  // in a wait for messages: only runs when it has work
  HWND filter_hwnd = 0;
  UINT filter_first = 0;
  UINT filter_last = 0;
  bool filter_skip_quit = false;
  bool finished = false;
  bool abandon = false;  // the machine ends: every wait gives WM_QUIT
  int sends_in = 0;      // SendMessage calls from other tasks being served
  // A SendMessage to another task's window runs its procedure on the
  // sender's thread. `runs_on` is the thread (named by the task it belongs
  // to) of this task's innermost frame; `top` is the task whose code runs
  // innermost on this task's thread. 0 means the task itself for both.
  HTASK runs_on = 0;
  HTASK top = 0;
  std::thread thread;  // empty for the first task (the caller's thread)
};

struct UserState {
  // Configuration.
  MachineHooks hooks;
  int screen_w = 640;
  int screen_h = 480;
  bool headless = true;
  uint32_t timeout_ms = 600000;
  uint32_t hard_stop_grace_ms = 5000;  // after the watchdog, for a task that never calls USER
  uint32_t max_default_answers = 1000;
  std::string screenshot_dir;

  // Classes and windows.
  std::vector<std::shared_ptr<WndClass>> classes;
  ATOM next_class_atom = 0xC000;
  std::map<HWND, std::unique_ptr<Window>> windows;
  // The same windows by handle number, for lookups without a search:
  // window_index[(hwnd - kFirstWindowHandle) / kWindowHandleStep].
  std::vector<Window*> window_index;
  HWND next_handle = kFirstWindowHandle;
  std::vector<HWND> toplevel;  // topmost first
  HWND active = 0;
  HWND focus = 0;
  HWND capture = 0;
  std::vector<HWND> sysmodal;     // system-modal boxes, innermost last
  std::vector<HWND> modal_loops;  // dialogs whose modal loop runs, innermost last

  // Painting.
  int sweep_depth = 0;
  // Storage for the painter's order of a sweep, handed back when the sweep
  // ends, so that sweeps do not allocate.
  std::vector<std::vector<HWND>> spare_orders;

  // Messages and timers.
  std::vector<Timer> timers;
  UINT next_timer_id = 1;
  MSG last_msg;
  uint8_t keys[256] = {};
  // How deep the dispatch of a keyboard or mouse message is: what a dialog
  // does inside it is the person's doing (recorded answers).
  int input_depth = 0;

  // Tasks.
  std::vector<std::unique_ptr<Task>> tasks;
  HTASK next_task = kFirstTaskHandle;
  HTASK current = 0;  // whose code runs (switched for a SendMessage to another task)
  HTASK running = 0;  // whose thread holds the baton
  std::mutex baton_lock;
  std::condition_variable baton_cv;
  HTASK baton = 0;

  // Idle, watchdog and screenshots.
  bool ending = false;  // watchdog or end of the machine: every wait returns at once
  bool watchdog = false;
  uint32_t default_answers = 0;
  bool screenshot_pending = false;  // a window has been shown since the last screenshot
  HWND screenshot_window = 0;       // the last one shown
  int screenshot_count = 0;
  uint32_t screenshot_generation = 0;     // the framebuffer's generation when the screen was last looked at
  std::vector<uint32_t> screenshot_last;  // the pixels of the last screenshot saved
  bool hard_stop_armed = false;
  uint32_t last_input_poll = 0;  // real ms of the last look for display input from PeekMessage
};

UserState& State();

// Marks the dispatch of a keyboard or mouse message for its lifetime.
class InputDispatch {
 public:
  InputDispatch(UINT message, HWND target)
      : on_((message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
            (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST)) {
    if (!on_) return;
    if (State().input_depth == 0 && State().hooks.on_input) State().hooks.on_input(target);
    ++State().input_depth;
  }
  ~InputDispatch() {
    if (on_) --State().input_depth;
  }
  InputDispatch(const InputDispatch&) = delete;
  InputDispatch& operator=(const InputDispatch&) = delete;

 private:
  bool on_;
};

// Rectangle arithmetic of the window manager's own.
inline bool RectEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
inline RECT RectIntersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (RectEmpty(r)) r = RECT{};
  return r;
}
inline RECT RectUnion(const RECT& a, const RECT& b) {
  if (RectEmpty(a)) return b;
  if (RectEmpty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}
inline RECT RectOffset(const RECT& r, int dx, int dy) {
  return RECT{static_cast<int16_t>(r.left + dx), static_cast<int16_t>(r.top + dy),
              static_cast<int16_t>(r.right + dx), static_cast<int16_t>(r.bottom + dy)};
}
inline bool RectContains(const RECT& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Windows.
Window* Find(HWND hwnd);     // live windows only (0 for destroyed ones)
Window* FindAny(HWND hwnd);  // also windows destroyed but still on the stack
void ForgetWindows();        // drops every window (the machine's reset)
HWND TopLevelOf(HWND hwnd);
bool IsSelfOrDescendant(HWND hwnd, HWND root);
bool ReallyVisible(const Window* w);
// WindowFromPoint, passing over the windows in `passed` and their children:
// the window a click goes on to when the one above answers its hit test
// with HTTRANSPARENT.
HWND WindowFromPointPassing(POINT pt, const std::vector<HWND>& passed);
bool EnabledForInput(const Window* w);
RECT ScreenRect(const Window* w);        // the window's rectangle on the screen
RECT ClientScreenRect(const Window* w);  // its client area on the screen
RECT NcInsets(const Window* w);          // left, top, right, bottom frame widths
void ReleaseFrame(Window* w);            // after a procedure call returns

// Holds a window's memory for as long as it is in scope, as a procedure call
// on the stack does: any message sent meanwhile may destroy the window, and
// live() tells whether it still stands. Code that touches a window after a
// send holds one of these and asks live() after every send.
class WindowFrame {
 public:
  explicit WindowFrame(Window* w) : w_(w) {
    if (w_) w_->frames++;
  }
  explicit WindowFrame(HWND hwnd) : WindowFrame(Find(hwnd)) {}
  ~WindowFrame() {
    if (w_) ReleaseFrame(w_);
  }
  WindowFrame(const WindowFrame&) = delete;
  WindowFrame& operator=(const WindowFrame&) = delete;
  Window* live() const { return (w_ && !w_->destroyed) ? w_ : nullptr; }

 private:
  Window* w_;
};
std::vector<HWND> PainterOrder();           // bottom to top, children after their parents
void PainterOrder(std::vector<HWND>& out);  // the same into `out`, which keeps its storage
void ActivateNext(HWND leaving);
void ReportShow(Window* w);
void ReportText(Window* w);
void ReportMove(Window* w);
// Brings a top-level window to the top with every window it owns above it.
void RaiseTopLevel(HWND hwnd);
void RemoveFromList(std::vector<HWND>& list, HWND h);
// Moves the focus out of a window that goes away or is disabled.
void DropFocusFrom(HWND hwnd);
// Names compared as USER compares class names (ASCII case ignored).
bool SameName(const std::string& a, LPCSTR b);
// The class a module sees under a name: its own first, then a global one.
std::shared_ptr<WndClass> FindClass(LPCSTR name, HINSTANCE instance, bool exact_instance);
std::string ClassNameOf(const Window* w);

// Procedures.
LRESULT CallProc(Window* w, UINT msg, WPARAM wp, LPARAM lp);

// Painting.
bool NeedsPaint(const Window* w);
void InvalidateWhole(Window* w, bool children);
void RepaintExposed(const RECT& screen);
void CascadeAbove(HWND hwnd, const RECT& screen);
void PaintDesktop(const RECT& screen);
void Present(bool now);
void UserPaintNonClient(HWND hwnd);

// Messages.
Task* FindTask(HTASK task);
Task* CurrentTask();
bool PostToTask(Task* t, const MSG& m, bool front, int keys = -1);
void PurgeWindowMessages(HWND hwnd);
void KillWindowTimers(HWND hwnd);
bool TaskHasWork(Task* t);
// GetMessage's work; skip_quit leaves WM_QUIT in place (modal loops).
BOOL GetMessageEx(MSG* msg, HWND hwnd, UINT first, UINT last, bool skip_quit);
uint32_t NextTimerDue(bool* any);

// Tasks.
void SwitchTo(Task* next);
// A task whose thread can run now: its innermost code does not wait, or has
// a message for its wait. `me` is where the search starts.
Task* FindReadyTask(Task* me);
// The task whose code runs innermost on `thread`, when that is the task's
// innermost frame (its messages are taken there); otherwise null.
Task* InnermostOn(Task* thread);
void IdleStep();
// Input that may come while a program polls instead of waiting: the
// display's events (at most every kPeekInputPollMs) and the answers file's
// actions whose awaited event has happened. True when input was posted.
bool PollInput();
// Saves the screenshot of a newly shown top-level window once it and its
// children have painted (called when the machine presents and polls).
void TakeScreenshotWhenPainted();
// Saves the screen when it has changed since the last screenshot and every
// visible window has painted (called when the machine polls).
void TakeScreenshotOfChanges();
bool CheckWatchdog();
void EndRun(const std::string& why);
// Once the machine is ending (the watchdog, a stop signal, the transcript's
// limit, the window closed), a wait that gives up first sends WM_ENDSESSION
// (TRUE) to each top-level window of the task whose code waits, once per
// window, as Windows does when its session ends: a program that was waiting
// learns that it must stop, whatever it waited in.
void EndSessionOfCurrentTask();

// Dialogs.
LRESULT DialogClassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
void RegisterDialogClass();
void DialogClosing(Window* w);
// After the focus moved to `focus`: the default border of its dialog's push
// buttons follows it.
void MoveDefaultBorder(HWND focus);

}  // namespace user
