// Painting: update regions, WM_PAINT, BeginPaint/EndPaint, display contexts
// and the painter's order that keeps the framebuffer showing the z-order.
//
// Every window paints straight into the framebuffer, clipped to its own
// client area and its parents'. When a window has painted, the windows above
// it that overlap what it painted are repainted at once, bottom to top, so
// that what is on the screen is always what the z-order says.
#include "platform/display/display.h"
#include "platform/gdi/gdi.h"
#include "platform/user/user_state.h"

namespace user {

namespace {

// The part of the screen a window's client area may paint: its own client
// area within every parent's.
RECT VisibleClient(const Window* w) {
  if (!ReallyVisible(w)) return RECT{};
  RECT r = ClientScreenRect(w);
  for (const Window* p = w; p && (p->style & WS_CHILD);) {
    p = Find(p->parent);
    if (p) r = RectIntersect(r, ClientScreenRect(p));
  }
  UserState& s = State();
  return RectIntersect(r, RECT{0, 0, static_cast<int16_t>(s.screen_w), static_cast<int16_t>(s.screen_h)});
}

RECT VisibleWindow(const Window* w) {
  if (!ReallyVisible(w)) return RECT{};
  RECT r = ScreenRect(w);
  if ((w->style & WS_CHILD)) {
    if (Window* p = Find(w->parent)) r = RectIntersect(r, VisibleClient(p));
  }
  UserState& s = State();
  return RectIntersect(r, RECT{0, 0, static_cast<int16_t>(s.screen_w), static_cast<int16_t>(s.screen_h)});
}

// Marks the part of `screen` that falls on the window for repainting.
void InvalidateScreenPart(Window* w, const RECT& screen) {
  RECT vis = VisibleWindow(w);
  RECT part = RectIntersect(vis, screen);
  if (RectEmpty(part)) return;
  RECT client = ClientScreenRect(w);
  if (part.left < client.left || part.top < client.top || part.right > client.right ||
      part.bottom > client.bottom)
    w->ncpaint = true;
  RECT inside = RectIntersect(part, client);
  if (!RectEmpty(inside)) {
    RECT local = RectOffset(inside, -client.left, -client.top);
    w->update = w->invalid ? RectUnion(w->update, local) : local;
    w->erase = true;
  }
  w->invalid = true;
}

// Sends WM_PAINT to one window now; returns the screen area it painted.
RECT PaintNow(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w || !NeedsPaint(w)) return RECT{};
  w->painted = RECT{};
  SendMessage(hwnd, WM_PAINT, 0, 0);
  w = FindAny(hwnd);
  return w ? w->painted : RECT{};
}

// Paints, bottom to top from `start`, the windows in `root`'s tree that need
// it and every window above that overlaps what has been painted so far.
//
// Siblings do not clip each other and a repaint does not call on its
// siblings: a child that repaints stays drawn over the siblings it overlaps
// until they repaint themselves. So within the top-level tree of `painted`
// (the window whose painting starts the sweep), only `painted` and what lies
// inside it are swept, and then the other top-level windows above it. A
// parent that painted thus has every child it drew over painted again.
//
// With `after` set the sweep starts with the window above `start` instead.
void Sweep(HWND start, bool after, HWND root, RECT area, HWND painted) {
  UserState& s = State();
  std::vector<HWND> order;
  if (!s.spare_orders.empty()) {
    order = std::move(s.spare_orders.back());
    s.spare_orders.pop_back();
  }
  PainterOrder(order);
  s.sweep_depth++;
  size_t i = 0;
  if (start) {
    while (i < order.size() && order[i] != start) ++i;
    if (after) {
      // Nothing above: no sweep at all.
      if (i + 1 >= order.size()) {
        s.sweep_depth--;
        s.spare_orders.push_back(std::move(order));
        return;
      }
      ++i;
    }
  }
  HWND tree = painted ? TopLevelOf(painted) : 0;
  for (; i < order.size(); ++i) {
    Window* w = Find(order[i]);
    if (!w || !ReallyVisible(w)) continue;
    if (tree && TopLevelOf(w->hwnd) == tree && !IsSelfOrDescendant(w->hwnd, painted)) continue;
    bool in_root = root && IsSelfOrDescendant(w->hwnd, root);
    if (!RectEmpty(area)) InvalidateScreenPart(w, area);
    if (!(w = Find(order[i]))) continue;
    if (in_root || !RectEmpty(RectIntersect(VisibleWindow(w), area))) {
      RECT painted = PaintNow(order[i]);
      area = RectUnion(area, painted);
    }
  }
  s.sweep_depth--;
  s.spare_orders.push_back(std::move(order));
  Present(false);
}

}  // namespace

bool NeedsPaint(const Window* w) { return w->invalid && ReallyVisible(w); }

void InvalidateWhole(Window* w, bool children) {
  RECT c;
  GetClientRect(w->hwnd, &c);
  w->update = c;
  w->invalid = true;
  w->erase = true;
  w->ncpaint = true;
  if (children)
    for (HWND h : w->children)
      if (Window* k = Find(h)) InvalidateWhole(k, true);
}

void PaintDesktop(const RECT& screen) {
  if (RectEmpty(screen)) return;
  HDC hdc = GetDC(0);
  if (!hdc) return;
  FillRect(hdc, &screen, GetSysColorBrush(COLOR_BACKGROUND));
  DeleteWindowDC(hdc);
}

