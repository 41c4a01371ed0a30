// The BUTTON class: push buttons (plain and default), check boxes, radio
// buttons and group boxes.
#include "platform/controls/controls.h"
#include "platform/controls/controls_state.h"
#include "platform/user/user.h"

namespace {

DWORD ButtonType(HWND hwnd) { return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & 0x0F; }

bool IsPushType(DWORD type) { return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON; }
bool IsCheckType(DWORD type) {
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}
bool IsRadioType(DWORD type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }

ButtonState* FindButton(HWND hwnd) {
  auto it = Controls().buttons.find(hwnd);
  return it == Controls().buttons.end() ? nullptr : &it->second;
}

void PaintGroupBox(HWND hwnd, HDC hdc, const RECT& client, HFONT font) {
  HBRUSH background = ControlBackground(hwnd, hdc, CTLCOLOR_BTN);
  FillRect(hdc, &client, background);
  HGDIOBJ old_font = SelectObject(hdc, font);
  std::string text = ControlText(hwnd);
  TEXTMETRIC tm;
  GetTextMetrics(hdc, &tm);
  RECT frame = client;
  frame.top = static_cast<int16_t>(frame.top + tm.tmHeight / 2);
  FrameRect(hdc, &frame, GetSysColorBrush(COLOR_WINDOWFRAME));
  if (!text.empty()) {
    RECT label{static_cast<int16_t>(client.left + 8), client.top, client.right,
               static_cast<int16_t>(client.top + tm.tmHeight)};
    RECT measure = label;
    DrawText(hdc, text.c_str(), static_cast<int16_t>(text.size()), &measure,
             DT_LEFT | DT_SINGLELINE | DT_CALCRECT);
    RECT gap{static_cast<int16_t>(label.left - 2), label.top, static_cast<int16_t>(measure.right + 2),
             label.bottom};
    FillRect(hdc, &gap, background);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    DrawText(hdc, text.c_str(), static_cast<int16_t>(text.size()), &label, DT_LEFT | DT_SINGLELINE);
  }
  SelectObject(hdc, old_font);
}

void PaintButton(HWND hwnd, HDC hdc) {
  ButtonState* b = FindButton(hwnd);
  if (!b) return;
  RECT client;
  GetClientRect(hwnd, &client);
  DWORD type = ButtonType(hwnd);
  HFONT font = ControlFont(b->font);
  bool enabled = IsWindowEnabled(hwnd);
  if (type == BS_GROUPBOX) {
    PaintGroupBox(hwnd, hdc, client, font);
    return;
  }
  std::string text = ControlText(hwnd);
  FillRect(hdc, &client, ControlBackground(hwnd, hdc, CTLCOLOR_BTN));
  if (IsPushType(type)) {
    DrawPushButton(hdc, client, text.c_str(), b->pushed, type == BS_DEFPUSHBUTTON, b->focused, enabled, font);
  } else if (IsRadioType(type)) {
    DrawRadioButton(hdc, client, text.c_str(), b->check != 0, b->focused, enabled, font);
  } else {
    DrawCheckBox(hdc, client, text.c_str(), b->check != 0, b->focused, enabled, font);
  }
}

void SetPushed(HWND hwnd, bool pushed) {
  ButtonState* b = FindButton(hwnd);
  if (!b || b->pushed == pushed) return;
  b->pushed = pushed;
  RepaintControl(hwnd);
}

// Checks an automatic radio button and clears the other automatic radio
// buttons of its group.
void CheckInGroup(HWND hwnd) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  // The group runs from the nearest WS_GROUP control at or before this one
  // to the control before the next WS_GROUP.
  std::vector<HWND> siblings;
  for (HWND w = GetWindow(parent, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) siblings.push_back(w);
  size_t self = 0;
  while (self < siblings.size() && siblings[self] != hwnd) ++self;
  if (self == siblings.size()) return;
  size_t first = self;
  while (first > 0 && !(GetWindowLong(siblings[first], GWL_STYLE) & WS_GROUP)) --first;
  for (size_t i = first; i < siblings.size(); ++i) {
    HWND w = siblings[i];
    if (i > first && (GetWindowLong(w, GWL_STYLE) & WS_GROUP)) break;
    if (w != hwnd && FindButton(w) && ButtonType(w) == BS_AUTORADIOBUTTON) SendMessage(w, BM_SETCHECK, 0, 0);
  }
  SendMessage(hwnd, BM_SETCHECK, 1, 0);
}

// What a click does: automatic boxes change themselves, then the parent
// hears of it.
void Click(HWND hwnd) {
  DWORD type = ButtonType(hwnd);
  if (ButtonState* b = FindButton(hwnd)) {
    if (type == BS_AUTOCHECKBOX) {
      SendMessage(hwnd, BM_SETCHECK, b->check ? 0 : 1, 0);
    } else if (type == BS_AUTO3STATE) {
      SendMessage(hwnd, BM_SETCHECK, static_cast<WPARAM>((b->check + 1) % 3), 0);
    } else if (type == BS_AUTORADIOBUTTON) {
      CheckInGroup(hwnd);
    }
  }
  NotifyParent(hwnd, BN_CLICKED);
}

bool PointInClient(HWND hwnd, LPARAM lp) {
  RECT client;
  GetClientRect(hwnd, &client);
  POINT pt{static_cast<int16_t>(LOWORD(static_cast<DWORD>(lp))),
           static_cast<int16_t>(HIWORD(static_cast<DWORD>(lp)))};
  return PtInRect(&client, pt);
}

UINT DialogCode(DWORD type) {
  if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
  if (type == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
  if (IsRadioType(type)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
  if (type == BS_GROUPBOX) return DLGC_STATIC;
  return DLGC_BUTTON;
}

}  // namespace

LRESULT ButtonWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      Controls().buttons[hwnd] = ButtonState{};
      return 0;
    case WM_NCDESTROY:
      Controls().buttons.erase(hwnd);
      break;
    case WM_GETDLGCODE:
      return DialogCode(ButtonType(hwnd));
    case WM_NCHITTEST:
      if (ButtonType(hwnd) == BS_GROUPBOX) return HTTRANSPARENT;
      break;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(hwnd, &ps);
      if (hdc) PaintButton(hwnd, hdc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETTEXT: {
      LRESULT result = DefWindowProc(hwnd, msg, wp, lp);
      RepaintControl(hwnd);
      return result;
    }
    case WM_ENABLE:
      RepaintControl(hwnd);
      return 0;
    case WM_SETFONT:
      if (ButtonState* b = FindButton(hwnd)) b->font = static_cast<HFONT>(wp);
      if (LOWORD(static_cast<DWORD>(lp))) RepaintControl(hwnd);
      return 0;
    case WM_GETFONT: {
      ButtonState* b = FindButton(hwnd);
      return b ? b->font : 0;
    }
    case WM_SETFOCUS:
      if (ButtonState* b = FindButton(hwnd)) b->focused = true;
      RepaintControl(hwnd);
      return 0;
    case WM_KILLFOCUS:
      if (ButtonState* b = FindButton(hwnd)) {
        b->focused = false;
        b->space_down = false;
        if (b->tracking) {
          b->tracking = false;
          ReleaseCapture();
        }
        b->pushed = false;
      }
      RepaintControl(hwnd);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (ButtonType(hwnd) == BS_GROUPBOX) return 0;
      if (GetFocus() != hwnd) SetFocus(hwnd);
      ButtonState* b = FindButton(hwnd);
      if (!b) return 0;
      b->tracking = true;
      SetCapture(hwnd);
      SetPushed(hwnd, true);
      return 0;
    }
    case WM_MOUSEMOVE: {
      ButtonState* b = FindButton(hwnd);
      if (b && b->tracking) SetPushed(hwnd, PointInClient(hwnd, lp));
      return 0;
    }
    case WM_LBUTTONUP: {
      ButtonState* b = FindButton(hwnd);
      if (!b || !b->tracking) return 0;
      b->tracking = false;
      ReleaseCapture();
      bool inside = PointInClient(hwnd, lp);
      SetPushed(hwnd, false);
      if (inside) Click(hwnd);
      return 0;
    }
    case WM_KEYDOWN:
      if (wp == VK_SPACE) {
        ButtonState* b = FindButton(hwnd);
        if (b && !b->space_down && ButtonType(hwnd) != BS_GROUPBOX) {
          b->space_down = true;
          SetPushed(hwnd, true);
        }
        return 0;
      }
      break;
    case WM_KEYUP:
      if (wp == VK_SPACE) {
        ButtonState* b = FindButton(hwnd);
        if (b && b->space_down) {
          b->space_down = false;
          SetPushed(hwnd, false);
          Click(hwnd);
        }
        return 0;
      }
      break;
    case WM_CHAR:
      if (wp == ' ') return 0;
      break;
    case BM_GETCHECK: {
      ButtonState* b = FindButton(hwnd);
      return b ? b->check : 0;
    }
    case BM_SETCHECK: {
      ButtonState* b = FindButton(hwnd);
      DWORD type = ButtonType(hwnd);
      if (!b || !(IsCheckType(type) || IsRadioType(type))) return 0;
      WORD check = static_cast<WORD>(wp > 2 ? 1 : wp);
      if (check == 2 && type != BS_3STATE && type != BS_AUTO3STATE) check = 1;
      if (b->check != check) {
        b->check = check;
        RepaintControl(hwnd);
      }
      return 0;
    }
    case BM_GETSTATE: {
      ButtonState* b = FindButton(hwnd);
      if (!b) return 0;
      return b->check | (b->pushed ? BST_PUSHED : 0) | (b->focused ? BST_FOCUS : 0);
    }
    case BM_SETSTATE:
      SetPushed(hwnd, wp != 0);
      return 0;
    case BM_SETSTYLE: {
      DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
      SetWindowLong(hwnd, GWL_STYLE, static_cast<LONG>((style & ~0x0Fu) | (wp & 0x0F)));
      if (LOWORD(static_cast<DWORD>(lp))) RepaintControl(hwnd);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}
