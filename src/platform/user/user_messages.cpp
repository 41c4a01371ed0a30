// Messages: per-task queues, SendMessage and PostMessage, GetMessage and
// PeekMessage with their filters, timers, TranslateMessage, DispatchMessage
// and DefWindowProc.
#include <cstring>

#include "platform/display/clock.h"
#include "platform/gdi/gdi.h"
#include "platform/transcript/transcript.h"
#include "platform/user/user_state.h"

namespace user {

namespace {

struct PointerTokens {
  const void* slots[kPointerTokens] = {};
  uint32_t next = 0;
};

PointerTokens& Tokens() {
  static PointerTokens tokens;
  return tokens;
}

constexpr uint32_t kTokenBase = 0x40000000;

bool InRange(UINT message, UINT first, UINT last) {
  if (first == 0 && last == 0) return true;
  return message >= first && message <= last;
}

bool MatchesWindow(HWND msg_hwnd, HWND filter) {
  if (!filter) return true;
  return msg_hwnd && IsSelfOrDescendant(msg_hwnd, filter);
}

void Stamp(MSG* m) {
  m->time = ClockNow();
  POINT pt;
  GetCursorPos(&pt);
  m->pt = pt;
}

// Finds the next message for a task; takes it out of the queue when asked.
bool TakeMessage(Task* t, MSG* out, HWND hwnd, UINT first, UINT last, bool remove, bool skip_quit) {
  UserState& s = State();
  for (auto it = t->queue.begin(); it != t->queue.end(); ++it) {
    const MSG& m = it->m;
    if (!InRange(m.message, first, last) || !MatchesWindow(m.hwnd, hwnd)) continue;
    if (hwnd && !m.hwnd) continue;
    *out = m;
    if (remove) {
      const bool input = it->keys >= 0;
      if (input) {
        s.keys[VK_SHIFT] = (it->keys & 1) ? 0x80 : 0;
        s.keys[VK_CONTROL] = (it->keys & 2) ? 0x80 : 0;
      }
      t->queue.erase(it);
      if (input && out->message == WM_LBUTTONDOWN && s.hooks.on_mouse_down) s.hooks.on_mouse_down(out->hwnd);
    }
    return true;
  }
  if (!skip_quit && t->quit && InRange(WM_QUIT, first, last)) {
    *out = MSG{};
    out->message = WM_QUIT;
    out->wParam = static_cast<WPARAM>(t->quit_code);
    Stamp(out);
    if (remove) t->quit = false;
    return true;
  }
  if (InRange(WM_PAINT, first, last)) {
    for (HWND h : PainterOrder()) {
      Window* w = Find(h);
      if (w && w->task == t->id && NeedsPaint(w) && MatchesWindow(h, hwnd)) {
        *out = MSG{};
        out->hwnd = h;
        out->message = WM_PAINT;
        Stamp(out);
        return true;
      }
    }
  }
  if (InRange(WM_TIMER, first, last)) {
    uint32_t now = ClockNow();
    for (Timer& tm : s.timers) {
      if (tm.task != t->id || tm.due > now) continue;
      if (hwnd && !MatchesWindow(tm.hwnd, hwnd)) continue;
      *out = MSG{};
      out->hwnd = tm.hwnd;
      out->message = WM_TIMER;
      out->wParam = static_cast<WPARAM>(tm.id);
      Stamp(out);
      if (remove) tm.due = now + tm.elapse;
      return true;
    }
  }
  return false;
}

char CharForKey(WORD vk, bool shift, bool control) {
  if (vk >= 'A' && vk <= 'Z') {
    if (control) return static_cast<char>(vk - 'A' + 1);
    return static_cast<char>(shift ? vk : vk + 32);
  }
  if (control) return 0;
  if (vk >= '0' && vk <= '9') {
    static const char kShifted[] = ")!@#$%^&*(";
    return shift ? kShifted[vk - '0'] : static_cast<char>(vk);
  }
  switch (vk) {
    case VK_RETURN:
      return 13;
    case VK_ESCAPE:
      return 27;
    case VK_BACK:
      return 8;
    case VK_TAB:
      return 9;
    case VK_SPACE:
      return ' ';
    default:
      return 0;
  }
}

}  // namespace

Task* FindTask(HTASK task) {
  for (auto& t : State().tasks)
    if (t->id == task) return t.get();
  return nullptr;
}

Task* CurrentTask() { return FindTask(State().current); }

bool PostToTask(Task* t, const MSG& m, bool front, int keys) {
  if (!t || t->finished || static_cast<int>(t->queue.size()) >= kMaxQueueLength) return false;
  MSG copy = m;
  Stamp(&copy);
  copy.pt = m.pt.x || m.pt.y ? m.pt : copy.pt;
  if (front)
    t->queue.push_front(QueuedMsg{copy, keys});
  else
    t->queue.push_back(QueuedMsg{copy, keys});
  return true;
}

void PurgeWindowMessages(HWND hwnd) {
  for (auto& t : State().tasks) {
    auto& q = t->queue;
    for (auto it = q.begin(); it != q.end();) it = (it->m.hwnd == hwnd) ? q.erase(it) : it + 1;
  }
}

void KillWindowTimers(HWND hwnd) {
  auto& timers = State().timers;
  for (auto it = timers.begin(); it != timers.end();) it = (it->hwnd == hwnd) ? timers.erase(it) : it + 1;
}

uint32_t NextTimerDue(bool* any) {
  UserState& s = State();
  *any = false;
  uint32_t due = 0;
  for (const Timer& t : s.timers) {
    Task* task = FindTask(t.task);
    if (!task || task->finished) continue;
    if (!*any || t.due < due) due = t.due;
    *any = true;
  }
  return due;
}

bool TaskHasWork(Task* t) {
  UserState& s = State();
  if (s.ending || t->abandon) return true;
  if (!t->waiting) return true;
  MSG m;
  return TakeMessage(t, &m, t->filter_hwnd, t->filter_first, t->filter_last, false, t->filter_skip_quit);
}

LRESULT CallProc(Window* w, UINT msg, WPARAM wp, LPARAM lp) {
  WNDPROC proc = w->proc;
  if (!proc) return 0;
  WindowFrame frame(w);
  return proc(w->hwnd, msg, wp, lp);
}

// Waits until the current task has a message for its filter, running the
// other tasks and the machine's idle work meanwhile.
void WaitForWork(Task* t, HWND hwnd, UINT first, UINT last, bool skip_quit) {
  t->waiting = true;
  t->filter_hwnd = hwnd;
  t->filter_first = first;
  t->filter_last = last;
  t->filter_skip_quit = skip_quit;
  while (!TaskHasWork(t)) {
    if (Task* next = FindReadyTask(t)) {
      SwitchTo(next);
      continue;
    }
    IdleStep();
  }
  t->waiting = false;
}

BOOL GetMessageEx(MSG* msg, HWND hwnd, UINT first, UINT last, bool skip_quit) {
  UserState& s = State();
  Task* t = CurrentTask();
  MSG local;
  if (!msg) msg = &local;
  for (;;) {
    CheckWatchdog();
    if (!t || s.ending || t->abandon) {
      EndSessionOfCurrentTask();
      *msg = MSG{};
      msg->message = WM_QUIT;
      return FALSE;
    }
    if (TakeMessage(t, msg, hwnd, first, last, true, skip_quit)) {
      s.last_msg = *msg;
      return msg->message == WM_QUIT ? FALSE : TRUE;
    }
    // Nothing for this task now: what the screen shows is complete.
    TakeScreenshotOfChanges();
    WaitForWork(t, hwnd, first, last, skip_quit);
  }
}

}  // namespace user