void RepaintExposed(const RECT& screen) {
  UserState& s = State();
  RECT r =
      RectIntersect(screen, RECT{0, 0, static_cast<int16_t>(s.screen_w), static_cast<int16_t>(s.screen_h)});
  if (RectEmpty(r)) return;
  PaintDesktop(r);
  Sweep(0, false, 0, r, 0);
}

void CascadeAbove(HWND hwnd, const RECT& screen) {
  if (State().sweep_depth > 0 || RectEmpty(screen)) {
    Present(false);
    return;
  }
  Sweep(hwnd, true, 0, screen, hwnd);
  Present(false);
}

void Present(bool now) {
  if (Display* d = CurrentDisplay()) d->Present(ScreenFramebuffer(), now);
}

}  // namespace user

using namespace user;

void InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  UserState& s = State();
  if (hwnd == 0) {
    // The whole screen: every window.
    for (HWND h : PainterOrder())
      if (Window* w = Find(h)) InvalidateWhole(w, false);
    (void)s;
    return;
  }
  Window* w = Find(hwnd);
  if (!w) return;
  RECT c;
  GetClientRect(hwnd, &c);
  RECT r = rect ? RectIntersect(*rect, c) : c;
  if (RectEmpty(r) && rect) return;
  w->update = w->invalid ? RectUnion(w->update, r) : r;
  w->invalid = true;
  if (erase) w->erase = true;
}

void ValidateRect(HWND hwnd, const RECT* rect) {
  Window* w = Find(hwnd);
  if (!w) return;
  if (!rect) {
    w->invalid = false;
    w->update = RECT{};
    w->erase = false;
    return;
  }
  // Only a rectangle that covers the update area empties it.
  RECT u = w->update;
  if (rect->left <= u.left && rect->top <= u.top && rect->right >= u.right && rect->bottom >= u.bottom) {
    w->update = RECT{};
    if (!w->ncpaint) w->invalid = false;
    w->erase = false;
  }
}

void UpdateWindow(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w || !ReallyVisible(w)) return;
  // This tree is painted now (inside a sweep as well: that sweep covers
  // what is above).
  Sweep(hwnd, false, hwnd, RECT{}, hwnd);
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  Window* w = Find(hwnd);
  if (!w || !ps) return 0;
  RECT vis_window = VisibleWindow(w);
  if (w->ncpaint) {
    w->ncpaint = false;
    SendMessage(hwnd, WM_NCPAINT, 0, 0);
    if (!(w = Find(hwnd))) return 0;
    w->painted = RectUnion(w->painted, vis_window);
  }
  RECT client = ClientScreenRect(w);
  RECT update = w->invalid ? w->update : RECT{};
  RECT clip = RectIntersect(VisibleClient(w), RectOffset(update, client.left, client.top));
  ps->rcPaint = RectIntersect(update, RECT{0, 0, static_cast<int16_t>(client.right - client.left),
                                           static_cast<int16_t>(client.bottom - client.top)});
  bool erase = w->erase;
  w->invalid = false;
  w->erase = false;
  w->update = RECT{};
  w->in_paint = true;
  ps->hdc = CreateWindowDC(client.left, client.top, clip);
  ps->fErase = FALSE;
  if (erase && !RectEmpty(clip)) {
    LRESULT done = SendMessage(hwnd, WM_ERASEBKGND, ps->hdc, 0);
    ps->fErase = done ? FALSE : TRUE;
  }
  if ((w = FindAny(hwnd))) w->painted = RectUnion(w->painted, clip);
  return ps->hdc;
}

void EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  Window* w = FindAny(hwnd);
  if (ps && ps->hdc) DeleteWindowDC(ps->hdc);
  if (!w) return;
  w->in_paint = false;
  if (!w->destroyed) CascadeAbove(hwnd, w->painted);
}

HDC GetDC(HWND hwnd) {
  UserState& s = State();
  if (hwnd == 0)
    return CreateWindowDC(0, 0,
                          RECT{0, 0, static_cast<int16_t>(s.screen_w), static_cast<int16_t>(s.screen_h)});
  Window* w = Find(hwnd);
  if (!w) return 0;
  RECT client = ClientScreenRect(w);
  return CreateWindowDC(client.left, client.top, VisibleClient(w));
}

int16_t ReleaseDC(HWND hwnd, HDC hdc) {
  if (!hdc) return 0;
  DeleteWindowDC(hdc);
  if (Window* w = Find(hwnd))
    CascadeAbove(hwnd, VisibleClient(w));
  else
    Present(false);
  return 1;
}

// The frame and caption of a window, drawn by DefWindowProc on WM_NCPAINT.
void user::UserPaintNonClient(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return;
  RECT vis = VisibleWindow(w);
  if (RectEmpty(vis)) return;
  RECT sr = ScreenRect(w);
  HDC hdc = CreateWindowDC(sr.left, sr.top, vis);
  if (!hdc) return;
  RECT local{0, 0, static_cast<int16_t>(sr.right - sr.left), static_cast<int16_t>(sr.bottom - sr.top)};
  bool active = State().active == TopLevelOf(hwnd);
  DrawWindowFrame(hdc, local, w->style, active);
  if ((w->style & WS_CAPTION) == WS_CAPTION) {
    RECT in = NcInsets(w);
    RECT cap{in.left, in.left, static_cast<int16_t>(local.right - in.right), in.top};
    DrawCaptionBar(hdc, cap, w->text.c_str(), active);
    DrawCaptionBoxes(hdc, cap, w->style);
  }
  DeleteWindowDC(hdc);
}
