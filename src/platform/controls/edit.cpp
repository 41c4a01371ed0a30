// The EDIT class: a single-line entry field with a caret, a selection,
// typing, deletion, caret keys, case conversion and a length limit.
#include <algorithm>

#include "platform/controls/controls.h"
#include "platform/controls/controls_state.h"
#include "platform/user/user.h"

namespace {

// Pixels between the field's edge and its text (as DrawEditField leaves).
constexpr int kEditMarginX = 2;

EditState* FindEdit(HWND hwnd) {
  auto it = Controls().edits.find(hwnd);
  return it == Controls().edits.end() ? nullptr : &it->second;
}

DWORD EditStyle(HWND hwnd) { return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)); }

// Windows' character set: letters of the upper half convert too.
char ToUpperAnsi(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7)) return static_cast<char>(u - 0x20);
  return c;
}
char ToLowerAnsi(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7)) return static_cast<char>(u + 0x20);
  return c;
}

std::string ConvertCase(HWND hwnd, std::string text) {
  DWORD style = EditStyle(hwnd);
  if (style & ES_UPPERCASE) {
    for (char& c : text) c = ToUpperAnsi(c);
  } else if (style & ES_LOWERCASE) {
    for (char& c : text) c = ToLowerAnsi(c);
  }
  return text;
}

int TextWidth(HWND hwnd, HFONT font, const std::string& text, size_t from, size_t count) {
  if (count == 0 || from >= text.size()) return 0;
  count = std::min(count, text.size() - from);
  HDC hdc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(hdc, ControlFont(font));
  DWORD extent = GetTextExtent(hdc, text.c_str() + from, static_cast<int16_t>(count));
  SelectObject(hdc, old);
  ReleaseDC(hwnd, hdc);
  return LOWORD(extent);
}

int VisibleWidth(HWND hwnd) {
  RECT client;
  GetClientRect(hwnd, &client);
  return std::max(0, client.right - client.left - 2 * kEditMarginX);
}

// Scrolls so that the caret stays in sight (ES_AUTOHSCROLL).
void KeepCaretVisible(HWND hwnd, EditState& e) {
  if (e.caret < e.scroll) e.scroll = e.caret;
  if (!(EditStyle(hwnd) & ES_AUTOHSCROLL)) {
    e.scroll = 0;
    return;
  }
  int width = VisibleWidth(hwnd);
  while (e.scroll < e.caret && TextWidth(hwnd, e.font, e.text, static_cast<size_t>(e.scroll),
                                         static_cast<size_t>(e.caret - e.scroll)) > width) {
    ++e.scroll;
  }
}

void PaintEdit(HWND hwnd, HDC hdc) {
  EditState* e = FindEdit(hwnd);
  if (!e) return;
  RECT client;
  GetClientRect(hwnd, &client);
  FillRect(hdc, &client, ControlBackground(hwnd, hdc, CTLCOLOR_EDIT));
  int scroll = std::min<int>(e->scroll, static_cast<int>(e->text.size()));
  std::string shown = e->text.substr(static_cast<size_t>(scroll));
  int sel_start = std::max(0, std::min(e->anchor, e->caret) - scroll);
  int sel_end = std::max(0, std::max(e->anchor, e->caret) - scroll);
  // The field's frame is the window's border: what DrawEditField draws
  // around the text falls outside the client area.
  RECT field = client;
  InflateRect(&field, 1, 1);
  DrawEditField(hdc, field, shown.c_str(), std::max(0, e->caret - scroll), sel_start, sel_end, e->focused,
                IsWindowEnabled(hwnd), ControlFont(e->font));
}

// Hands the field's text to the window manager, so that GetWindowText and
// the transcript see what the field holds.
void SyncWindowText(HWND hwnd) {
  EditState* e = FindEdit(hwnd);
  if (!e) return;
  std::string text = e->text;
  e->setting_text = true;
  SetWindowText(hwnd, text.c_str());
  if ((e = FindEdit(hwnd)) != nullptr) e->setting_text = false;
}

// After a change of the text: EN_UPDATE before it is shown, EN_CHANGE after.
void TextChanged(HWND hwnd) {
  NotifyParent(hwnd, EN_UPDATE);
  SyncWindowText(hwnd);
  if (EditState* e = FindEdit(hwnd)) KeepCaretVisible(hwnd, *e);
  RepaintControl(hwnd);
  NotifyParent(hwnd, EN_CHANGE);
}

