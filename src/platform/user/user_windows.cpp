// Windows: creation and destruction, the window tree, z-order, visibility,
// texts and window words. Classes, positions and focus have files of
// their own.
#include <cstring>

#include "platform/bytes.h"
#include "platform/gdi/gdi.h"
#include "platform/transcript/transcript.h"
#include "platform/user/user_state.h"

namespace user {

// The state is built on the first call and shared by every function here. Its windows map owns the
// Window objects, window_index holds raw pointers to the same objects for quick lookup, and the
// z-order and child lists hold handles, which have to be looked up again before each use.
UserState& State() {
  static UserState state;
  return state;
}

namespace {

// The place of a handle in the window index; false for a handle that
// window creation never gives out.
bool IndexOf(HWND hwnd, size_t* index) {
  // The range test comes first so that the subtraction cannot go below zero. A handle must also
  // sit exactly on a step: first + 3 * step gives index 3, while first + 3 * step + 1 is refused
  // when the step is larger than one.
  if (hwnd < kFirstWindowHandle || hwnd >= kLastWindowHandle ||
      (hwnd - kFirstWindowHandle) % kWindowHandleStep)
    return false;
  *index = static_cast<size_t>((hwnd - kFirstWindowHandle) / kWindowHandleStep);
  return true;
}

}  // namespace

// Also returns windows already marked destroyed whose memory a frame still holds. A well-formed
// handle is answered from the index alone, and the map is searched only for handles outside that
// scheme.
Window* FindAny(HWND hwnd) {
  UserState& s = State();
  size_t i;
  if (IndexOf(hwnd, &i)) return i < s.window_index.size() ? s.window_index[i] : nullptr;
  auto it = s.windows.find(hwnd);
  return it == s.windows.end() ? nullptr : it->second.get();
}

// Both containers are emptied together, because clearing the map frees the windows and would leave
// the index pointing at dead memory. No messages are sent.
void ForgetWindows() {
  UserState& s = State();
  s.windows.clear();
  s.window_index.clear();
}

// The normal lookup. A window that is still being torn down is found until DestroyTree sets
// destroyed at its end.
Window* Find(HWND hwnd) {
  Window* w = FindAny(hwnd);
  return (w && !w->destroyed) ? w : nullptr;
}

// Climbs only through WS_CHILD links, never through owners. A child whose parent cannot be found
// counts as its own top; a dead handle gives 0.
HWND TopLevelOf(HWND hwnd) {
  Window* w = Find(hwnd);
  while (w && (w->style & WS_CHILD) && Find(w->parent)) w = Find(w->parent);
  return w ? w->hwnd : 0;
}

// A window counts as part of its own tree. Owned top-level windows do not belong to their owner's
// tree, since the climb stops at the first window without WS_CHILD.
bool IsSelfOrDescendant(HWND hwnd, HWND root) {
  for (Window* w = Find(hwnd); w; w = (w->style & WS_CHILD) ? Find(w->parent) : nullptr)
    if (w->hwnd == root) return true;
  return false;
}

// Each window from here up to the top-level one needs WS_VISIBLE. Null, or a child whose chain
// breaks before a top-level window, counts as not visible.
bool ReallyVisible(const Window* w) {
  while (w) {
    if (!(w->style & WS_VISIBLE) || w->destroyed) return false;
    if (!(w->style & WS_CHILD)) return true;
    w = Find(w->parent);
  }
  return false;
}

// One disabled ancestor blocks the whole subtree, whereas IsWindowEnabled looks at the window's
// own bit only.
bool EnabledForInput(const Window* w) {
  while (w) {
    if (w->style & WS_DISABLED) return false;
    if (!(w->style & WS_CHILD)) return true;
    w = Find(w->parent);
  }
  return false;
}

RECT NcInsets(const Window* w) {
  // The frame is what the look draws for the style; a caption bar (with its
  // bottom line) sits below the top frame.
  int16_t side = static_cast<int16_t>(FrameThickness(w->style));
  int16_t top = side;
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so both must be set; a simple nonzero test
  // would give a caption to a window with just a border.
  if ((w->style & WS_CAPTION) == WS_CAPTION) top = static_cast<int16_t>(top + kCaptionHeight);
  return RECT{side, top, side, side};
}

// A child's rect is relative to its parent's client area, so this and ClientScreenRect call each
// other up to the top-level window. With the parent's client area at (10, 30), a child at (5, 5)
// lands at (15, 35).
RECT ScreenRect(const Window* w) {
  RECT r = w->rect;
  if (w->style & WS_CHILD) {
    if (Window* p = Find(w->parent)) {
      RECT pc = ClientScreenRect(p);
      r = RectOffset(r, pc.left, pc.top);
    }
  }
  return r;
}

RECT ClientScreenRect(const Window* w) {
  RECT r = ScreenRect(w);
  RECT in = NcInsets(w);
  RECT c{static_cast<int16_t>(r.left + in.left), static_cast<int16_t>(r.top + in.top),
         static_cast<int16_t>(r.right - in.right), static_cast<int16_t>(r.bottom - in.bottom)};
  // A window smaller than its frame gets an empty client area, not an inverted one. For a width of
  // 4 and sides of 3, left is 3 and right is 1, so right becomes 3.
  if (c.right < c.left) c.right = c.left;
  if (c.bottom < c.top) c.bottom = c.top;
  return c;
}

// A class without a name is shown by its atom in decimal, such as "#123".
std::string ClassNameOf(const Window* w) {
  if (!w->cls) return "";
  if (!w->cls->name.empty()) return w->cls->name;
  return "#" + std::to_string(w->cls->atom);
}

// Frees a destroyed window when its last frame ends. The index slot is cleared along with the map
// entry so that FindAny cannot return freed memory; the caller must not use w afterwards.
void ReleaseFrame(Window* w) {
  if (--w->frames == 0 && w->destroyed) {
    UserState& s = State();
    size_t i;
    if (IndexOf(w->hwnd, &i) && i < s.window_index.size()) s.window_index[i] = nullptr;
    s.windows.erase(w->hwnd);
  }
}

namespace {

// Handles are given out in a cycle, so a freed one is not reused until the counter comes round
// again. Destroyed windows still held by a frame stay in the map and keep their handle taken.
// Returns 0 when the bounded search finds none free.
HWND NewHandle() {
  UserState& s = State();
  for (int tries = 0; tries < 0x10000; ++tries) {
    HWND h = s.next_handle;
    s.next_handle = static_cast<HWND>(s.next_handle + kWindowHandleStep);
    if (s.next_handle >= kLastWindowHandle) s.next_handle = kFirstWindowHandle;
    if (!s.windows.count(h)) return h;
  }
  return 0;
}

// Writes position and size, not corners: {10, 20, 110, 70} becomes [10, 20, 100, 50].
nlohmann::json RectJson(const RECT& r) {
  return nlohmann::json::array({r.left, r.top, r.right - r.left, r.bottom - r.top});
}

// The low four bits of a button style are a type number, not flags, so they are masked out and
// compared as a whole.
bool IsCheckStyle(DWORD style) {
  DWORD t = style & 0x0F;
  return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_RADIOBUTTON || t == BS_3STATE ||
         t == BS_AUTO3STATE || t == BS_AUTORADIOBUTTON;
}

// Descendants go into one flat array, each control directly before its own children.
void AppendControls(Window* w, nlohmann::json& out) {
  // A copy, because the check-state message below runs a window procedure that may change the
  // child list.
  std::vector<HWND> kids = w->children;
  for (HWND h : kids) {
    Window* c = Find(h);
    if (!c) continue;
    nlohmann::json j{
        {"id", c->id}, {"class", ClassNameOf(c)}, {"text", c->text}, {"rect", RectJson(ScreenRect(c))}};
    if (SameName(ClassNameOf(c), "BUTTON") && IsCheckStyle(c->style))
      j["checked"] = SendMessage(h, BM_GETCHECK, 0, 0) ? 1 : 0;
    if (!(c->style & WS_VISIBLE)) j["hidden"] = 1;
    out.push_back(j);
    if (Find(h)) AppendControls(c, out);
  }
}

// Pairs with ReportShow: a hide is written only after a reported show, and clearing the flag lets
// the next show be reported again.
void ReportHide(Window* w) {
  if (!(w->style & WS_CHILD) && w->shown_reported) {
    w->shown_reported = false;
    TranscriptEvent({{"event", "hide"}, {"window", w->hwnd}});
  }
}

// For a parent P with child C the messages run P WM_DESTROY, C WM_DESTROY, C WM_NCDESTROY, P
// WM_NCDESTROY. The caller sets destroying on w beforehand, so a DestroyWindow call from one of
// these handlers returns at once.
void DestroyTree(Window* w) {
  UserState& s = State();
  HWND hwnd = w->hwnd;
  WindowFrame frame(w);  // the memory stays while its messages run
  SendMessage(hwnd, WM_DESTROY, 0, 0);
  // A copy, since each destroyed child removes itself from w->children.
  std::vector<HWND> kids = w->children;
  for (HWND h : kids)
    if (Window* c = Find(h); c && !c->destroying) {
      c->destroying = true;
      DestroyTree(c);
    }
  SendMessage(hwnd, WM_NCDESTROY, 0, 0);
  if (w->style & WS_CHILD) {
    if (Window* p = FindAny(w->parent)) RemoveFromList(p->children, hwnd);
  } else {
    RemoveFromList(s.toplevel, hwnd);
  }
  // Cleanup follows the last message, so timers and posted messages that the handlers created go
  // too.
  KillWindowTimers(hwnd);
  PurgeWindowMessages(hwnd);
  if (s.focus == hwnd) s.focus = 0;
  if (s.capture == hwnd) s.capture = 0;
  if (s.active == hwnd) s.active = 0;
  RemoveFromList(s.sysmodal, hwnd);
  if (w->cls) w->cls->windows--;
  // From here Find no longer returns the window; ReleaseFrame frees its memory once the frame
  // count reaches zero.
  w->destroyed = true;
}

}  // namespace

void RemoveFromList(std::vector<HWND>& list, HWND h) {
  for (auto it = list.begin(); it != list.end(); ++it)
    if (*it == h) {
      list.erase(it);
      return;
    }
}

// Brings a top-level window to the top with every window it owns above it.
void RaiseTopLevel(HWND hwnd) {
  UserState& s = State();
  // A screen not yet saved is saved before another window covers it.
  if (s.screenshot_pending && s.screenshot_window != hwnd) TakeScreenshotWhenPainted();
  // The front of toplevel is the top of the z-order.
  RemoveFromList(s.toplevel, hwnd);
  s.toplevel.insert(s.toplevel.begin(), hwnd);
  // Collected before any raise, because the recursive calls reorder toplevel. If X owns P above Q,
  // the list goes [X, P, Q], then [Q, X, P], then [P, Q, X].
  std::vector<HWND> owned;
  for (HWND h : s.toplevel)
    if (Window* w = Find(h); w && w->owner == hwnd) owned.push_back(h);
  // Keep their order: raise the lowest first.
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) RaiseTopLevel(*it);
}

