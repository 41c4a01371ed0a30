// Tasks, the idle work of the machine (timers, input, the default answer,
// the watchdog, screenshots), input events, system metrics and the
// machine's set-up of the window manager.
//
// Each task other than the first runs on a thread of its own; a baton lets
// exactly one of them run at a time. A task gives the baton away only when
// it waits for messages, yields, or starts another task.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/display/clock.h"
#include "platform/display/display.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/transcript/transcript.h"
#include "platform/user/user_state.h"

namespace user {

namespace {

struct HardStop {
  std::mutex lock;
  std::condition_variable cv;
  bool done = false;
  std::thread thread;
};

HardStop& Stopper() {
  static HardStop stopper;
  return stopper;
}

std::atomic<int> g_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

POINT& CursorPos() {
  static POINT pos;
  return pos;
}

Task* EnsureFirstTask() {
  UserState& s = State();
  if (s.tasks.empty()) {
    auto t = std::make_unique<Task>();
    t->id = s.next_task;
    s.next_task = static_cast<HTASK>(s.next_task + kTaskHandleStep);
    t->instance = kFirstTaskInstance;
    s.current = s.running = s.baton = t->id;
    s.tasks.push_back(std::move(t));
  }
  return s.tasks.front().get();
}

void TaskFinished(Task* t) {
  UserState& s = State();
  for (HWND h : std::vector<HWND>(s.toplevel))
    if (Window* w = Find(h); w && w->task == t->id) DestroyWindow(h);
  for (auto it = s.timers.begin(); it != s.timers.end();)
    it = (it->task == t->id) ? s.timers.erase(it) : it + 1;
  t->finished = true;
  t->queue.clear();
  // The baton goes to a thread that can take its task's messages: a ready
  // one, else any that waits there (it does the machine's idle work).
  Task* next = FindReadyTask(t);
  for (size_t i = 0; !next && i < s.tasks.size(); ++i)
    if (InnermostOn(s.tasks[i].get())) next = s.tasks[i].get();
  std::lock_guard<std::mutex> guard(s.baton_lock);
  s.baton = next ? next->id : 0;
  s.baton_cv.notify_all();
}

void TaskThread(Task* t, BuiltinProgram entry, std::string args, int16_t show) {
  UserState& s = State();
  {
    std::unique_lock<std::mutex> lock(s.baton_lock);
    s.baton_cv.wait(lock, [&] { return s.baton == t->id; });
  }
  s.running = s.current = t->id;
  if (!t->abandon && !s.ending) entry(t->instance, args.c_str(), show);
  TaskFinished(t);
}

UINT StartBuiltinTask(const BuiltinProgram& entry, const std::string& args, int16_t show) {
  UserState& s = State();
  Task* me = CurrentTask();
  if (!me || s.ending) return 0;
  auto owned = std::make_unique<Task>();
  Task* t = owned.get();
  t->id = s.next_task;
  s.next_task = static_cast<HTASK>(s.next_task + kTaskHandleStep);
  t->instance = static_cast<HINSTANCE>(kFirstTaskInstance + kTaskInstanceStep * s.tasks.size());
  s.tasks.push_back(std::move(owned));
  t->thread = std::thread(TaskThread, t, entry, args, show);
  // The new task runs until it first waits for messages.
  me->waiting = false;
  SwitchTo(t);
  return t->instance;
}

std::string SafeFileName(const std::string& caption) {
  std::string out;
  for (char c : caption) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (ok)
      out += c;
    else if (!out.empty() && out.back() != '_')
      out += '_';
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out.empty() ? "screen" : out;
}

// What a screen is named after: the window's caption, else (a window
// without one, such as the floating Quit button) the first text of its
// visible children, else nothing.
std::string ScreenName(const Window* named) {
  if (!named) return "";
  if (!named->text.empty()) return named->text;
  for (HWND c : named->children) {
    const Window* child = Find(c);
    if (!child || !(child->style & WS_VISIBLE)) continue;
    std::string text = ScreenName(child);
    if (!text.empty()) return text;
  }
  return "";
}

// Saves the screen as NNN-caption.png, named with the caption `named` has
// now, unless it is what the last screenshot shows: never two identical
// pictures in a row. Each picture saved is a screenshot event of the
// transcript, one that could not be written a note.
void SaveScreen(const Window* named) {
  UserState& s = State();
  Framebuffer& fb = ScreenFramebuffer();
  s.screenshot_generation = fb.generation;
  if (fb.pixels == s.screenshot_last) return;
  char number[16];
  std::snprintf(number, sizeof number, "%03d", ++s.screenshot_count);
  const std::string file = std::string(number) + "-" + SafeFileName(ScreenName(named)) + ".png";
  const std::string path = s.screenshot_dir + "/" + file;
  s.screenshot_last = fb.pixels;
  if (!SaveScreenPng(path)) {
    TranscriptNote("screenshot: cannot write " + path);
    return;
  }
  TranscriptEvent(
      {{"event", "screenshot"}, {"window", named ? named->hwnd : 0}, {"file", file}, {"path", path}});
}

// The window a changed screen is named after: the one shown last while it
// is on the screen, else the active window, else the topmost one.
const Window* WindowToName() {
  UserState& s = State();
  if (const Window* w = Find(s.screenshot_window); w && ReallyVisible(w)) return w;
  if (const Window* w = Find(s.active); w && ReallyVisible(w)) return w;
  for (HWND h : s.toplevel)
    if (const Window* w = Find(h); w && ReallyVisible(w)) return w;
  return nullptr;
}

// Saves the screen of the window shown last, named with the caption it has
// now (a window shown empty and filled in before it paints is named as it
// is seen). A window hidden or gone before it was saved never made a screen
// of its own: nothing is saved for it.
void TakeScreenshot() {
  UserState& s = State();
  if (!s.screenshot_pending) return;
  s.screenshot_pending = false;
  const Window* w = Find(s.screenshot_window);
  if (s.screenshot_dir.empty() || !w || !ReallyVisible(w)) return;
  SaveScreen(w);
}

// Saves the screen at idle: the window shown last, or whatever else has
// changed on the screen since the last screenshot.
void TakeIdleScreenshot() {
  UserState& s = State();
  if (s.screenshot_dir.empty()) return;
  TakeScreenshot();
  if (ScreenFramebuffer().generation != s.screenshot_generation) SaveScreen(WindowToName());
}

// A window and every visible window inside it have painted.
bool TreePainted(const Window* w) {
  if (NeedsPaint(w)) return false;
  for (HWND h : w->children) {
    const Window* c = Find(h);
    if (c && !TreePainted(c)) return false;
  }
  return true;
}

bool InputAllowed(HWND target) {
  UserState& s = State();
  Window* w = Find(target);
  if (!w || !EnabledForInput(w)) return false;
  if (!s.sysmodal.empty()) {
    HWND box = 0;
    for (auto it = s.sysmodal.rbegin(); it != s.sysmodal.rend() && !box; ++it)
      if (Find(*it)) box = *it;
    if (box && TopLevelOf(target) != box) return false;
  }
  return true;
}

void PostKey(HWND target, UINT message, WPARAM wp, LPARAM lp, int keys = -1) {
  Window* w = Find(target);
  if (!w || !InputAllowed(target)) return;
  MSG m;
  m.hwnd = target;
  m.message = message;
  m.wParam = wp;
  m.lParam = lp;
  m.pt = CursorPos();
  PostToTask(FindTask(w->task), m, false, keys);
}

// The headless machine answers whatever waits for input. When a dialog's
// modal loop waits while another window is active (the floating Quit button
// after a click on it and a refused confirmation), the dialog is activated
// first, as a person would click on it before typing.
void ActivateWaitingDialog() {
  UserState& s = State();
  if (!s.sysmodal.empty() || s.modal_loops.empty()) return;
  HWND dialog = s.modal_loops.back();
  Window* d = Find(dialog);
  if (!d || d->destroying || !ReallyVisible(d) || (d->style & WS_DISABLED)) return;
  for (Window* a = Find(s.active); a; a = Find(a->owner))
    if (a->hwnd == dialog) return;  // the dialog or a window it owns is active
  SetActiveWindow(dialog);
}

constexpr LPARAM kAltContext = 0x20000000;  // lParam bit of a key typed with Alt held

HWND KeyTarget() {
  UserState& s = State();
  if (Find(s.focus)) return s.focus;
  return Find(s.active) ? s.active : 0;
}

}  // namespace

void SwitchTo(Task* next) {
  UserState& s = State();
  HTASK me = s.running;
  HTASK saved_current = s.current;
  {
    std::unique_lock<std::mutex> lock(s.baton_lock);
    s.baton = next->id;
    s.baton_cv.notify_all();
    s.baton_cv.wait(lock, [&] { return s.baton == me; });
  }
  s.running = me;
  s.current = saved_current;
}

Task* InnermostOn(Task* thread) {
  if (!thread || thread->finished) return nullptr;
  Task* code = thread->top ? FindTask(thread->top) : thread;
  if (!code) return nullptr;
  HTASK on = code->runs_on ? code->runs_on : code->id;
  return on == thread->id ? code : nullptr;
}

Task* FindReadyTask(Task* me) {
  UserState& s = State();
  size_t n = s.tasks.size();
  size_t start = 0;
  for (size_t i = 0; i < n; ++i)
    if (s.tasks[i].get() == me) start = i;
  // Threads are woken, not tasks: a task served on another thread is woken
  // there, and its own thread sleeps until the send returns.
  for (size_t k = 0; k < n; ++k) {
    Task* thread = s.tasks[(start + k) % n].get();
    if (thread->id == s.running) continue;
    Task* code = InnermostOn(thread);
    if (code && (!code->waiting || TaskHasWork(code))) return thread;
  }
  return nullptr;
}

void EndRun(const std::string& why) {
  UserState& s = State();
  if (s.ending) return;
  s.ending = true;
  s.watchdog = true;
  TranscriptNote(why);
}

bool CheckWatchdog() {
  UserState& s = State();
  if (s.ending) return true;
  if (g_stop_signal.load()) {
    // Ended as by the watchdog; RunMachine writes the note just before the
    // exit event, after the tasks' own last events.
    s.ending = true;
    s.watchdog = true;
    return true;
  }
  if (TranscriptFull()) {
    EndRun("watchdog: the transcript reached its limit");
    return true;
  }
  if (ClockNow() >= s.timeout_ms || ClockRealElapsed() >= s.timeout_ms) {
    EndRun("watchdog: " + std::to_string(s.timeout_ms) + " ms passed");
    return true;
  }
  return false;
}

void EndSessionOfCurrentTask() {
  UserState& s = State();
  Task* t = CurrentTask();
  if (!s.ending || !t) return;
  for (HWND h : std::vector<HWND>(s.toplevel)) {
    Window* w = Find(h);
    if (!w || w->task != t->id || w->session_ended) continue;
    w->session_ended = true;
    SendMessage(h, WM_ENDSESSION, TRUE, 0);
  }
}

void TakeScreenshotWhenPainted() {
  UserState& s = State();
  if (!s.screenshot_pending || s.screenshot_dir.empty() || s.sweep_depth > 0) return;
  const Window* w = Find(s.screenshot_window);
  if (!w || !ReallyVisible(w) || !TreePainted(w)) return;
  TakeScreenshot();
}

void TakeScreenshotOfChanges() {
  UserState& s = State();
  if (s.screenshot_dir.empty() || s.sweep_depth > 0) return;
  TakeScreenshotWhenPainted();
  if (s.screenshot_pending || ScreenFramebuffer().generation == s.screenshot_generation) return;
  for (HWND h : s.toplevel)
    if (const Window* w = Find(h); w && ReallyVisible(w) && !TreePainted(w)) return;
  SaveScreen(WindowToName());
}

bool PollInput() {
  UserState& s = State();
  bool posted = false;
  Display* display = CurrentDisplay();
  if (!s.headless && display) {
    uint32_t now = ClockRealElapsed();
    if (now - s.last_input_poll >= kPeekInputPollMs) {
      s.last_input_poll = now;
      InputEvent ev;
      while (!s.ending && display->WaitEvent(0, &ev)) {
        PostInputEvent(ev);
        posted = true;
      }
    }
  }
  if (!s.ending && s.hooks.on_poll && s.hooks.on_poll()) posted = true;
  return posted;
}

void IdleStep() {
  UserState& s = State();
  if (CheckWatchdog()) return;
  Present(true);
  TakeIdleScreenshot();
  uint32_t now = ClockNow();
  // Timers already due here are for a task that does not take them now
  // (its filter leaves WM_TIMER out): only later ones count.
  bool pending = false;
  uint32_t due = 0;
  for (const Timer& t : s.timers) {
    Task* task = FindTask(t.task);
    if (!task || task->finished || t.due <= now) continue;
    if (!pending || t.due < due) due = t.due;
    pending = true;
  }
  Display* display = CurrentDisplay();
  if (!s.headless && display) {
    // In a window the person answers; an answers file given as well acts
    // whenever the machine is idle, beside the person's input.
    if (s.hooks.on_idle && s.hooks.on_idle()) return;
    uint32_t wait = kSdlPollMs;
    if (pending) wait = std::min(wait, due - now);
    InputEvent ev;
    if (display->WaitEvent(wait, &ev)) {
      do {
        PostInputEvent(ev);
      } while (!s.ending && display->WaitEvent(0, &ev));
    }
    return;
  }
  ActivateWaitingDialog();
  if (s.hooks.on_idle && s.hooks.on_idle()) return;
  if (pending) {
    ClockAdvanceTo(due);
    return;
  }
  HWND input = GetInputWindow();
  if (!input) {
    EndRun("watchdog: every task waits and nothing can come: no window takes input and no timer is pending");
    return;
  }
  if (++s.default_answers > s.max_default_answers) {
    EndRun("watchdog: more than " + std::to_string(s.max_default_answers) + " default answers");
    return;
  }
  HWND target = (Find(s.focus) && TopLevelOf(s.focus) == input) ? s.focus : input;
  PostKey(target, WM_KEYDOWN, VK_RETURN, 1);
  PostKey(target, WM_CHAR, 13, 1);
  PostKey(target, WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC0000001u));
}

}  // namespace user

