// Window classes, windows, their geometry, z-order, visibility, activation
// and focus.
#include <cstring>

#include "platform/bytes.h"
#include "platform/gdi/gdi.h"
#include "platform/transcript/transcript.h"
#include "platform/user/user_state.h"

namespace user {

UserState& State() {
  static UserState state;
  return state;
}

Window* FindAny(HWND hwnd) {
  UserState& s = State();
  auto it = s.windows.find(hwnd);
  return it == s.windows.end() ? nullptr : it->second.get();
}

Window* Find(HWND hwnd) {
  Window* w = FindAny(hwnd);
  return (w && !w->destroyed) ? w : nullptr;
}

HWND TopLevelOf(HWND hwnd) {
  Window* w = Find(hwnd);
  while (w && (w->style & WS_CHILD) && Find(w->parent)) w = Find(w->parent);
  return w ? w->hwnd : 0;
}

bool IsSelfOrDescendant(HWND hwnd, HWND root) {
  for (Window* w = Find(hwnd); w; w = (w->style & WS_CHILD) ? Find(w->parent) : nullptr)
    if (w->hwnd == root) return true;
  return false;
}

bool ReallyVisible(const Window* w) {
  while (w) {
    if (!(w->style & WS_VISIBLE) || w->destroyed) return false;
    if (!(w->style & WS_CHILD)) return true;
    w = Find(w->parent);
  }
  return false;
}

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
  if ((w->style & WS_CAPTION) == WS_CAPTION) top = static_cast<int16_t>(top + kCaptionHeight);
  return RECT{side, top, side, side};
}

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
  if (c.right < c.left) c.right = c.left;
  if (c.bottom < c.top) c.bottom = c.top;
  return c;
}

std::string ClassNameOf(const Window* w) {
  if (!w->cls) return "";
  if (!w->cls->name.empty()) return w->cls->name;
  return "#" + std::to_string(w->cls->atom);
}

void ReleaseFrame(Window* w) {
  if (--w->frames == 0 && w->destroyed) State().windows.erase(w->hwnd);
}

namespace {

bool SameName(const std::string& a, LPCSTR b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

bool ClassMatches(const WndClass& c, LPCSTR name) {
  if (!name) return false;
  if (IS_INTRESOURCE(name)) return c.name.empty() && c.atom == INTRESOURCE_ID(name);
  if (name[0] == '#' && c.name.empty()) return std::to_string(c.atom) == name + 1;
  return !c.name.empty() && SameName(c.name, name);
}

// The class a module sees under a name: its own first, then a global one.
std::shared_ptr<WndClass> FindClass(LPCSTR name, HINSTANCE instance, bool exact_instance) {
  UserState& s = State();
  for (auto& c : s.classes)
    if (ClassMatches(*c, name) && c->wc.hInstance == instance) return c;
  if (exact_instance) return nullptr;
  for (auto& c : s.classes)
    if (ClassMatches(*c, name) && (c->wc.hInstance == 0 || (c->wc.style & CS_GLOBALCLASS))) return c;
  for (auto& c : s.classes)
    if (ClassMatches(*c, name)) return c;
  return nullptr;
}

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
  RemoveFromList(s.toplevel, hwnd);
  s.toplevel.insert(s.toplevel.begin(), hwnd);
  std::vector<HWND> owned;
  for (HWND h : s.toplevel)
    if (Window* w = Find(h); w && w->owner == hwnd) owned.push_back(h);
  // Keep their order: raise the lowest first.
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) RaiseTopLevel(*it);
}

nlohmann::json RectJson(const RECT& r) {
  return nlohmann::json::array({r.left, r.top, r.right - r.left, r.bottom - r.top});
}

bool IsCheckStyle(DWORD style) {
  DWORD t = style & 0x0F;
  return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_RADIOBUTTON || t == BS_3STATE ||
         t == BS_AUTO3STATE || t == BS_AUTORADIOBUTTON;
}

void AppendControls(Window* w, nlohmann::json& out) {
  std::vector<HWND> kids = w->children;
  for (HWND h : kids) {
    Window* c = Find(h);
    if (!c) continue;
    nlohmann::json j{
        {"id", c->id}, {"class", ClassNameOf(c)}, {"text", c->text}, {"rect", RectJson(ScreenRect(c))}};
    if (SameName(ClassNameOf(c), "BUTTON") && IsCheckStyle(c->style))
      j["checked"] = SendMessage(h, BM_GETCHECK, 0, 0) ? 1 : 0;
    out.push_back(j);
    if (Find(h)) AppendControls(c, out);
  }
}

void ReportMove(Window* w) {
  if (!(w->style & WS_CHILD) && w->shown_reported)
    TranscriptEvent({{"event", "move"}, {"window", w->hwnd}, {"rect", RectJson(w->rect)}});
}

