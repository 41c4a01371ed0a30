// Window classes: registration, lookup by name or atom, class information.
#include <cstring>

#include "platform/transcript/transcript.h"
#include "platform/user/user_state.h"

namespace user {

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

namespace {

bool ClassMatches(const WndClass& c, LPCSTR name) {
  if (!name) return false;
  if (IS_INTRESOURCE(name)) return c.name.empty() && c.atom == INTRESOURCE_ID(name);
  if (name[0] == '#' && c.name.empty()) return std::to_string(c.atom) == name + 1;
  return !c.name.empty() && SameName(c.name, name);
}

}  // namespace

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