using namespace user;

BOOL MachineEnding() {
  if (!CheckWatchdog()) return FALSE;
  EndSessionOfCurrentTask();
  return TRUE;
}

HTASK GetCurrentTask() {
  EnsureFirstTask();
  return State().current;
}

void Yield() {
  Task* me = CurrentTask();
  if (!me) return;
  me->waiting = false;
  if (Task* next = FindReadyTask(me)) SwitchTo(next);
}

void GetCursorPos(POINT* pt) {
  if (pt) *pt = CursorPos();
}

int16_t GetSystemMetrics(int16_t index) {
  UserState& s = State();
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
      return static_cast<int16_t>(s.screen_w);
    case SM_CYSCREEN:
      return static_cast<int16_t>(s.screen_h);
    case SM_CYFULLSCREEN:
      return static_cast<int16_t>(s.screen_h - kCaptionHeight);
    case SM_CYCAPTION:
      return kCaptionHeight;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return 4;
    case SM_CXFRAME:
    case SM_CYFRAME:
      return 3;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return 32;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return 17;
    case SM_CYMENU:
      return 18;
    default:
      TranscriptUnemulated("GetSystemMetrics index " + std::to_string(index));
      return 0;
  }
}

void UserConfigure(const MachineConfig& config) {
  UserState& s = State();
  EnsureFirstTask();
  RegisterDialogClass();
  s.screen_w = config.screen_width;
  s.screen_h = config.screen_height;
  s.headless = config.ui == "headless";
  s.timeout_ms = config.timeout_ms;
  s.hard_stop_grace_ms = config.hard_stop_grace_ms;
  s.max_default_answers = config.max_default_answers;
  s.screenshot_dir = config.screenshot_dir;
}