using namespace user;

LPARAM PointerToLParam(const void* pointer) {
  if (!pointer) return 0;
  PointerTokens& p = Tokens();
  uint32_t n = p.next++;
  p.slots[n % kPointerTokens] = pointer;
  return static_cast<LPARAM>(kTokenBase | (n & 0x3FFFFFFF));
}

void* LParamToPointer(LPARAM lp) {
  uint32_t v = static_cast<uint32_t>(lp);
  if ((v & 0xC0000000) != kTokenBase) return nullptr;
  PointerTokens& p = Tokens();
  uint32_t n = v & 0x3FFFFFFF;
  // Only the last kPointerTokens tokens are still good.
  uint32_t newest = (p.next - 1) & 0x3FFFFFFF;
  if (((newest - n) & 0x3FFFFFFF) >= static_cast<uint32_t>(kPointerTokens)) return nullptr;
  return const_cast<void*>(p.slots[n % kPointerTokens]);
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  UserState& s = State();
  if (hwnd == HWND_BROADCAST) {
    for (HWND h : std::vector<HWND>(s.toplevel))
      if (Find(h)) SendMessage(h, msg, wp, lp);
    return 0;
  }
  Window* w = Find(hwnd);
  if (!w) return 0;
  Task* target = FindTask(w->task);
  if (!target || target->id == s.current || target->finished) return CallProc(w, msg, wp, lp);
  // Another task's window: its procedure runs now, as that task, on this
  // thread; the sender's code waits for it, and the target's own wait for
  // messages stands as it was once the procedure returns.
  Task* thread = FindTask(s.running);
  if (!thread) return 0;
  struct Wait {
    bool waiting;
    HWND hwnd;
    UINT first, last;
    bool skip_quit;
  } const wait{target->waiting, target->filter_hwnd, target->filter_first, target->filter_last,
               target->filter_skip_quit};
  HTASK saved = s.current;
  HTASK saved_top = thread->top;
  HTASK saved_runs_on = target->runs_on;
  s.current = target->id;
  thread->top = target->id;
  target->runs_on = s.running;
  target->sends_in++;
  LRESULT r = CallProc(w, msg, wp, lp);
  target->sends_in--;
  target->runs_on = saved_runs_on;
  thread->top = saved_top;
  target->waiting = wait.waiting;
  target->filter_hwnd = wait.hwnd;
  target->filter_first = wait.first;
  target->filter_last = wait.last;
  target->filter_skip_quit = wait.skip_quit;
  s.current = saved;
  return r;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  UserState& s = State();
  MSG m;
  m.message = msg;
  m.wParam = wp;
  m.lParam = lp;
  if (hwnd == HWND_BROADCAST) {
    for (HWND h : s.toplevel)
      if (Window* w = Find(h)) {
        m.hwnd = h;
        PostToTask(FindTask(w->task), m, false);
      }
    return TRUE;
  }
  if (hwnd == 0) return PostToTask(CurrentTask(), m, false) ? TRUE : FALSE;
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  m.hwnd = hwnd;
  return PostToTask(FindTask(w->task), m, false) ? TRUE : FALSE;
}