void SelectionMoved(HWND hwnd) {
  if (EditState* e = FindEdit(hwnd)) KeepCaretVisible(hwnd, *e);
  RepaintControl(hwnd);
}

bool HasSelection(const EditState& e) { return e.anchor != e.caret; }

void DeleteSelection(EditState& e) {
  int start = std::min(e.anchor, e.caret);
  int end = std::max(e.anchor, e.caret);
  e.text.erase(static_cast<size_t>(start), static_cast<size_t>(end - start));
  e.anchor = e.caret = start;
}

// Types one character in place of the selection. False when it does not fit.
bool InsertChar(HWND hwnd, EditState& e, char c) {
  std::string before = e.text;
  int anchor = e.anchor, caret = e.caret;
  DeleteSelection(e);
  if (static_cast<int>(e.text.size()) >= e.limit) {
    e.text = before;
    e.anchor = anchor;
    e.caret = caret;
    return false;
  }
  e.text.insert(e.text.begin() + e.caret, ConvertCase(hwnd, std::string(1, c))[0]);
  ++e.caret;
  e.anchor = e.caret;
  // Without automatic scrolling the field takes only what it can show.
  if (!(EditStyle(hwnd) & ES_AUTOHSCROLL) &&
      TextWidth(hwnd, e.font, e.text, 0, e.text.size()) > VisibleWidth(hwnd)) {
    e.text = before;
    e.anchor = anchor;
    e.caret = caret;
    return false;
  }
  return true;
}

int ClampPosition(const EditState& e, int pos) { return std::clamp(pos, 0, static_cast<int>(e.text.size())); }

// The character boundary nearest to x (client pixels).
int PositionFromX(HWND hwnd, const EditState& e, int x) {
  int target = x - kEditMarginX;
  int best = e.scroll;
  int best_distance = 1 << 30;
  for (int pos = e.scroll; pos <= static_cast<int>(e.text.size()); ++pos) {
    int w =
        TextWidth(hwnd, e.font, e.text, static_cast<size_t>(e.scroll), static_cast<size_t>(pos - e.scroll));
    int distance = std::abs(w - target);
    if (distance < best_distance) {
      best_distance = distance;
      best = pos;
    }
    if (w > target) break;
  }
  return best;
}

void OnKeyDown(HWND hwnd, WPARAM vk) {
  EditState* e = FindEdit(hwnd);
  if (!e) return;
  bool shift = GetKeyState(VK_SHIFT) < 0;
  int length = static_cast<int>(e->text.size());
  int start = std::min(e->anchor, e->caret);
  int end = std::max(e->anchor, e->caret);
  switch (vk) {
    case VK_LEFT:
      if (shift) {
        e->caret = std::max(0, e->caret - 1);
      } else {
        e->caret = HasSelection(*e) ? start : std::max(0, e->caret - 1);
        e->anchor = e->caret;
      }
      SelectionMoved(hwnd);
      return;
    case VK_RIGHT:
      if (shift) {
        e->caret = std::min(length, e->caret + 1);
      } else {
        e->caret = HasSelection(*e) ? end : std::min(length, e->caret + 1);
        e->anchor = e->caret;
      }
      SelectionMoved(hwnd);
      return;
    case VK_HOME:
    case VK_END:
      e->caret = vk == VK_HOME ? 0 : length;
      if (!shift) e->anchor = e->caret;
      SelectionMoved(hwnd);
      return;
    case VK_DELETE:
      if (HasSelection(*e)) {
        DeleteSelection(*e);
      } else if (e->caret < length) {
        e->text.erase(static_cast<size_t>(e->caret), 1);
      } else {
        return;
      }
      TextChanged(hwnd);
      return;
    default:
      return;
  }
}

void OnChar(HWND hwnd, WPARAM ch) {
  EditState* e = FindEdit(hwnd);
  if (!e) return;
  if (ch == VK_BACK) {
    if (HasSelection(*e)) {
      DeleteSelection(*e);
    } else if (e->caret > 0) {
      e->text.erase(static_cast<size_t>(e->caret - 1), 1);
      e->anchor = --e->caret;
    } else {
      return;
    }
    TextChanged(hwnd);
    return;
  }
  if (ch < 0x20 || ch == 0x7F || ch > 0xFF) return;
  if (!InsertChar(hwnd, *e, static_cast<char>(ch))) {
    MessageBeep(0);
    return;
  }
  TextChanged(hwnd);
}