// Moves before the first reported show are left out, as the show event carries the rectangle
// itself.
void ReportMove(Window* w) {
  if (!(w->style & WS_CHILD) && w->shown_reported)
    TranscriptEvent({{"event", "move"}, {"window", w->hwnd}, {"rect", RectJson(w->rect)}});
}

void ReportShow(Window* w) {
  if ((w->style & WS_CHILD) || w->shown_reported) return;
  // Set before the controls are gathered, because that sends messages, and a nested call must not
  // report the same show twice.
  w->shown_reported = true;
  nlohmann::json e{{"event", "show"}, {"window", w->hwnd}, {"kind", w->is_dialog ? "dialog" : "window"}};
  if (w->template_id >= 0) e["template"] = w->template_id;
  e["caption"] = w->text;
  e["rect"] = RectJson(w->rect);
  nlohmann::json controls = nlohmann::json::array();
  AppendControls(w, controls);
  e["controls"] = controls;
  TranscriptEvent(e);
  // The screen before this one is saved as it stands now, if it was painted.
  TakeScreenshotWhenPainted();
  // Marked only after the earlier screen was dealt with, so the pending mark now stands for this
  // window.
  State().screenshot_pending = true;
  State().screenshot_window = w->hwnd;
}

// Only the top-level window has to be visible and reported; the text of a hidden control in it is
// reported too. The control id is left out when the window's own caption changed.
void ReportText(Window* w) {
  HWND top = TopLevelOf(w->hwnd);
  Window* t = Find(top);
  if (!t || !t->shown_reported || !ReallyVisible(t)) return;
  // A text event comes with every change of a progress line.
  TranscriptRecord e("text");
  e.Add("window", top);
  if (w->hwnd != top) e.Add("control", w->id);
  e.Add("text", w->text).Write();
}