void ReportHide(Window* w) {
  if (!(w->style & WS_CHILD) && w->shown_reported) {
    w->shown_reported = false;
    TranscriptEvent({{"event", "hide"}, {"window", w->hwnd}});
  }
}

// Moves the focus out of a window that goes away or is disabled.
void DropFocusFrom(HWND hwnd) {
  UserState& s = State();
  if (s.focus && IsSelfOrDescendant(s.focus, hwnd)) {
    HWND old = s.focus;
    s.focus = 0;
    if (Find(old)) SendMessage(old, WM_KILLFOCUS, 0, 0);
  }
}

void DestroyTree(Window* w) {
  UserState& s = State();
  HWND hwnd = w->hwnd;
  w->frames++;  // keep the memory while its messages run
  SendMessage(hwnd, WM_DESTROY, 0, 0);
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
  KillWindowTimers(hwnd);
  PurgeWindowMessages(hwnd);
  if (s.focus == hwnd) s.focus = 0;
  if (s.capture == hwnd) s.capture = 0;
  if (s.active == hwnd) s.active = 0;
  RemoveFromList(s.sysmodal, hwnd);
  if (w->cls) w->cls->windows--;
  w->destroyed = true;
  ReleaseFrame(w);
}

}  // namespace

void ReportShow(Window* w) {
  if ((w->style & WS_CHILD) || w->shown_reported) return;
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
  State().screenshot_pending = true;
  State().screenshot_window = w->hwnd;
}

void ReportText(Window* w) {
  HWND top = TopLevelOf(w->hwnd);
  Window* t = Find(top);
  if (!t || !t->shown_reported || !ReallyVisible(t)) return;
  nlohmann::json e{{"event", "text"}, {"window", top}};
  if (w->hwnd != top) e["control"] = w->id;
  e["text"] = w->text;
  TranscriptEvent(e);
}

std::vector<HWND> PainterOrder() {
  UserState& s = State();
  std::vector<HWND> out;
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
  return out;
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

// --- Classes -----------------------------------------------------------------------

ATOM RegisterClass(const WNDCLASS* wc) {
  UserState& s = State();
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
  if (FindClass(wc->lpszClassName, wc->hInstance, true)) return 0;
  auto c = std::make_shared<WndClass>();
  c->wc = *wc;
  if (IS_INTRESOURCE(wc->lpszClassName)) {
    c->atom = INTRESOURCE_ID(wc->lpszClassName);
    if (c->atom == 0) return 0;
  } else {
    c->name = wc->lpszClassName;
    c->atom = s.next_class_atom++;
  }
  c->wc.lpszClassName = nullptr;  // the caller's text need not outlive the call
  c->wc.lpszMenuName = nullptr;
  c->extra.assign(static_cast<size_t>(std::max<int16_t>(wc->cbClsExtra, 0)), 0);
  s.classes.push_back(c);
  return c->atom;
}

BOOL UnregisterClass(LPCSTR class_name, HINSTANCE instance) {
  UserState& s = State();
  auto c = FindClass(class_name, instance, true);
  if (!c || c->windows > 0) return FALSE;
  for (auto it = s.classes.begin(); it != s.classes.end(); ++it)
    if (*it == c) {
      s.classes.erase(it);
      break;
    }
  return TRUE;
}

BOOL GetClassInfo(HINSTANCE instance, LPCSTR class_name, WNDCLASS* out) {
  auto c = FindClass(class_name, instance, false);
  if (!c || !out) return FALSE;
  *out = c->wc;
  out->lpszClassName = class_name;
  return TRUE;
}

int16_t GetClassName(HWND hwnd, LPSTR buf, int16_t size) {
  Window* w = Find(hwnd);
  if (!w || !buf || size <= 0) return 0;
  std::string n = ClassNameOf(w);
  size_t len = std::min(n.size(), static_cast<size_t>(size - 1));
  std::memcpy(buf, n.data(), len);
  buf[len] = 0;
  return static_cast<int16_t>(len);
}

// --- Windows ------------------------------------------------------------------------

HWND CreateWindow(LPCSTR class_name, LPCSTR window_name, DWORD style, int16_t x, int16_t y, int16_t width,
                  int16_t height, HWND parent, HANDLE menu_or_id, HINSTANCE instance, LPVOID param) {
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
  w->style = style & ~WS_VISIBLE;
  w->instance = instance;
  w->task = s.current;
  w->proc = cls->wc.lpfnWndProc;
  w->extra.assign(static_cast<size_t>(std::max<int16_t>(cls->wc.cbWndExtra, 0)), 0);
  if (window_name && !IS_INTRESOURCE(window_name)) w->text = window_name;
  if (style & WS_CHILD) {
    w->parent = parent;
    w->id = menu_or_id;
  } else if (parent) {
    w->owner = TopLevelOf(parent);
  }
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
  s.windows[hwnd] = std::move(owned);
  if (style & WS_CHILD)
    Find(parent)->children.push_back(hwnd);
  else
    s.toplevel.insert(s.toplevel.begin(), hwnd);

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
  bool ok = SendMessage(hwnd, WM_NCCREATE, 0, lp) != 0 && Find(hwnd);
  if (ok) ok = SendMessage(hwnd, WM_CREATE, 0, lp) != -1 && Find(hwnd);
  if (!ok) {
    DestroyWindow(hwnd);
    return 0;
  }
  RECT c;
  GetClientRect(hwnd, &c);
  SendMessage(hwnd, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(c.right), static_cast<WORD>(c.bottom)));
  SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(w->rect.left), static_cast<WORD>(w->rect.top)));
  if (!Find(hwnd)) return 0;
  if (style & WS_MAXIMIZE) {
    ShowWindow(hwnd, SW_SHOWMAXIMIZED);
  } else if (style & WS_VISIBLE) {
    ShowWindow(hwnd, SW_SHOW);
  }
  return Find(hwnd) ? hwnd : 0;
}