BOOL PostAppMessage(HTASK task, UINT msg, WPARAM wp, LPARAM lp) {
  MSG m;
  m.message = msg;
  m.wParam = wp;
  m.lParam = lp;
  return PostToTask(FindTask(task), m, false) ? TRUE : FALSE;
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT first, UINT last) {
  return GetMessageEx(msg, hwnd, first, last, false);
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT first, UINT last, UINT remove) {
  UserState& s = State();
  Task* t = CurrentTask();
  MSG local;
  if (!msg) msg = &local;
  CheckWatchdog();
  if (!t || s.ending || t->abandon) {
    EndSessionOfCurrentTask();
    return FALSE;
  }
  bool take = (remove & PM_REMOVE) != 0;
  TakeScreenshotOfChanges();
  if (TakeMessage(t, msg, hwnd, first, last, take, false)) {
    if (take) s.last_msg = *msg;
    return TRUE;
  }
  // A program that polls never lets the machine go idle: input that comes
  // at any moment (the person's, an answer waiting for an event) comes in
  // here too.
  if (PollInput() && !s.ending && TakeMessage(t, msg, hwnd, first, last, take, false)) {
    if (take) s.last_msg = *msg;
    return TRUE;
  }
  if (remove & PM_NOYIELD) return FALSE;
  // Let the other tasks run once, then look again.
  t->waiting = false;
  if (Task* next = FindReadyTask(t)) {
    SwitchTo(next);
    if (s.ending || t->abandon) {
      EndSessionOfCurrentTask();
      return FALSE;
    }
    if (TakeMessage(t, msg, hwnd, first, last, take, false)) {
      if (take) s.last_msg = *msg;
      return TRUE;
    }
  }
  Present(false);
  return FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
  UserState& s = State();
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  bool system = msg->message == WM_SYSKEYDOWN;
  bool shift = s.keys[VK_SHIFT] & 0x80;
  bool control = s.keys[VK_CONTROL] & 0x80;
  char ch = CharForKey(msg->wParam, shift, control);
  if (!ch) return FALSE;
  Window* w = Find(msg->hwnd);
  Task* t = w ? FindTask(w->task) : CurrentTask();
  if (!t) return FALSE;
  // The input already carries the character: nothing to add.
  for (const QueuedMsg& q : t->queue) {
    if (q.m.message == WM_CHAR || q.m.message == WM_SYSCHAR) return FALSE;
    if (q.m.message == WM_KEYDOWN || q.m.message == WM_SYSKEYDOWN) break;
  }
  MSG c;
  c.hwnd = msg->hwnd;
  c.message = system ? WM_SYSCHAR : WM_CHAR;
  c.wParam = static_cast<WPARAM>(static_cast<uint8_t>(ch));
  c.lParam = msg->lParam;
  PostToTask(t, c, true);
  return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
  UserState& s = State();
  if (!msg) return 0;
  if (msg->message == WM_TIMER) {
    for (const Timer& t : s.timers)
      if (t.hwnd == msg->hwnd && t.id == msg->wParam && t.proc) {
        TIMERPROC proc = t.proc;
        proc(msg->hwnd, WM_TIMER, msg->wParam, ClockNow());
        return 0;
      }
  }
  if (!msg->hwnd) return 0;
  InputDispatch input(msg->message, msg->hwnd);
  return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int16_t code) {
  if (Task* t = CurrentTask()) {
    t->quit = true;
    t->quit_code = code;
  }
}