std::vector<HWND> PainterOrder() {
  std::vector<HWND> out;
  PainterOrder(out);
  return out;
}

// Lists windows from back to front, each parent before its children. With toplevel [B, A] and B
// holding c and d, the result is A, B, c, d. Hidden windows are included, so the caller has to
// filter them.
void PainterOrder(std::vector<HWND>& out) {
  UserState& s = State();
  out.clear();
  out.reserve(s.windows.size());
  struct Walker {
    std::vector<HWND>& out;
    void Walk(HWND h) {
      Window* w = Find(h);
      if (!w) return;
      out.push_back(h);
      // Siblings do not clip each other: they paint in child-list order, so
      // a later control that overlaps an earlier one stays drawn over it.
      for (HWND child : w->children) Walk(child);
    }
  } walker{out};
  for (auto it = s.toplevel.rbegin(); it != s.toplevel.rend(); ++it) walker.Walk(*it);
}

}  // namespace user

using namespace user;

// --- Windows ------------------------------------------------------------------------

HWND CreateWindow(LPCSTR class_name, LPCSTR window_name, DWORD style, int16_t x, int16_t y, int16_t width,
                  int16_t height, HWND parent, HANDLE menu_or_id, HINSTANCE instance, LPVOID param) {
  // Builds the window hidden, enters it in the lists, then sends the creation messages and shows
  // it last. A handler may destroy the window during any of these messages, so the frame is asked
  // after each step and 0 is returned if it is gone.
  UserState& s = State();
  auto cls = FindClass(class_name, instance, false);
  if (!cls) return 0;
  if ((style & WS_CHILD) && !Find(parent)) return 0;
  if (parent && !Find(parent)) return 0;
  HWND hwnd = NewHandle();
  if (!hwnd) return 0;

  auto owned = std::make_unique<Window>();
  Window* w = owned.get();
  w->hwnd = hwnd;
  w->cls = cls;
  // WS_VISIBLE is held back so the creation handlers run on a hidden window; ShowWindow sets it at
  // the end.
  w->style = style & ~WS_VISIBLE;
  w->instance = instance;
  w->task = s.current;
  w->proc = cls->wc.lpfnWndProc;
  // A negative extra size counts as zero. These zeroed bytes are what GetWindowWord and
  // GetWindowLong read at offsets from 0 up.
  w->extra.assign(static_cast<size_t>(std::max<int16_t>(cls->wc.cbWndExtra, 0)), 0);
  if (window_name && !IS_INTRESOURCE(window_name)) w->text = window_name;
  if (style & WS_CHILD) {
    w->parent = parent;
    w->id = menu_or_id;
  } else if (parent) {
    // The owner is always a top-level window: naming a child as parent makes that child's
    // top-level window the owner.
    w->owner = TopLevelOf(parent);
  }
  // A default x makes y be ignored as well, and a default width does the same to height. On a 640
  // by 480 screen the default size is 480 by 360.
  if (!(style & WS_CHILD) && x == CW_USEDEFAULT) {
    x = 0;
    y = 0;
  }
  if (!(style & WS_CHILD) && width == CW_USEDEFAULT) {
    width = static_cast<int16_t>(s.screen_w * 3 / 4);
    height = static_cast<int16_t>(s.screen_h * 3 / 4);
  }
  w->rect = RECT{x, y, static_cast<int16_t>(x + std::max<int16_t>(width, 0)),
                 static_cast<int16_t>(y + std::max<int16_t>(height, 0))};
  w->normal_rect = w->rect;
  cls->windows++;
  // The raw pointer is stored before the move below, after which owned would be empty.
  if (size_t i; IndexOf(hwnd, &i)) {
    if (s.window_index.size() <= i) s.window_index.resize(i + 1, nullptr);
    s.window_index[i] = owned.get();
  }
  s.windows[hwnd] = std::move(owned);
  if (style & WS_CHILD)
    Find(parent)->children.push_back(hwnd);
  else
    s.toplevel.insert(s.toplevel.begin(), hwnd);

  // Carries the position and size after defaults are filled in, but the style as requested,
  // including WS_VISIBLE. It lives on this stack frame, so its pointer is good only during the two
  // creation messages.
  CREATESTRUCT cs;
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu_or_id;
  cs.hwndParent = parent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = window_name;
  cs.lpszClass = class_name;
  LPARAM lp = PointerToLParam(&cs);
  WindowFrame frame(w);
  // WM_NCCREATE refuses with 0, WM_CREATE with -1. After a refusal the window is still destroyed
  // in the normal way, so its handlers see the destroy messages.
  bool ok = SendMessage(hwnd, WM_NCCREATE, 0, lp) != 0 && frame.live();
  if (ok) ok = SendMessage(hwnd, WM_CREATE, 0, lp) != -1 && frame.live();
  if (!ok) {
    DestroyWindow(hwnd);
    return 0;
  }
  RECT c;
  GetClientRect(hwnd, &c);
  SendMessage(hwnd, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(c.right), static_cast<WORD>(c.bottom)));
  if (!frame.live()) return 0;
  SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(w->rect.left), static_cast<WORD>(w->rect.top)));
  if (!frame.live()) return 0;
  // WS_MAXIMIZE shows the window even without WS_VISIBLE.
  if (style & WS_MAXIMIZE) {
    ShowWindow(hwnd, SW_SHOWMAXIMIZED);
  } else if (style & WS_VISIBLE) {
    ShowWindow(hwnd, SW_SHOW);
  }
  return frame.live() ? hwnd : 0;
}