BOOL DestroyWindow(HWND hwnd) {
  UserState& s = State();
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  if (w->destroying) return TRUE;
  w->destroying = true;
  w->frames++;
  bool was_visible = ReallyVisible(w);
  RECT old = ScreenRect(w);
  bool top = !(w->style & WS_CHILD);
  // A screen not yet saved is saved as it stands before it goes.
  if (top && was_visible && s.screenshot_window == hwnd) TakeScreenshotWhenPainted();

  // Owned windows go first.
  if (top) {
    for (HWND h : std::vector<HWND>(s.toplevel))
      if (Window* o = Find(h); o && o->owner == hwnd && !o->destroying) DestroyWindow(h);
  }
  if (top) TranscriptEvent({{"event", "destroy"}, {"window", hwnd}});
  if (s.capture && IsSelfOrDescendant(s.capture, hwnd)) s.capture = 0;
  bool was_active = s.active == hwnd;
  DropFocusFrom(hwnd);
  w->style &= ~WS_VISIBLE;
  if (was_active) ActivateNext(hwnd);
  DialogClosing(w);
  DestroyTree(w);
  if (was_visible) RepaintExposed(old);
  ReleaseFrame(w);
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

BOOL ShowWindow(HWND hwnd, int16_t cmd) {
  UserState& s = State();
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  BOOL was = (w->style & WS_VISIBLE) ? TRUE : FALSE;
  bool top = !(w->style & WS_CHILD);
  if (cmd == SW_HIDE) {
    if (!was) return FALSE;
    bool exposed = ReallyVisible(w);
    RECT old = ScreenRect(w);
    SendMessage(hwnd, WM_SHOWWINDOW, FALSE, 0);
    if (!(w = Find(hwnd))) return was;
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
  bool activate = !(cmd == SW_SHOWNOACTIVATE || cmd == SW_SHOWNA || cmd == SW_SHOWMINNOACTIVE ||
                    cmd == SW_SHOWMINIMIZED || cmd == SW_MINIMIZE);
  if (!activate) flags |= SWP_NOACTIVATE;
  if (top && cmd == SW_SHOWMAXIMIZED) {
    if (!w->maximized) w->normal_rect = w->rect;
    w->maximized = true;
    w->style |= WS_MAXIMIZE;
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
  if (activate && top) flags &= ~SWP_NOZORDER;
  SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, flags);
  return was;
}

BOOL MoveWindow(HWND hwnd, int16_t x, int16_t y, int16_t width, int16_t height, BOOL repaint) {
  return SetWindowPos(hwnd, HWND_TOP, x, y, width, height,
                      static_cast<UINT>(SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW)));
}

BOOL SetWindowPos(HWND hwnd, HWND insert_after, int16_t x, int16_t y, int16_t cx, int16_t cy, UINT flags) {
  UserState& s = State();
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  bool top = !(w->style & WS_CHILD);
  bool visible_before = ReallyVisible(w);
  RECT old_screen = ScreenRect(w);
  RECT r = w->rect;
  if (!(flags & SWP_NOMOVE)) r = RectOffset(r, x - r.left, y - r.top);
  if (!(flags & SWP_NOSIZE)) {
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
        zorder_changed = before != hwnd;
      } else if (insert_after == HWND_BOTTOM) {
        RemoveFromList(s.toplevel, hwnd);
        s.toplevel.push_back(hwnd);
        zorder_changed = true;
      } else if (Find(insert_after) && !(Find(insert_after)->style & WS_CHILD)) {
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
    if (!(w = Find(hwnd))) return TRUE;
  }
  if (showing) {
    SendMessage(hwnd, WM_SHOWWINDOW, TRUE, 0);
    if (!(w = Find(hwnd))) return TRUE;
    w->style |= WS_VISIBLE;
  }
  if (moved || sized) {
    RECT c;
    GetClientRect(hwnd, &c);
    if (sized)
      SendMessage(hwnd, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(c.right), static_cast<WORD>(c.bottom)));
    if (!(w = Find(hwnd))) return TRUE;
    RECT cs = ClientScreenRect(w);
    RECT origin =
        top ? cs : RectOffset(cs, -ScreenRect(w).left + w->rect.left, -ScreenRect(w).top + w->rect.top);
    if (moved)
      SendMessage(hwnd, WM_MOVE, 0,
                  MAKELPARAM(static_cast<WORD>(origin.left), static_cast<WORD>(origin.top)));
    if (!(w = Find(hwnd))) return TRUE;
    if (top && !showing) ReportMove(w);
  }
  if (showing && top) ReportShow(w);
  bool visible_now = ReallyVisible(w);
  if (showing || ((moved || sized || zorder_changed) && visible_now)) InvalidateWhole(w, true);
  if (visible_before && (moved || sized) && !(flags & SWP_NOREDRAW)) RepaintExposed(old_screen);
  if (top && visible_now && !(flags & SWP_NOACTIVATE) && !(w->style & WS_DISABLED)) SetActiveWindow(hwnd);
  return TRUE;
}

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

