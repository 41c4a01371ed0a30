// The STATIC class: text (left with word wrap, centred, right, without
// wrap, simple), icons and black rectangles.
#include <cstdlib>

#include "platform/controls/controls.h"
#include "platform/controls/controls_state.h"
#include "platform/user/user.h"

namespace {

// Implements the STATIC window class: the low four bits of the window style choose between text,
// icon and black rectangle. WM_CREATE makes a StaticState for the window in the shared
// Controls().statics map, holding its font and icon, and WM_NCDESTROY removes it. The messages
// between look it up and cope with its absence. Setters change the state and request a repaint,
// and all drawing, background included, happens in WM_PAINT.
DWORD StaticType(HWND hwnd) { return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & 0x0F; }

StaticState* FindStatic(HWND hwnd) {
  auto it = Controls().statics.find(hwnd);
  return it == Controls().statics.end() ? nullptr : &it->second;
}

// An icon control's text names its icon: "#1000" or a resource name.
HICON IconFromText(HWND hwnd, const std::string& text) {
  // Empty text is normal here: message boxes create their icon control that way and send
  // STM_SETICON afterwards.
  if (text.empty()) return 0;
  HINSTANCE instance = GetWindowWord(hwnd, GWW_HINSTANCE);
  if (text[0] == '#') {
    char* end = nullptr;
    unsigned long id = std::strtoul(text.c_str() + 1, &end, 10);
    // The whole rest of the text must be a number from 1 to 65535; "#12x" gives no icon.
    if (end && *end == '\0' && id > 0 && id <= 0xFFFF) {
      return LoadIcon(instance, MAKEINTRESOURCE(static_cast<WORD>(id)));
    }
    return 0;
  }
  return LoadIcon(instance, text.c_str());
}

// Icon controls take the icon's size, as Windows does.
void SizeToIcon(HWND hwnd) {
  SetWindowPos(hwnd, HWND_TOP, 0, 0, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

UINT TextFormat(DWORD style) {
  UINT format = DT_EXPANDTABS;
  switch (style & 0x0F) {
    case SS_CENTER:
      format |= DT_CENTER | DT_WORDBREAK;
      break;
    case SS_RIGHT:
      format |= DT_RIGHT | DT_WORDBREAK;
      break;
    case SS_SIMPLE:
      // Assigns instead of adding, which drops DT_EXPANDTABS for this type.
      format = DT_LEFT | DT_SINGLELINE;
      break;
    case SS_LEFTNOWORDWRAP:
      format |= DT_LEFT;
      break;
    default:
      format |= DT_LEFT | DT_WORDBREAK;
      break;
  }
  if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
  return format;
}

void PaintStatic(HWND hwnd, HDC hdc) {
  StaticState* st = FindStatic(hwnd);
  if (!st) return;
  RECT client;
  GetClientRect(hwnd, &client);
  DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
  DWORD type = style & 0x0F;
  if (type == SS_BLACKRECT) {
    FillRect(hdc, &client, GetSysColorBrush(COLOR_WINDOWFRAME));
    return;
  }
  HBRUSH background = ControlBackground(hwnd, hdc, CTLCOLOR_STATIC);
  // Covers the whole client area, since WM_ERASEBKGND leaves the old pixels in place.
  FillRect(hdc, &client, background);
  if (type == SS_ICON) {
    if (st->icon) DrawIcon(hdc, 0, 0, st->icon);
    return;
  }
  std::string text = ControlText(hwnd);
  if (text.empty()) return;
  HGDIOBJ old_font = SelectObject(hdc, ControlFont(st->font));
  SetBkMode(hdc, TRANSPARENT);
  // Comes after ControlBackground, so grey replaces a text colour chosen during that call.
  if (!IsWindowEnabled(hwnd)) SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
  DrawText(hdc, text.c_str(), static_cast<int16_t>(text.size()), &client, TextFormat(style));
  SelectObject(hdc, old_font);
}

}  // namespace

LRESULT StaticWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: {
      StaticState& st = Controls().statics[hwnd];
      // Resets what an earlier window with the same handle value may have left behind.
      st = StaticState{};
      if (StaticType(hwnd) == SS_ICON) {
        HICON icon = IconFromText(hwnd, ControlText(hwnd));
        // Looks the state up again after the text and icon calls and skips the store if it is
        // gone.
        if (StaticState* s = FindStatic(hwnd)) s->icon = icon;
        SizeToIcon(hwnd);
      }
      return 0;
    }
    case WM_NCDESTROY:
      Controls().statics.erase(hwnd);
      break;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_NCHITTEST:
      // Lets mouse hits pass to the window beneath, so a label does not take clicks.
      return HTTRANSPARENT;
    case WM_ERASEBKGND:
      // Reports the background as erased; PaintStatic fills it.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(hwnd, &ps);
      if (hdc) PaintStatic(hwnd, hdc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETTEXT: {
      // The default procedure stores the new text first, so that the repaint shows it.
      LRESULT result = DefWindowProc(hwnd, msg, wp, lp);
      if (StaticType(hwnd) != SS_ICON) RepaintControl(hwnd);
      return result;
    }
    case WM_SETFONT:
      if (StaticState* st = FindStatic(hwnd)) st->font = static_cast<HFONT>(wp);
      // The low word of `lp` says whether to redraw at once.
      if (LOWORD(static_cast<DWORD>(lp))) RepaintControl(hwnd);
      return 0;
    case WM_GETFONT: {
      StaticState* st = FindStatic(hwnd);
      return st ? st->font : 0;
    }
    case WM_ENABLE:
      RepaintControl(hwnd);
      return 0;
    case STM_SETICON: {
      StaticState* st = FindStatic(hwnd);
      if (!st) return 0;
      HICON old = st->icon;
      st->icon = static_cast<HICON>(wp);
      RepaintControl(hwnd);
      // Hands back the replaced icon, or 0 if there was none; the control keeps its size.
      return old;
    }
    case STM_GETICON: {
      StaticState* st = FindStatic(hwnd);
      return st ? st->icon : 0;
    }
    default:
      break;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}