BOOL DestroyWindow(HWND hwnd) {
  UserState& s = State();
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  // A nested call from a handler, or from an owned window's teardown, reports success and leaves
  // the work to the outer call.
  if (w->destroying) return TRUE;
  w->destroying = true;
  WindowFrame frame(w);
  // Visibility and place are taken now, because the repaint at the end needs them after the window
  // has gone.
  bool was_visible = ReallyVisible(w);
  RECT old = ScreenRect(w);
  bool top = !(w->style & WS_CHILD);
  // A screen not yet saved is saved as it stands before it goes.
  if (top && was_visible && s.screenshot_window == hwnd) TakeScreenshotWhenPainted();

  // Owned windows go first.
  if (top) {
    // Walks a copy, since each destruction changes toplevel; every handle is looked up again
    // because an earlier one may have taken it along.
    for (HWND h : std::vector<HWND>(s.toplevel))
      if (Window* o = Find(h); o && o->owner == hwnd && !o->destroying) DestroyWindow(h);
  }
  // Comes after the owned windows, so their destroy events precede their owner's. Child windows
  // get no event.
  if (top) TranscriptEvent({{"event", "destroy"}, {"window", hwnd}});
  if (s.capture && IsSelfOrDescendant(s.capture, hwnd)) s.capture = 0;
  bool was_active = s.active == hwnd;
  DropFocusFrom(hwnd);
  // Cleared before another window is activated, so this one no longer counts as visible by then.
  w->style &= ~WS_VISIBLE;
  if (was_active) ActivateNext(hwnd);
  DialogClosing(w);
  DestroyTree(w);
  if (was_visible) RepaintExposed(old);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) { return Find(hwnd) ? TRUE : FALSE; }