void SetMachineHooks(const MachineHooks& hooks) { State().hooks = hooks; }

void UserReset() {
  UserState& s = State();
  // Tasks still there (a run that did not end them) are ended first.
  for (auto& t : s.tasks) {
    if (!t->thread.joinable()) continue;
    t->abandon = true;
    while (!t->finished) {
      if (Task* me = CurrentTask()) me->waiting = false;
      SwitchTo(t.get());
    }
    t->thread.join();
  }
  ForgetWindows();
  s.toplevel.clear();
  s.classes.clear();
  s.timers.clear();
  s.tasks.clear();
  s.sysmodal.clear();
  s.modal_loops.clear();
  s.active = s.focus = s.capture = 0;
  s.sweep_depth = 0;
  s.next_timer_id = 1;
  s.last_msg = MSG{};
  for (auto& k : s.keys) k = 0;
  s.ending = false;
  s.watchdog = false;
  s.default_answers = 0;
  s.screenshot_pending = false;
  s.screenshot_window = 0;
  s.last_input_poll = 0;
  s.screenshot_count = 0;
  s.screenshot_generation = 0;
  s.screenshot_last.clear();
  CursorPos() = POINT{};
  EnsureFirstTask();
  RegisterDialogClass();
}

int RunFirstTask(const TaskMain& main, bool* watchdog) {
  UserState& s = State();
  Task* first = EnsureFirstTask();
  RegisterDialogClass();
  s.ending = false;
  s.watchdog = false;
  s.default_answers = 0;
  if (s.hooks.set_task_starter) s.hooks.set_task_starter(StartBuiltinTask);
  if (s.hooks.register_controls) s.hooks.register_controls();

  // A task that never calls the window manager again cannot be stopped by
  // the watchdog: the machine ends the process a little later instead.
  HardStop& stop = Stopper();
  stop.done = false;
  // A stop signal is looked for here as well, for such a task.
  using Ms = std::chrono::milliseconds;
  auto start = std::chrono::steady_clock::now();
  Ms limit(s.timeout_ms + s.hard_stop_grace_ms);
  Ms grace(s.hard_stop_grace_ms);
  stop.thread = std::thread([&stop, start, limit, grace] {
    constexpr Ms kSignalPoll(20);
    std::unique_lock<std::mutex> lock(stop.lock);
    auto deadline = start + limit;
    bool signalled = false;
    while (!stop.cv.wait_for(lock, kSignalPoll, [&] { return stop.done; })) {
      auto now = std::chrono::steady_clock::now();
      int signo = g_stop_signal.load();
      if (signo && !signalled) {
        signalled = true;
        deadline = std::min(deadline, now + grace);
      }
      if (now < deadline) continue;
      // The stuck task may still run: its listeners (the answers file's
      // state) are not this thread's to call.
      std::string why = signo ? "stopped by signal " + SignalName(signo) + ": the run did not answer"
                              : "watchdog: the run stopped answering and was ended";
      // The transcript ends with the note and then the exit event, as a
      // stopped run's does, so a reader finds how the run ended.
      TranscriptLastWords(why, 2);
      if (signo)
        std::fprintf(stderr, "%s: stopped by signal %s\n", program_invocation_short_name,
                     SignalName(signo).c_str());
      else
        std::fprintf(stderr, "%s: the run did not finish in time and was stopped\n",
                     program_invocation_short_name);
      std::_Exit(2);
    }
  });

  int code = main(first->instance, 0, "", SW_SHOWNORMAL);

  // The other tasks end with the first.
  for (auto& t : s.tasks) {
    if (t.get() == first || t->finished) continue;
    t->abandon = true;
    while (!t->finished) {
      first->waiting = false;
      SwitchTo(t.get());
    }
  }
  for (auto& t : s.tasks)
    if (t->thread.joinable()) t->thread.join();
  bool fired = s.watchdog;
  // The first task's windows go with it.
  for (HWND h : std::vector<HWND>(s.toplevel))
    if (Window* w = Find(h); w && w->task == first->id) DestroyWindow(h);
  if (s.hooks.set_task_starter) s.hooks.set_task_starter(nullptr);
  {
    std::lock_guard<std::mutex> guard(stop.lock);
    stop.done = true;
  }
  stop.cv.notify_all();
  stop.thread.join();
  s.ending = false;
  if (watchdog) *watchdog = fired;
  return code;
}