BOOL WaitMessage() {
  Task* t = CurrentTask();
  if (!t) return FALSE;
  WaitForWork(t, 0, 0, 0, false);
  return TRUE;
}

BOOL InSendMessage() {
  Task* t = CurrentTask();
  return (t && t->sends_in > 0) ? TRUE : FALSE;
}

DWORD GetMessagePos() {
  const MSG& m = State().last_msg;
  return static_cast<DWORD>(MAKELONG(static_cast<WORD>(m.pt.x), static_cast<WORD>(m.pt.y)));
}

LONG GetMessageTime() { return static_cast<LONG>(State().last_msg.time); }

int16_t GetKeyState(int16_t vk) {
  uint8_t k = State().keys[static_cast<uint8_t>(vk)];
  return static_cast<int16_t>((k & 0x80 ? 0x8000 : 0) | (k & 1));
}

LRESULT CallWindowProc(FARPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (!proc) return 0;
  WindowFrame frame(hwnd);
  return reinterpret_cast<WNDPROC>(proc)(hwnd, msg, wp, lp);
}

// --- Timers -------------------------------------------------------------------------

UINT SetTimer(HWND hwnd, UINT id, UINT elapse_ms, TIMERPROC proc) {
  UserState& s = State();
  Window* w = nullptr;
  if (hwnd && !(w = Find(hwnd))) return 0;
  if (elapse_ms == 0) elapse_ms = 1;
  if (!hwnd) {
    id = s.next_timer_id++;
    if (s.next_timer_id == 0) s.next_timer_id = 1;
  }
  for (Timer& t : s.timers)
    if (hwnd && t.hwnd == hwnd && t.id == id) {
      t.elapse = elapse_ms;
      t.due = ClockNow() + elapse_ms;
      t.proc = proc;
      return id ? id : 1;
    }
  Timer t;
  t.hwnd = hwnd;
  t.id = id;
  t.elapse = elapse_ms;
  t.due = ClockNow() + elapse_ms;
  t.proc = proc;
  t.task = w ? w->task : s.current;
  s.timers.push_back(t);
  return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT id) {
  auto& timers = State().timers;
  for (auto it = timers.begin(); it != timers.end(); ++it)
    if (it->hwnd == hwnd && it->id == id) {
      timers.erase(it);
      return TRUE;
    }
  return FALSE;
}

DWORD GetCurrentTime() { return ClockNow(); }
DWORD GetTickCount() { return ClockNow(); }