BOOL IsWindowVisible(HWND hwnd) {
  Window* w = Find(hwnd);
  return (w && ReallyVisible(w)) ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  Window* w = Find(hwnd);
  return (w && !(w->style & WS_DISABLED)) ? TRUE : FALSE;
}

// Returns whether WS_VISIBLE was set before the call, regardless of hidden ancestors.
BOOL ShowWindow(HWND hwnd, int16_t cmd) {
  UserState& s = State();
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  BOOL was = (w->style & WS_VISIBLE) ? TRUE : FALSE;
  bool top = !(w->style & WS_CHILD);
  if (cmd == SW_HIDE) {
    if (!was) return FALSE;
    // Only a window that was truly on screen uncovers anything, so a child of a hidden parent
    // causes no repaint.
    bool exposed = ReallyVisible(w);
    RECT old = ScreenRect(w);
    WindowFrame frame(w);
    SendMessage(hwnd, WM_SHOWWINDOW, FALSE, 0);
    if (!(w = frame.live())) return was;
    if (top && s.screenshot_window == hwnd) TakeScreenshotWhenPainted();
    w->style &= ~WS_VISIBLE;
    if (top) ReportHide(w);
    if (s.capture && IsSelfOrDescendant(s.capture, hwnd)) s.capture = 0;
    if (top && s.active == hwnd)
      ActivateNext(hwnd);
    else
      DropFocusFrom(hwnd);
    if (exposed) RepaintExposed(old);
    return was;
  }
  UINT flags = SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW;
  // The minimize commands only show the window without activating it; its size and position stay
  // as they are.
  bool activate = !(cmd == SW_SHOWNOACTIVATE || cmd == SW_SHOWNA || cmd == SW_SHOWMINNOACTIVE ||
                    cmd == SW_SHOWMINIMIZED || cmd == SW_MINIMIZE);
  if (!activate) flags |= SWP_NOACTIVATE;
  if (top && cmd == SW_SHOWMAXIMIZED) {
    // Kept only on the first maximize; a second one would overwrite the restore position with the
    // maximized rectangle.
    if (!w->maximized) w->normal_rect = w->rect;
    w->maximized = true;
    w->style |= WS_MAXIMIZE;
    // The window is made larger than the screen so its side frames fall outside. With a side of 4
    // on a 640-wide screen, x is -4 and the width 648, leaving a client area from 0 to 640.
    RECT in = NcInsets(w);
    int16_t side = in.left;
    SetWindowPos(hwnd, HWND_TOP, static_cast<int16_t>(-side), static_cast<int16_t>(-side),
                 static_cast<int16_t>(s.screen_w + 2 * side), static_cast<int16_t>(s.screen_h + 2 * side),
                 static_cast<UINT>(flags & ~(SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER)));
    return was;
  }
  if (top && w->maximized && (cmd == SW_SHOWNORMAL || cmd == SW_RESTORE)) {
    w->maximized = false;
    w->style &= ~WS_MAXIMIZE;
    RECT r = w->normal_rect;
    SetWindowPos(hwnd, HWND_TOP, r.left, r.top, static_cast<int16_t>(r.right - r.left),
                 static_cast<int16_t>(r.bottom - r.top),
                 static_cast<UINT>(flags & ~(SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER)));
    return was;
  }
  // Only an activated top-level window comes to the front; children and windows shown without
  // activation keep their place.
  if (activate && top) flags &= ~SWP_NOZORDER;
  SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, flags);
  return was;
}

