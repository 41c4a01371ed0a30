// Window positions: moving and sizing, z-order changes through
// SetWindowPos, rectangles and coordinate conversions, hit-testing.
#include <cstring>

#include "platform/transcript/transcript.h"
#include "platform/user/user_state.h"

using namespace user;

// Goes through SetWindowPos with both position and size set. SWP_NOZORDER makes it ignore the
// HWND_TOP passed here, and SWP_NOACTIVATE leaves the activation alone.
BOOL MoveWindow(HWND hwnd, int16_t x, int16_t y, int16_t width, int16_t height, BOOL repaint) {
  return SetWindowPos(hwnd, HWND_TOP, x, y, width, height,
                      static_cast<UINT>(SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW)));
}

// Stores the new rectangle and z-order first, then sends messages, then marks and repaints, and
// activates last, so the procedures called on the way already see the new geometry. Each send may
// destroy the window, hence the live() checks. A window that goes away midway still gives TRUE;
// only an unknown handle gives FALSE.
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int16_t x, int16_t y, int16_t cx, int16_t cy, UINT flags) {
  UserState& s = State();
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  WindowFrame frame(w);
  bool top = !(w->style & WS_CHILD);
  bool visible_before = ReallyVisible(w);
  // Taken before the rectangle changes: this is the area the move uncovers, repainted near the
  // end.
  RECT old_screen = ScreenRect(w);
  RECT r = w->rect;
  if (!(flags & SWP_NOMOVE)) r = RectOffset(r, x - r.left, y - r.top);
  if (!(flags & SWP_NOSIZE)) {
    // A negative width or height becomes 0, so right and bottom never start out left of or above
    // the origin.
    r.right = static_cast<int16_t>(r.left + std::max<int16_t>(cx, 0));
    r.bottom = static_cast<int16_t>(r.top + std::max<int16_t>(cy, 0));
  }
  bool moved = r.left != w->rect.left || r.top != w->rect.top;
  bool sized = (r.right - r.left) != (w->rect.right - w->rect.left) ||
               (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
  w->rect = r;
  bool zorder_changed = false;
  if (!(flags & SWP_NOZORDER)) {
    if (top) {
      if (insert_after == HWND_TOP) {
        HWND before = s.toplevel.empty() ? 0 : s.toplevel.front();
        RaiseTopLevel(hwnd);
        // A window that was already topmost does not count as changed, which spares it a full
        // repaint.
        zorder_changed = before != hwnd;
      } else if (insert_after == HWND_BOTTOM) {
        RemoveFromList(s.toplevel, hwnd);
        s.toplevel.push_back(hwnd);
        zorder_changed = true;
      } else if (Find(insert_after) && !(Find(insert_after)->style & WS_CHILD)) {
        // Removal comes before the search because erasing shifts the positions. The list runs
        // topmost first, so the slot after insert_after is just below it: with A, B, C, placing C
        // after A gives A, C, B.
        RemoveFromList(s.toplevel, hwnd);
        auto it = std::find(s.toplevel.begin(), s.toplevel.end(), insert_after);
        s.toplevel.insert(it == s.toplevel.end() ? it : it + 1, hwnd);
        zorder_changed = true;
      }
    } else if (Window* p = Find(w->parent)) {
      if (insert_after == HWND_TOP || insert_after == HWND_BOTTOM) {
        RemoveFromList(p->children, hwnd);
        if (insert_after == HWND_TOP)
          p->children.insert(p->children.begin(), hwnd);
        else
          p->children.push_back(hwnd);
        zorder_changed = true;
      }
    }
  }
  bool showing = (flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE);
  bool hiding = (flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE);
  if (hiding) {
    ShowWindow(hwnd, SW_HIDE);
    if (!(w = frame.live())) return TRUE;
  }
  if (showing) {
    // Sent before WS_VISIBLE is set, so the procedure still finds the window hidden.
    SendMessage(hwnd, WM_SHOWWINDOW, TRUE, 0);
    if (!(w = frame.live())) return TRUE;
    w->style |= WS_VISIBLE;
  }
  if (moved || sized) {
    RECT c;
    GetClientRect(hwnd, &c);
    if (sized)
      SendMessage(hwnd, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(c.right), static_cast<WORD>(c.bottom)));
    if (!(w = frame.live())) return TRUE;
    // Read after WM_SIZE, whose handler may have moved the window again. A child reports its
    // client origin in its parent's client coordinates: rect.left 10, screen left 110 and client
    // left 111 give 111 - 110 + 10 = 11.
    RECT cs = ClientScreenRect(w);
    RECT origin =
        top ? cs : RectOffset(cs, -ScreenRect(w).left + w->rect.left, -ScreenRect(w).top + w->rect.top);
    if (moved)
      SendMessage(hwnd, WM_MOVE, 0,
                  MAKELPARAM(static_cast<WORD>(origin.left), static_cast<WORD>(origin.top)));
    if (!(w = frame.live())) return TRUE;
    if (top && !showing) ReportMove(w);
  }
  if (showing && top) ReportShow(w);  // asks the check boxes their state
  if (!frame.live()) return TRUE;
  bool visible_now = ReallyVisible(w);
  // Marking comes before RepaintExposed, so that its sweep can paint this window too where it
  // overlaps the old area.
  if (showing || ((moved || sized || zorder_changed) && visible_now)) InvalidateWhole(w, true);
  if (visible_before && (moved || sized) && !(flags & SWP_NOREDRAW)) RepaintExposed(old_screen);
  if (!frame.live()) return TRUE;  // painted, and gone
  if (top && visible_now && !(flags & SWP_NOACTIVATE) && !(w->style & WS_DISABLED)) SetActiveWindow(hwnd);
  return TRUE;
}