void UserStopSignal(int signo) { g_stop_signal.store(signo); }

int UserStoppedBySignal() { return g_stop_signal.load(); }

std::string SignalName(int signo) {
  switch (signo) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signo);
  }
}

void PostInputEvent(const InputEvent& event) {
  UserState& s = State();
  if (event.kind == InputEvent::Kind::Close) {
    EndRun("the machine's window was closed");
    return;
  }
  s.keys[VK_SHIFT] = event.shift ? 0x80 : 0;
  s.keys[VK_CONTROL] = event.control ? 0x80 : 0;
  using Kind = InputEvent::Kind;
  if (event.kind == Kind::KeyDown || event.kind == Kind::KeyUp || event.kind == Kind::Char) {
    if (event.kind == Kind::KeyDown && event.vk == VK_ESCAPE && event.control) {
      HWND active = s.active;
      if (Find(active) && InputAllowed(active)) PostMessage(active, WM_SYSCOMMAND, SC_TASKLIST, 0);
      return;
    }
    HWND target = KeyTarget();
    uint8_t vk = static_cast<uint8_t>(event.vk);
    // Keys typed with Alt held (and Alt itself) are system keys, unless
    // Ctrl is held too.
    bool alt = ((s.keys[VK_MENU] & 0x80) || (event.kind != Kind::Char && vk == VK_MENU)) && !event.control;
    LPARAM context = alt ? kAltContext : 0;
    if (event.kind == Kind::KeyDown)
      s.keys[vk] = static_cast<uint8_t>(0x80 | ((s.keys[vk] & 1) ^ 1));
    else if (event.kind == Kind::KeyUp)
      s.keys[vk] = static_cast<uint8_t>(s.keys[vk] & 1);
    if (!target) return;
    int keys = (event.shift ? 1 : 0) | (event.control ? 2 : 0);
    if (event.kind == Kind::KeyDown) {
      PostKey(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, event.vk, 1 | context, keys);
    } else if (event.kind == Kind::KeyUp) {
      PostKey(target, alt ? WM_SYSKEYUP : WM_KEYUP, event.vk, static_cast<LPARAM>(0xC0000001u) | context,
              keys);
    } else {
      PostKey(target, alt ? WM_SYSCHAR : WM_CHAR, event.ch, 1 | context, keys);
    }
    return;
  }

  POINT pt{static_cast<int16_t>(event.x), static_cast<int16_t>(event.y)};
  CursorPos() = pt;
  bool right = event.button == 2;
  UINT message = WM_MOUSEMOVE;
  if (event.kind == Kind::MouseDown) {
    message = right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
    s.keys[right ? 2 : VK_LBUTTON] = 0x80;
  } else if (event.kind == Kind::MouseUp) {
    message = right ? WM_RBUTTONUP : WM_LBUTTONUP;
    s.keys[right ? 2 : VK_LBUTTON] = 0;
  }
  LPARAM screen = MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y));
  HWND target = 0;
  int16_t hit = HTNOWHERE;
  if (Find(s.capture)) {
    target = s.capture;
    if (!InputAllowed(target)) return;
    hit = static_cast<int16_t>(SendMessage(target, WM_NCHITTEST, 0, screen));
    if (!Find(target)) return;
  } else {
    // A window that answers the hit test with HTTRANSPARENT (a static
    // control, a group box) lets the mouse through to the window beneath
    // it, as far as the window it lies in.
    std::vector<HWND> passed;
    for (;;) {
      target = WindowFromPointPassing(pt, passed);
      if (!target || !InputAllowed(target)) return;
      hit = static_cast<int16_t>(SendMessage(target, WM_NCHITTEST, 0, screen));
      if (!Find(target)) return;
      if (hit != HTTRANSPARENT) break;
      passed.push_back(target);
    }
  }
  SendMessage(target, WM_SETCURSOR, target, MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(message)));
  HWND top = TopLevelOf(target);
  if (event.kind == Kind::MouseDown && top && top != s.active) {
    LRESULT r = SendMessage(target, WM_MOUSEACTIVATE, top,
                            MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(message)));
    if (r != 3 && r != 4) SetActiveWindow(top);  // MA_NOACTIVATE, MA_NOACTIVATEANDEAT
    if (r == 2 || r == 4) return;                // the click is eaten
  }
  Window* w = Find(target);
  if (!w) return;
  if (hit != HTCLIENT && s.capture != target) return;
  RECT client = ClientScreenRect(w);
  WORD keys = 0;
  if (s.keys[VK_LBUTTON] & 0x80) keys |= MK_LBUTTON;
  if (s.keys[2] & 0x80) keys |= MK_RBUTTON;
  if (event.shift) keys |= MK_SHIFT;
  if (event.control) keys |= MK_CONTROL;
  MSG m;
  m.hwnd = target;
  m.message = message;
  m.wParam = keys;
  m.lParam = MAKELPARAM(static_cast<WORD>(pt.x - client.left), static_cast<WORD>(pt.y - client.top));
  m.pt = pt;
  PostToTask(FindTask(w->task), m, false);
}