// For a top-level window this is the owner, which is 0 if it has none.
HWND GetParent(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  return (w->style & WS_CHILD) ? w->parent : w->owner;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
  UserState& s = State();
  Window* w = Find(hwnd);
  if (!w) return 0;
  if (cmd == GW_CHILD) return w->children.empty() ? 0 : w->children.front();
  if (cmd == GW_OWNER) return w->owner;
  // Siblings are the parent's children for a child and all top-level windows otherwise. Next and
  // previous follow list order and give 0 at either end.
  std::vector<HWND>* list = &s.toplevel;
  if (w->style & WS_CHILD) {
    Window* p = Find(w->parent);
    if (!p) return 0;
    list = &p->children;
  }
  if (list->empty()) return 0;
  if (cmd == GW_HWNDFIRST) return list->front();
  if (cmd == GW_HWNDLAST) return list->back();
  auto it = std::find(list->begin(), list->end(), hwnd);
  if (it == list->end()) return 0;
  if (cmd == GW_HWNDNEXT) return (it + 1 == list->end()) ? 0 : *(it + 1);
  if (cmd == GW_HWNDPREV) return it == list->begin() ? 0 : *(it - 1);
  return 0;
}

HWND GetDesktopWindow() { return 0; }

void SetWindowText(HWND hwnd, LPCSTR text) {
  // Goes through WM_SETTEXT so that the window procedure sees the change; a null text is sent as
  // an empty string.
  if (Find(hwnd)) SendMessage(hwnd, WM_SETTEXT, 0, PointerToLParam(text ? text : ""));
}