void OnSetText(HWND hwnd) {
  EditState* e = FindEdit(hwnd);
  if (!e) return;
  e->text = ControlText(hwnd);
  e->anchor = e->caret = e->scroll = 0;
  NotifyParent(hwnd, EN_UPDATE);
  RepaintControl(hwnd);
  NotifyParent(hwnd, EN_CHANGE);
}

}  // namespace

LRESULT EditWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: {
      EditState& e = Controls().edits[hwnd];
      e = EditState{};
      e.limit = kEditDefaultLimit;
      std::string given = ControlText(hwnd);
      e.text = ConvertCase(hwnd, given);
      if (e.text != given) SyncWindowText(hwnd);
      return 0;
    }
    case WM_NCDESTROY:
      Controls().edits.erase(hwnd);
      break;
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(hwnd, &ps);
      if (hdc) PaintEdit(hwnd, hdc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETTEXT: {
      EditState* e = FindEdit(hwnd);
      if (!e || e->setting_text) return DefWindowProc(hwnd, msg, wp, lp);
      // The field keeps the text in its case: it is converted before it is stored.
      const char* given = static_cast<const char*>(LParamToPointer(lp));
      std::string text = ConvertCase(hwnd, given ? given : "");
      LRESULT result = DefWindowProc(hwnd, msg, wp, PointerToLParam(text.c_str()));
      OnSetText(hwnd);
      return result;
    }
    case WM_SETFONT:
      if (EditState* e = FindEdit(hwnd)) e->font = static_cast<HFONT>(wp);
      if (LOWORD(static_cast<DWORD>(lp))) RepaintControl(hwnd);
      return 0;
    case WM_GETFONT: {
      EditState* e = FindEdit(hwnd);
      return e ? e->font : 0;
    }
    case WM_ENABLE:
      RepaintControl(hwnd);
      return 0;
    case WM_SETFOCUS:
      if (EditState* e = FindEdit(hwnd)) e->focused = true;
      RepaintControl(hwnd);
      NotifyParent(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (EditState* e = FindEdit(hwnd)) {
        e->focused = false;
        if (e->tracking) {
          e->tracking = false;
          ReleaseCapture();
        }
      }
      RepaintControl(hwnd);
      NotifyParent(hwnd, EN_KILLFOCUS);
      return 0;
    case WM_CHAR:
      OnChar(hwnd, wp);
      return 0;
    case WM_KEYDOWN:
      OnKeyDown(hwnd, wp);
      return 0;
    case WM_LBUTTONDOWN: {
      if (GetFocus() != hwnd) SetFocus(hwnd);
      EditState* e = FindEdit(hwnd);
      if (!e) return 0;
      e->caret = PositionFromX(hwnd, *e, static_cast<int16_t>(LOWORD(static_cast<DWORD>(lp))));
      if (!(wp & MK_SHIFT)) e->anchor = e->caret;
      e->tracking = true;
      SetCapture(hwnd);
      SelectionMoved(hwnd);
      return 0;
    }
    case WM_MOUSEMOVE: {
      EditState* e = FindEdit(hwnd);
      if (e && e->tracking) {
        int pos = PositionFromX(hwnd, *e, static_cast<int16_t>(LOWORD(static_cast<DWORD>(lp))));
        if (pos != e->caret) {
          e->caret = pos;
          SelectionMoved(hwnd);
        }
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      EditState* e = FindEdit(hwnd);
      if (e && e->tracking) {
        e->tracking = false;
        ReleaseCapture();
      }
      return 0;
    }
    case EM_GETSEL: {
      EditState* e = FindEdit(hwnd);
      if (!e) return 0;
      return MAKELONG(static_cast<WORD>(std::min(e->anchor, e->caret)),
                      static_cast<WORD>(std::max(e->anchor, e->caret)));
    }
    case EM_SETSEL: {
      EditState* e = FindEdit(hwnd);
      if (!e) return 0;
      // Start and end are 16-bit; 0x7FFF and 0xFFFF (-1) both mean the end.
      e->anchor = ClampPosition(*e, LOWORD(static_cast<DWORD>(lp)));
      e->caret = ClampPosition(*e, HIWORD(static_cast<DWORD>(lp)));
      SelectionMoved(hwnd);
      return 1;
    }
    case EM_LIMITTEXT:
      if (EditState* e = FindEdit(hwnd)) e->limit = wp ? static_cast<int>(wp) : kEditMaxLimit;
      return 0;
    default:
      break;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}