HWND WindowFromPoint(POINT pt) {
  UserState& s = State();
  for (HWND h : s.toplevel) {
    Window* w = Find(h);
    if (!w || !ReallyVisible(w) || !RectContains(ScreenRect(w), pt.x, pt.y)) continue;
    // Descend to the deepest visible child under the point.
    for (;;) {
      Window* hit = nullptr;
      if (RectContains(ClientScreenRect(w), pt.x, pt.y))
        for (HWND c : w->children) {
          Window* cw = Find(c);
          if (cw && (cw->style & WS_VISIBLE) && RectContains(ScreenRect(cw), pt.x, pt.y)) {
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
  if (Window* o = Find(old)) {
    SendMessage(old, WM_NCACTIVATE, FALSE, 0);
    SendMessage(old, WM_ACTIVATE, WA_INACTIVE, MAKELPARAM(hwnd, 0));
    if ((o = Find(old))) {
      o->ncpaint = true;
      o->invalid = true;
    }
  }
  if (Window* n = Find(hwnd)) {
    RaiseTopLevel(hwnd);
    SendMessage(hwnd, WM_NCACTIVATE, TRUE, 0);
    SendMessage(hwnd, WM_ACTIVATE, WA_ACTIVE, MAKELPARAM(old, 0));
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
    SendMessage(hwnd, WM_SETFOCUS, prev, 0);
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

void SetWindowText(HWND hwnd, LPCSTR text) {
  if (Find(hwnd)) SendMessage(hwnd, WM_SETTEXT, 0, PointerToLParam(text ? text : ""));
}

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
      return 0;
  }
}

WORD SetWindowWord(HWND hwnd, int16_t offset, WORD value) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  WORD old = GetWindowWord(hwnd, offset);
  if (offset >= 0) {
    return StoreLE16(w->extra, static_cast<size_t>(offset), value) ? old : 0;
  }
  switch (offset) {
    case GWW_ID:
      w->id = value;
      break;
    case GWW_HWNDPARENT:
      if (w->style & WS_CHILD) break;
      w->owner = TopLevelOf(value);
      break;
    case GWW_HINSTANCE:
      w->instance = value;
      break;
    default:
      return 0;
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
  return 0;
}

LONG SetWindowLong(HWND hwnd, int16_t offset, LONG value) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  LONG old = GetWindowLong(hwnd, offset);
  if (offset >= 0) {
    return StoreLE32(w->extra, static_cast<size_t>(offset), static_cast<uint32_t>(value)) ? old : 0;
  }
  if (offset == GWL_STYLE) {
    w->style = static_cast<DWORD>(value);
    return old;
  }
  return 0;
}

HTASK GetWindowTask(HWND hwnd) {
  Window* w = Find(hwnd);
  return w ? w->task : 0;
}

std::vector<HWND> EnumTopLevelWindows() {
  std::vector<HWND> out;
  for (HWND h : State().toplevel)
    if (Window* w = Find(h); w && ReallyVisible(w)) out.push_back(h);
  return out;
}

HWND GetInputWindow() {
  UserState& s = State();
  for (auto it = s.sysmodal.rbegin(); it != s.sysmodal.rend(); ++it)
    if (Window* w = Find(*it); w && ReallyVisible(w)) return *it;
  if (Window* a = Find(s.active); a && ReallyVisible(a) && !(a->style & WS_DISABLED)) return s.active;
  for (HWND h : s.toplevel)
    if (Window* w = Find(h); w && ReallyVisible(w) && !(w->style & WS_DISABLED)) return h;
  return 0;
}