// An unknown handle yields an empty rectangle; the caller's old values are not kept.
void GetWindowRect(HWND hwnd, RECT* rect) {
  Window* w = Find(hwnd);
  if (!rect) return;
  *rect = w ? ScreenRect(w) : RECT{};
}

void GetClientRect(HWND hwnd, RECT* rect) {
  Window* w = Find(hwnd);
  if (!rect) return;
  if (!w) {
    *rect = RECT{};
    return;
  }
  RECT c = ClientScreenRect(w);
  *rect = RECT{0, 0, static_cast<int16_t>(c.right - c.left), static_cast<int16_t>(c.bottom - c.top)};
}

// Adds the client area's screen origin: with the client at (100, 50), point (5, 5) becomes (105,
// 55). An unknown window leaves the point untouched.
void ClientToScreen(HWND hwnd, POINT* pt) {
  Window* w = Find(hwnd);
  if (!w || !pt) return;
  RECT c = ClientScreenRect(w);
  pt->x = static_cast<int16_t>(pt->x + c.left);
  pt->y = static_cast<int16_t>(pt->y + c.top);
}

void ScreenToClient(HWND hwnd, POINT* pt) {
  Window* w = Find(hwnd);
  if (!w || !pt) return;
  RECT c = ClientScreenRect(w);
  pt->x = static_cast<int16_t>(pt->x - c.left);
  pt->y = static_cast<int16_t>(pt->y - c.top);
}

HWND WindowFromPoint(POINT pt) { return WindowFromPointPassing(pt, {}); }

// The first visible top-level window under the point that is not passed over settles the search;
// windows below it are not tried, even if its children are all passed over. Disabled windows are
// found like others.
HWND user::WindowFromPointPassing(POINT pt, const std::vector<HWND>& passed) {
  UserState& s = State();
  auto is_passed = [&passed](HWND h) { return std::find(passed.begin(), passed.end(), h) != passed.end(); };
  for (HWND h : s.toplevel) {
    Window* w = Find(h);
    if (!w || !ReallyVisible(w) || !RectContains(ScreenRect(w), pt.x, pt.y)) continue;
    // Descend to the deepest visible child under the point, passing over
    // the windows given (and everything in them), the topmost first.
    if (is_passed(h)) continue;
    for (;;) {
      Window* hit = nullptr;
      // A point on the frame, outside the client area, belongs to the window itself, so its
      // children are not searched.
      if (RectContains(ClientScreenRect(w), pt.x, pt.y))
        for (HWND c : w->children) {
          Window* cw = Find(c);
          // The child's own WS_VISIBLE is enough here, since its ancestors were checked on the way
          // down.
          if (cw && (cw->style & WS_VISIBLE) && !is_passed(c) && RectContains(ScreenRect(cw), pt.x, pt.y)) {
            hit = cw;
            break;
          }
        }
      if (!hit) return w->hwnd;
      w = hit;
    }
  }
  return 0;
}
