// Enabling, activation, focus and capture, and the window that takes input.
#include <cstring>

#include "platform/transcript/transcript.h"
#include "platform/user/user_state.h"

namespace user {

// Moves the focus out of a window that goes away or is disabled.
void DropFocusFrom(HWND hwnd) {
  UserState& s = State();
  if (s.focus && IsSelfOrDescendant(s.focus, hwnd)) {
    HWND old = s.focus;
    s.focus = 0;
    if (Find(old)) SendMessage(old, WM_KILLFOCUS, 0, 0);
  }
}

void ActivateNext(HWND leaving) {
  UserState& s = State();
  Window* w = Find(leaving);
  if (w && w->owner) {
    Window* o = Find(w->owner);
    if (o && !o->destroying && ReallyVisible(o) && !(o->style & WS_DISABLED)) {
      SetActiveWindow(o->hwnd);
      return;
    }
  }
  for (HWND h : std::vector<HWND>(s.toplevel)) {
    Window* t = Find(h);
    if (h != leaving && t && !t->destroying && ReallyVisible(t) && !(t->style & WS_DISABLED)) {
      SetActiveWindow(h);
      return;
    }
  }
  if (s.active == leaving) {
    s.active = 0;
    DropFocusFrom(leaving);
  }
}

}  // namespace user

using namespace user;

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  BOOL was_disabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
  if (enable && was_disabled) {
    w->style &= ~WS_DISABLED;
    SendMessage(hwnd, WM_ENABLE, TRUE, 0);
  } else if (!enable && !was_disabled) {
    w->style |= WS_DISABLED;
    DropFocusFrom(hwnd);
    if (State().capture && IsSelfOrDescendant(State().capture, hwnd)) State().capture = 0;
    SendMessage(hwnd, WM_ENABLE, FALSE, 0);
  }
  return was_disabled;
}

BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

HWND SetActiveWindow(HWND hwnd) {
  UserState& s = State();
  HWND old = s.active;
  if (hwnd) {
    hwnd = TopLevelOf(hwnd);
    if (!hwnd) return 0;
  }
  if (hwnd == old) return old;
  s.active = hwnd;
  if (Find(old)) {
    SendMessage(old, WM_NCACTIVATE, FALSE, 0);
    SendMessage(old, WM_ACTIVATE, WA_INACTIVE, MAKELPARAM(hwnd, 0));
  }
  if (Window* n = Find(hwnd)) {
    RaiseTopLevel(hwnd);
    SendMessage(hwnd, WM_NCACTIVATE, TRUE, 0);
    SendMessage(hwnd, WM_ACTIVATE, WA_ACTIVE, MAKELPARAM(old, 0));
    // Raised: what it did not show yet is painted by its program.
    if ((n = Find(hwnd))) {
      n->ncpaint = true;
      n->invalid = true;
    }
  }
  return Find(old) ? old : 0;
}

HWND GetActiveWindow() { return State().active; }

HWND SetFocus(HWND hwnd) {
  UserState& s = State();
  HWND prev = s.focus;
  if (hwnd && !Find(hwnd)) return 0;
  if (hwnd == prev) return prev;
  if (hwnd) {
    HWND top = TopLevelOf(hwnd);
    Window* t = Find(top);
    if (!ReallyVisible(t)) {
      // A window not on the screen yet: its dialog takes the focus there
      // when it is activated.
      t->saved_focus = hwnd;
      return prev;
    }
    if (top != s.active) SetActiveWindow(top);
    prev = s.focus;
    if (hwnd == prev) return prev;
  }
  s.focus = hwnd;
  if (Find(prev)) SendMessage(prev, WM_KILLFOCUS, hwnd, 0);
  if (hwnd && Find(hwnd) && s.focus == hwnd) {
    if (Window* t = Find(TopLevelOf(hwnd))) t->saved_focus = hwnd;
    MoveDefaultBorder(hwnd);
    if (Find(hwnd) && s.focus == hwnd) SendMessage(hwnd, WM_SETFOCUS, prev, 0);
  }
  return Find(prev) ? prev : 0;
}

HWND GetFocus() { return State().focus; }

HWND SetCapture(HWND hwnd) {
  UserState& s = State();
  HWND prev = s.capture;
  s.capture = Find(hwnd) ? hwnd : 0;
  return prev;
}

void ReleaseCapture() { State().capture = 0; }

HWND GetInputWindow() {
  UserState& s = State();
  for (auto it = s.sysmodal.rbegin(); it != s.sysmodal.rend(); ++it)
    if (Window* w = Find(*it); w && ReallyVisible(w)) return *it;
  if (Window* a = Find(s.active); a && ReallyVisible(a) && !(a->style & WS_DISABLED)) return s.active;
  for (HWND h : s.toplevel)
    if (Window* w = Find(h); w && ReallyVisible(w) && !(w->style & WS_DISABLED)) return h;
  return 0;
}