// Reads the stored text without sending a message. One byte is kept for the terminator: "Notebook"
// with size 5 gives "Note" and returns 4.
int16_t GetWindowText(HWND hwnd, LPSTR buf, int16_t size) {
  Window* w = Find(hwnd);
  if (!w || !buf || size <= 0) return 0;
  size_t len = std::min(w->text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buf, w->text.data(), len);
  buf[len] = 0;
  return static_cast<int16_t>(len);
}

int16_t GetWindowTextLength(HWND hwnd) {
  Window* w = Find(hwnd);
  return w ? static_cast<int16_t>(w->text.size()) : 0;
}

// Offsets from 0 up are byte positions in the window's extra bytes; negative ones select built-in
// fields.
WORD GetWindowWord(HWND hwnd, int16_t offset) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  if (offset >= 0) {
    return LE16At(w->extra, static_cast<size_t>(offset));
  }
  switch (offset) {
    case GWW_ID:
      return w->id;
    case GWW_HWNDPARENT:
      return GetParent(hwnd);
    case GWW_HINSTANCE:
      return w->instance;
    default:
      TranscriptUnemulated("GetWindowWord index " + std::to_string(offset));
      return 0;
  }
}

WORD SetWindowWord(HWND hwnd, int16_t offset, WORD value) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  // Unknown indexes are turned away before the old value is read, so GetWindowWord does not log
  // them a second time.
  if (offset < 0 && offset != GWW_ID && offset != GWW_HWNDPARENT && offset != GWW_HINSTANCE) {
    TranscriptUnemulated("SetWindowWord index " + std::to_string(offset));
    return 0;
  }
  WORD old = GetWindowWord(hwnd, offset);
  if (offset >= 0) {
    return StoreLE16(w->extra, static_cast<size_t>(offset), value) ? old : 0;
  }
  switch (offset) {
    case GWW_ID:
      w->id = value;
      break;
    case GWW_HWNDPARENT:
      // A child keeps its parent: the value is ignored, yet the old parent is still returned.
      if (w->style & WS_CHILD) break;
      w->owner = TopLevelOf(value);
      break;
    case GWW_HINSTANCE:
      w->instance = value;
      break;
  }
  return old;
}

LONG GetWindowLong(HWND hwnd, int16_t offset) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  if (offset >= 0) {
    return static_cast<LONG>(LE32At(w->extra, static_cast<size_t>(offset)));
  }
  if (offset == GWL_STYLE) return static_cast<LONG>(w->style);
  TranscriptUnemulated("GetWindowLong index " + std::to_string(offset));
  return 0;
}

LONG SetWindowLong(HWND hwnd, int16_t offset, LONG value) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  if (offset < 0 && offset != GWL_STYLE) {
    TranscriptUnemulated("SetWindowLong index " + std::to_string(offset));
    return 0;
  }
  LONG old = GetWindowLong(hwnd, offset);
  if (offset >= 0) {
    return StoreLE32(w->extra, static_cast<size_t>(offset), static_cast<uint32_t>(value)) ? old : 0;
  }
  if (offset == GWL_STYLE) {
    // Replaces the whole style word, including WS_VISIBLE, without messages, repaint or transcript
    // events.
    w->style = static_cast<DWORD>(value);
    return old;
  }
  return 0;
}

HTASK GetWindowTask(HWND hwnd) {
  Window* w = Find(hwnd);
  return w ? w->task : 0;
}

// Returns handles from top to bottom as a copy, so the caller may create or destroy windows while
// walking it.
std::vector<HWND> EnumTopLevelWindows() {
  std::vector<HWND> out;
  for (HWND h : State().toplevel)
    if (Window* w = Find(h); w && ReallyVisible(w)) out.push_back(h);
  return out;
}