// --- The default window procedure -------------------------------------------------------

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  UserState& s = State();
  Window* w = Find(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_NCCREATE:
      return TRUE;
    case WM_SETTEXT: {
      const char* text = static_cast<const char*>(LParamToPointer(lp));
      std::string t = text ? text : "";
      if (t == w->text) return TRUE;
      w->text = t;
      if ((w->style & WS_CAPTION) == WS_CAPTION && ReallyVisible(w)) {
        UserPaintNonClient(hwnd);
        CascadeAbove(hwnd, ScreenRect(w));
      }
      ReportText(w);
      return TRUE;
    }
    case WM_GETTEXT: {
      char* buf = static_cast<char*>(LParamToPointer(lp));
      if (!buf || wp == 0) return 0;
      size_t len = std::min(w->text.size(), static_cast<size_t>(wp - 1));
      std::memcpy(buf, w->text.data(), len);
      buf[len] = 0;
      return static_cast<LRESULT>(len);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_NCPAINT:
      UserPaintNonClient(hwnd);
      return 0;
    case WM_ERASEBKGND: {
      HBRUSH brush = w->cls ? w->cls->wc.hbrBackground : 0;
      if (!brush) return 0;
      if (brush <= COLOR_COUNT) brush = GetSysColorBrush(static_cast<int16_t>(brush - 1));
      RECT c;
      GetClientRect(hwnd, &c);
      FillRect(static_cast<HDC>(wp), &c, brush);
      return 1;
    }
    case WM_NCACTIVATE:
      // The caption shows the change at once, as Windows drew it, also
      // while the window's program takes no messages.
      if (!(w->style & WS_CHILD) && ReallyVisible(w) && !w->in_paint) {
        UserPaintNonClient(hwnd);
        if ((w = Find(hwnd))) CascadeAbove(hwnd, ScreenRect(w));
      }
      return TRUE;
    case WM_ACTIVATE:
      if (LOWORD(static_cast<DWORD>(wp)) != WA_INACTIVE && !(s.focus && IsSelfOrDescendant(s.focus, hwnd)))
        SetFocus(hwnd);
      return 0;
    case WM_SETCURSOR:
      if ((w->style & WS_CHILD) && SendMessage(w->parent, WM_SETCURSOR, wp, lp)) return TRUE;
      if (static_cast<int16_t>(LOWORD(static_cast<DWORD>(lp))) == HTCLIENT && w->cls && w->cls->wc.hCursor) {
        SetCursor(w->cls->wc.hCursor);
        return TRUE;
      }
      return FALSE;
    case WM_MOUSEACTIVATE:
      if (w->style & WS_CHILD) {
        LRESULT r = SendMessage(w->parent, WM_MOUSEACTIVATE, wp, lp);
        if (r) return r;
      }
      return 1;  // MA_ACTIVATE
    case WM_NCHITTEST: {
      int16_t x = static_cast<int16_t>(LOWORD(static_cast<DWORD>(lp)));
      int16_t y = static_cast<int16_t>(HIWORD(static_cast<DWORD>(lp)));
      RECT sr = ScreenRect(w);
      if (!RectContains(sr, x, y)) return HTNOWHERE;
      if (RectContains(ClientScreenRect(w), x, y)) return HTCLIENT;
      RECT in = NcInsets(w);
      if ((w->style & WS_CAPTION) == WS_CAPTION && y >= sr.top + in.left && y < sr.top + in.top)
        return HTCAPTION;
      return 18;  // HTBORDER
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SYSCOMMAND:
      if ((wp & 0xFFF0) == SC_TASKLIST) {
        TranscriptEvent({{"event", "tasklist"}, {"window", hwnd}});
      } else if ((wp & 0xFFF0) == SC_CLOSE) {
        SendMessage(hwnd, WM_CLOSE, 0, 0);
      } else {
        TranscriptUnemulated("DefWindowProc WM_SYSCOMMAND " + std::to_string(wp & 0xFFF0));
      }
      return 0;
    case WM_CTLCOLOR: {
      HDC hdc = static_cast<HDC>(wp);
      SetBkColor(hdc, GetSysColor(COLOR_WINDOW));
      SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
      return GetSysColorBrush(COLOR_WINDOW);
    }
    case WM_SETREDRAW:
      TranscriptUnemulated("DefWindowProc WM_SETREDRAW");
      return 0;
    default:
      return 0;
  }
}
