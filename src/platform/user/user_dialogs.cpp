// Dialogs: creation from templates, the modal loop, the dialog class's
// default processing and the dialog keyboard.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gdi/gdi.h"
#include "platform/resources/resource.h"
#include "platform/user/user_state.h"

namespace user {

namespace {

constexpr WORD kHasDefId = 0x534B;  // DC_HASDEFID in DM_GETDEFID's high word
constexpr LPARAM kSelectAll = MAKELPARAM(0, 0x7FFF);

// a * b / c, rounded half away from zero.
int MulDivRound(int a, int b, int c) {
  if (c == 0) return -1;
  long long p = static_cast<long long>(a) * b;
  bool negative = (p < 0) != (c < 0);
  long long q =
      (std::llabs(p) + std::llabs(static_cast<long long>(c)) / 2) / std::llabs(static_cast<long long>(c));
  return static_cast<int>(negative ? -q : q);
}

RECT InsetsForStyle(DWORD style) {
  Window probe;
  probe.style = style;
  return NcInsets(&probe);
}

HWND DirectChildOf(HWND dialog, HWND hwnd) {
  Window* w = Find(hwnd);
  while (w && (w->style & WS_CHILD) && w->parent != dialog) w = Find(w->parent);
  return (w && (w->style & WS_CHILD) && w->parent == dialog) ? w->hwnd : 0;
}

bool Usable(const Window* c) { return c && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED); }

// Moves the focus to a control the way the dialog manager does: an edit
// field gets all of its text selected.
void DialogSetFocus(HWND control) {
  if (!Find(control)) return;
  LRESULT code = SendMessage(control, WM_GETDLGCODE, 0, 0);
  SetFocus(control);
  if (code & DLGC_HASSETSEL) SendMessage(control, EM_SETSEL, 0, kSelectAll);
}

// The next or previous control of the focused control's group (a group
// starts with a WS_GROUP control), wrapping around inside the group.
HWND NextGroupItem(HWND dialog, HWND control, bool previous) {
  Window* d = Find(dialog);
  if (!d || d->children.empty()) return 0;
  const std::vector<HWND>& kids = d->children;
  auto at = std::find(kids.begin(), kids.end(), control);
  if (at == kids.end()) return 0;
  size_t i = static_cast<size_t>(at - kids.begin());
  size_t start = i;
  while (start > 0) {
    Window* c = Find(kids[start]);
    if (c && (c->style & WS_GROUP)) break;
    --start;
  }
  size_t end = i + 1;
  while (end < kids.size()) {
    Window* c = Find(kids[end]);
    if (c && (c->style & WS_GROUP)) break;
    ++end;
  }
  size_t n = end - start;
  for (size_t k = 1; k < n; ++k) {
    size_t j = previous ? start + (i - start + n - k) % n : start + (i - start + k) % n;
    if (Usable(Find(kids[j]))) return kids[j];
  }
  return control;
}

HWND DefaultButton(HWND dialog, WORD* id);

bool IsPushButton(HWND control) {
  return control && Find(control) &&
         (SendMessage(control, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON));
}

}  // namespace

// The heavy default border follows the focus: a push button that gets the
// focus shows it, and when the focus moves to a control that is not a push
// button the border goes back to the dialog's default button (DM_GETDEFID).
void MoveDefaultBorder(HWND focus) {
  Window* c = Find(focus);
  if (!c || !(c->style & WS_CHILD)) return;
  HWND dialog = c->parent;
  Window* d = Find(dialog);
  if (!d || !d->is_dialog) return;
  HWND target = 0;
  if (IsPushButton(focus)) {
    target = focus;
  } else {
    LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
    if (HIWORD(static_cast<DWORD>(def)) == kHasDefId)
      target = GetDlgItem(dialog, static_cast<int16_t>(LOWORD(static_cast<DWORD>(def))));
    if (target && !IsPushButton(target)) target = 0;
  }
  if (!(d = Find(dialog))) return;
  for (HWND h : std::vector<HWND>(d->children)) {
    if (h == target || !IsPushButton(h)) continue;
    if (SendMessage(h, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON)
      SendMessage(h, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  }
  if (target && Find(target) && !(SendMessage(target, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON))
    SendMessage(target, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

namespace {

HWND DefaultButton(HWND dialog, WORD* id) {
  Window* d = Find(dialog);
  if (!d) return 0;
  if (d->defid) {
    *id = d->defid;
    return GetDlgItem(dialog, static_cast<int16_t>(d->defid));
  }
  for (HWND h : std::vector<HWND>(d->children))
    if (Find(h) && (SendMessage(h, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON)) {
      *id = GetDlgCtrlID(h);
      return h;
    }
  return 0;
}

// Enter: the focused push button, else the default button, else IDOK.
void PressDefault(HWND dialog) {
  UserState& s = State();
  HWND control = 0;
  WORD id = 0;
  if (s.focus && IsSelfOrDescendant(s.focus, dialog) && s.focus != dialog) {
    LRESULT code = SendMessage(s.focus, WM_GETDLGCODE, 0, 0);
    if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
      control = s.focus;
      id = static_cast<WORD>(GetDlgCtrlID(control));
    }
  }
  if (!control) {
    LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
    id = HIWORD(static_cast<DWORD>(def)) == kHasDefId ? LOWORD(static_cast<DWORD>(def))
                                                      : static_cast<WORD>(IDOK);
    control = GetDlgItem(dialog, static_cast<int16_t>(id));
  }
  if (control && !IsWindowEnabled(control)) return;
  SendMessage(dialog, WM_COMMAND, id, MAKELPARAM(control, BN_CLICKED));
}

// The character a control's text marks with '&' ("&&" is a plain '&'), in
// lower case, or 0.
char MnemonicOf(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    char c = text[i + 1];
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  return 0;
}

// Whether a control's text can carry a mnemonic: buttons, and static texts
// and group boxes that draw their '&' as an underline.
bool TakesMnemonic(const Window* c, LRESULT code) {
  if (code & DLGC_BUTTON) return true;
  if (!(code & DLGC_STATIC)) return false;
  std::string cls = ClassNameOf(c);
  for (char& ch : cls)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  return !(cls == "STATIC" && (c->style & SS_NOPREFIX));
}

// A key whose character is a control's mnemonic: a push button is pressed,
// a check box or radio button gets the focus and is clicked, and a static
// text hands the focus to the next control it labels. The search starts
// after the focused control and wraps, so a repeated key moves through
// controls that share a mnemonic. False when no control has it.
bool PressMnemonic(HWND dialog, WPARAM ch) {
  UserState& s = State();
  Window* d = Find(dialog);
  if (!d || ch == 0 || ch > 0xFF) return false;
  char want = static_cast<char>(ch);
  if (want >= 'A' && want <= 'Z') want = static_cast<char>(want + 32);
  std::vector<HWND> kids = d->children;
  size_t n = kids.size();
  size_t start = 0;
  HWND from = DirectChildOf(dialog, s.focus);
  for (size_t i = 0; i < n; ++i)
    if (kids[i] == from) start = i + 1;
  for (size_t k = 0; k < n; ++k) {
    size_t i = (start + k) % n;
    Window* c = Find(kids[i]);
    if (!c || !(c->style & WS_VISIBLE)) continue;
    LRESULT code = SendMessage(kids[i], WM_GETDLGCODE, 0, 0);
    if (!(c = Find(kids[i])) || !TakesMnemonic(c, code) || MnemonicOf(c->text) != want) continue;
    HWND hit = kids[i];
    if (code & DLGC_STATIC) {
      // The label's control: the next one that is not a label itself.
      for (size_t j = 1; j < n; ++j) {
        HWND next = kids[(i + j) % n];
        Window* w = Find(next);
        if (Usable(w) && !(SendMessage(next, WM_GETDLGCODE, 0, 0) & DLGC_STATIC)) {
          DialogSetFocus(next);
          return true;
        }
      }
      return true;
    }
    if (c->style & WS_DISABLED) continue;
    if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
      SendMessage(dialog, WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID(hit)), MAKELPARAM(hit, BN_CLICKED));
    } else {
      DialogSetFocus(hit);
      if (Find(hit)) {
        SendMessage(hit, WM_KEYDOWN, VK_SPACE, 1);
        SendMessage(hit, WM_KEYUP, VK_SPACE, static_cast<LPARAM>(0xC0000001u));
      }
    }
    return true;
  }
  return false;
}

void RestoreDialogFocus(Window* d) {
  UserState& s = State();
  if (s.focus && IsSelfOrDescendant(s.focus, d->hwnd)) return;
  HWND target = 0;
  if (d->saved_focus && Find(d->saved_focus) && IsSelfOrDescendant(d->saved_focus, d->hwnd))
    target = d->saved_focus;
  if (!target) target = GetNextDlgTabItem(d->hwnd, 0, FALSE);
  if (target)
    SetFocus(target);
  else
    SetFocus(d->hwnd);
}

LRESULT DialogDefault(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  UserState& s = State();
  Window* d = Find(hwnd);
  if (!d) return 0;
  switch (msg) {
    case WM_INITDIALOG:
      return d->dlgproc ? FALSE : TRUE;
    case WM_CLOSE:
      PostMessage(hwnd, WM_COMMAND, static_cast<WPARAM>(IDCANCEL),
                  MAKELPARAM(GetDlgItem(hwnd, IDCANCEL), BN_CLICKED));
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(static_cast<DWORD>(wp)) != WA_INACTIVE)
        RestoreDialogFocus(d);
      else if (s.focus && IsSelfOrDescendant(s.focus, hwnd))
        d->saved_focus = s.focus;
      return 0;
    case WM_SETFOCUS:
      if (!(s.focus && IsSelfOrDescendant(s.focus, hwnd) && s.focus != hwnd)) {
        HWND target =
            Find(d->saved_focus) && IsSelfOrDescendant(d->saved_focus, hwnd) && d->saved_focus != hwnd
                ? d->saved_focus
                : GetNextDlgTabItem(hwnd, 0, FALSE);
        if (target && target != hwnd) SetFocus(target);
      }
      return 0;
    case DM_GETDEFID: {
      WORD id = 0;
      if (DefaultButton(hwnd, &id) || id) return MAKELONG(id, kHasDefId);
      return 0;
    }
    case DM_SETDEFID: {
      WORD old = 0;
      HWND old_button = DefaultButton(hwnd, &old);
      d->defid = static_cast<WORD>(wp);
      HWND button = GetDlgItem(hwnd, static_cast<int16_t>(wp));
      if (old_button && old_button != button) SendMessage(old_button, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
      if (button) SendMessage(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
      return TRUE;
    }
    case WM_NEXTDLGCTL:
      if (LOWORD(static_cast<DWORD>(lp))) {
        DialogSetFocus(static_cast<HWND>(wp));
      } else {
        HWND from = DirectChildOf(hwnd, s.focus);
        if (HWND next = GetNextDlgTabItem(hwnd, from, wp ? TRUE : FALSE)) DialogSetFocus(next);
      }
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

const DialogTemplate* LookupTemplate(HINSTANCE instance, LPCSTR name, int* id) {
  if (!name) return nullptr;
  WORD number = 0;
  if (IS_INTRESOURCE(name)) {
    number = INTRESOURCE_ID(name);
  } else if (name[0] == '#') {
    number = static_cast<WORD>(std::atoi(name + 1));
  } else {
    return nullptr;
  }
  *id = number;
  return FindDialogTemplate(instance, number);
}

HWND CreateDialogCore(HINSTANCE instance, const DialogTemplate* tmpl, HWND owner, DLGPROC proc, LPARAM param,
                      bool modal, int template_id) {
  UserState& s = State();
  if (s.ending) EndSessionOfCurrentTask();
  if (!tmpl || s.ending) return 0;
  if (owner && !Find(owner)) owner = 0;  // a box whose owner is gone has none
  int bx = 8, by = 16;
  HFONT font = 0;
  if (tmpl->style & DS_SETFONT) {
    font = DialogFont(tmpl->font_face ? tmpl->font_face : "Helv", tmpl->font_points);
    HDC hdc = GetDC(0);
    HGDIOBJ old = SelectObject(hdc, font);
    TEXTMETRIC tm;
    if (GetTextMetrics(hdc, &tm) && tm.tmAveCharWidth > 0 && tm.tmHeight > 0) {
      bx = tm.tmAveCharWidth;
      by = tm.tmHeight;
    }
    SelectObject(hdc, old);
    DeleteWindowDC(hdc);
  }
  auto px = [&](int du) { return static_cast<int16_t>(MulDivRound(du, bx, 4)); };
  auto py = [&](int du) { return static_cast<int16_t>(MulDivRound(du, by, 8)); };

  DWORD style = tmpl->style & ~WS_VISIBLE;
  RECT in = InsetsForStyle(style);
  int16_t x = px(tmpl->x), y = py(tmpl->y);
  if (owner && !(tmpl->style & DS_ABSALIGN) && !(style & WS_CHILD)) {
    POINT origin{0, 0};
    ClientToScreen(owner, &origin);
    x = static_cast<int16_t>(x + origin.x);
    y = static_cast<int16_t>(y + origin.y);
  }
  int16_t w = static_cast<int16_t>(px(tmpl->cx) + in.left + in.right);
  int16_t h = static_cast<int16_t>(py(tmpl->cy) + in.top + in.bottom);
  HWND hwnd = CreateWindow(MAKEINTATOM(kDialogClassAtom), tmpl->caption ? tmpl->caption : "", style, x, y, w,
                           h, owner, 0, instance, nullptr);
  Window* d = Find(hwnd);
  if (!d) return 0;
  d->is_dialog = true;
  d->dlgproc = proc;
  d->font = font;
  d->base_x = bx;
  d->base_y = by;
  d->template_id = template_id;
  for (uint16_t i = 0; i < tmpl->control_count; ++i) {
    const DialogControlTemplate& c = tmpl->controls[i];
    HWND ctl = CreateWindow(c.class_name, c.text ? c.text : "", (c.style | WS_CHILD) & ~WS_POPUP, px(c.x),
                            py(c.y), px(c.cx), py(c.cy), hwnd, c.id, instance, nullptr);
    if (!ctl) {
      DestroyWindow(hwnd);
      return 0;
    }
    if (font) SendMessage(ctl, WM_SETFONT, font, FALSE);
    // The template's default push button stays the dialog's default while
    // the border follows the focus.
    if (!d->defid && (c.style & 0x0F) == BS_DEFPUSHBUTTON && Find(ctl) &&
        (SendMessage(ctl, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON))
      d->defid = c.id;
    if (!(d = Find(hwnd))) return 0;
  }
  if (!Find(hwnd)) return 0;  // a control's procedure destroyed it
  if (tmpl->style & DS_SYSMODAL) s.sysmodal.push_back(hwnd);
  if (modal && owner) EnableWindow(owner, FALSE);
  HWND first = GetNextDlgTabItem(hwnd, 0, FALSE);
  LRESULT r = SendMessage(hwnd, WM_INITDIALOG, first, param);
  if (!Find(hwnd)) {
    if (modal && owner) EnableWindow(owner, TRUE);
    return 0;
  }
  if (r && first && Find(first)) DialogSetFocus(first);
  if (Find(hwnd) && (modal || (tmpl->style & WS_VISIBLE))) ShowWindow(hwnd, SW_SHOWNORMAL);
  return Find(hwnd) ? hwnd : 0;
}

int16_t RunModal(HINSTANCE instance, const DialogTemplate* tmpl, HWND owner, DLGPROC proc, LPARAM param,
                 int template_id) {
  UserState& s = State();
  if (owner && !Find(owner)) owner = 0;
  HWND hwnd = CreateDialogCore(instance, tmpl, owner, proc, param, true, template_id);
  if (!hwnd) return -1;
  Window* d = Find(hwnd);
  WindowFrame frame(d);
  s.modal_loops.push_back(hwnd);
  Task* task = CurrentTask();
  int16_t result = -1;
  for (;;) {
    if (d->ended) {
      result = d->result;
      break;
    }
    if (s.ending) EndSessionOfCurrentTask();
    if (d->destroyed || d->destroying || s.ending || (task && task->abandon)) break;
    MSG m;
    if (!GetMessageEx(&m, 0, 0, 0, true)) continue;
    if (!IsDialogMessage(hwnd, &m)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  s.modal_loops.erase(std::remove(s.modal_loops.begin(), s.modal_loops.end(), hwnd), s.modal_loops.end());
  // The owner comes back before the dialog goes, so that it is activated.
  if (owner && Find(owner)) EnableWindow(owner, TRUE);
  if (!d->destroyed) DestroyWindow(hwnd);
  if (owner && Find(owner) && IsWindowVisible(owner)) SetActiveWindow(owner);
  return result;
}

}  // namespace

LRESULT DialogClassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefDlgProc(hwnd, msg, wp, lp); }

void RegisterDialogClass() {
  WNDCLASS wc;
  if (GetClassInfo(0, MAKEINTATOM(kDialogClassAtom), &wc)) return;  // registered already
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = DialogClassProc;
  wc.cbWndExtra = kDialogExtraBytes;
  wc.hInstance = 0;
  wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = MAKEINTATOM(kDialogClassAtom);
  RegisterClass(&wc);
}

void DialogClosing(Window* w) {
  auto& modal = State().sysmodal;
  modal.erase(std::remove(modal.begin(), modal.end(), w->hwnd), modal.end());
}

}  // namespace user

using namespace user;

LRESULT DefDlgProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Window* d = Find(hwnd);
  if (!d) return 0;
  const bool pressed = msg == WM_COMMAND && HIWORD(static_cast<DWORD>(lp)) == BN_CLICKED &&
                       State().input_depth > 0 && State().hooks.on_dialog_command;
  if (pressed) {
    State().hooks.on_dialog_command(hwnd, wp, static_cast<HWND>(LOWORD(static_cast<DWORD>(lp))), false);
    if (!(d = Find(hwnd))) return 0;
  }
  struct AfterPress {
    HWND dialog;
    WPARAM id;
    LPARAM lp;
    bool on;
    ~AfterPress() {
      if (on && Find(dialog) && State().hooks.on_dialog_command)
        State().hooks.on_dialog_command(dialog, id, static_cast<HWND>(LOWORD(static_cast<DWORD>(lp))), true);
    }
  } after{hwnd, wp, lp, pressed};
  if (d->dlgproc) {
    SetWindowLong(hwnd, DWL_MSGRESULT, 0);
    BOOL handled;
    LRESULT result;
    {
      WindowFrame frame(d);
      handled = d->dlgproc(hwnd, msg, wp, lp);
      result = GetWindowLong(hwnd, DWL_MSGRESULT);
    }
    if (!Find(hwnd)) return handled;
    if (handled) {
      if (msg == WM_INITDIALOG || msg == WM_CTLCOLOR) return handled;
      return result;
    }
  }
  return DialogDefault(hwnd, msg, wp, lp);
}

int16_t DialogBox(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc) {
  return DialogBoxParam(instance, template_name, owner, proc, 0);
}

int16_t DialogBoxParam(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc, LPARAM param) {
  int id = -1;
  const DialogTemplate* tmpl = LookupTemplate(instance, template_name, &id);
  if (!tmpl) return -1;
  return RunModal(instance, tmpl, owner, proc, param, id);
}

HWND CreateDialog(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc) {
  return CreateDialogParam(instance, template_name, owner, proc, 0);
}

HWND CreateDialogParam(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc, LPARAM param) {
  int id = -1;
  const DialogTemplate* tmpl = LookupTemplate(instance, template_name, &id);
  if (!tmpl) return 0;
  return CreateDialogCore(instance, tmpl, owner, proc, param, false, id);
}

int16_t DialogBoxIndirect(HINSTANCE instance, const DialogTemplate* tmpl, HWND owner, DLGPROC proc,
                          LPARAM param) {
  if (!tmpl) return -1;
  return RunModal(instance, tmpl, owner, proc, param, tmpl->id ? tmpl->id : -1);
}

HWND CreateDialogIndirect(HINSTANCE instance, const DialogTemplate* tmpl, HWND owner, DLGPROC proc,
                          LPARAM param) {
  if (!tmpl) return 0;
  return CreateDialogCore(instance, tmpl, owner, proc, param, false, tmpl->id ? tmpl->id : -1);
}

void EndDialog(HWND dialog, int16_t result) {
  Window* d = Find(dialog);
  if (!d || !d->is_dialog) return;
  d->ended = true;
  d->result = result;
}

BOOL IsDialogMessage(HWND dialog, MSG* msg) {
  UserState& s = State();
  if (!Find(dialog) || !msg || !msg->hwnd || !IsSelfOrDescendant(msg->hwnd, dialog)) return FALSE;
  InputDispatch input(msg->message, msg->hwnd);
  // Alt and a letter: the control with that mnemonic, whatever has the focus.
  if (msg->message == WM_SYSCHAR && PressMnemonic(dialog, msg->wParam)) return TRUE;
  if (msg->message == WM_KEYDOWN || msg->message == WM_CHAR) {
    LRESULT code = SendMessage(msg->hwnd, WM_GETDLGCODE, 0, PointerToLParam(msg));
    if (!(code & DLGC_WANTALLKEYS)) {
      WPARAM key = msg->wParam;
      if (msg->message == WM_CHAR) {
        if ((key == 9 && !(code & DLGC_WANTTAB)) || key == 13 || key == 27) return TRUE;
        // A letter that the focused control does not take as typing.
        if (!(code & DLGC_WANTCHARS) && key > ' ' && PressMnemonic(dialog, key)) return TRUE;
      } else {
        HWND from = DirectChildOf(dialog, s.focus);
        switch (key) {
          case VK_TAB:
            if (code & DLGC_WANTTAB) break;
            if (HWND next = GetNextDlgTabItem(dialog, from, GetKeyState(VK_SHIFT) < 0 ? TRUE : FALSE))
              DialogSetFocus(next);
            return TRUE;
          case VK_RETURN:
            PressDefault(dialog);
            return TRUE;
          case VK_ESCAPE: {
            HWND cancel = GetDlgItem(dialog, IDCANCEL);
            if (cancel && !IsWindowEnabled(cancel)) return TRUE;
            SendMessage(dialog, WM_COMMAND, static_cast<WPARAM>(IDCANCEL), MAKELPARAM(cancel, BN_CLICKED));
            return TRUE;
          }
          case VK_LEFT:
          case VK_UP:
          case VK_RIGHT:
          case VK_DOWN: {
            if (code & DLGC_WANTARROWS) break;
            HWND next = from ? NextGroupItem(dialog, from, key == VK_LEFT || key == VK_UP) : 0;
            if (next && next != from) {
              DialogSetFocus(next);
              if (Find(next) && (SendMessage(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)) {
                SendMessage(next, WM_KEYDOWN, VK_SPACE, 1);
                SendMessage(next, WM_KEYUP, VK_SPACE, static_cast<LPARAM>(0xC0000001u));
              }
            }
            return TRUE;
          }
          default:
            break;
        }
      }
    }
  }
  TranslateMessage(msg);
  DispatchMessage(msg);
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int16_t id) {
  Window* d = Find(dialog);
  if (!d) return 0;
  for (HWND h : d->children)
    if (Window* c = Find(h); c && c->id == static_cast<WORD>(id)) return h;
  return 0;
}

int16_t GetDlgCtrlID(HWND hwnd) {
  Window* w = Find(hwnd);
  return (w && (w->style & WS_CHILD)) ? static_cast<int16_t>(w->id) : 0;
}

void SetDlgItemText(HWND dialog, int16_t id, LPCSTR text) {
  if (HWND c = GetDlgItem(dialog, id)) SetWindowText(c, text);
}

int16_t GetDlgItemText(HWND dialog, int16_t id, LPSTR buf, int16_t size) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) {
    if (buf && size > 0) buf[0] = 0;
    return 0;
  }
  return static_cast<int16_t>(SendMessage(c, WM_GETTEXT, static_cast<WPARAM>(size), PointerToLParam(buf)));
}

void SetDlgItemInt(HWND dialog, int16_t id, UINT value, BOOL is_signed) {
  char text[16];
  if (is_signed)
    std::snprintf(text, sizeof text, "%d", static_cast<int16_t>(value));
  else
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
  SetDlgItemText(dialog, id, text);
}

UINT GetDlgItemInt(HWND dialog, int16_t id, BOOL* ok, BOOL is_signed) {
  char text[32];
  if (ok) *ok = FALSE;
  if (!GetDlgItem(dialog, id)) return 0;
  GetDlgItemText(dialog, id, text, sizeof text);
  const char* p = text;
  while (*p == ' ') ++p;
  bool negative = false;
  if (is_signed && (*p == '-' || *p == '+')) negative = *p++ == '-';
  if (*p < '0' || *p > '9') return 0;
  long v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p++ - '0');
    if (v > 65535) return 0;
  }
  while (*p == ' ') ++p;
  if (*p) return 0;
  if (negative) v = -v;
  if (is_signed ? (v < -32768 || v > 32767) : v > 65535) return 0;
  if (ok) *ok = TRUE;
  return static_cast<UINT>(v);
}

LRESULT SendDlgItemMessage(HWND dialog, int16_t id, UINT msg, WPARAM wp, LPARAM lp) {
  HWND c = GetDlgItem(dialog, id);
  return c ? SendMessage(c, msg, wp, lp) : 0;
}

void CheckDlgButton(HWND dialog, int16_t id, UINT check) {
  SendDlgItemMessage(dialog, id, BM_SETCHECK, check, 0);
}

UINT IsDlgButtonChecked(HWND dialog, int16_t id) {
  return static_cast<UINT>(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

void CheckRadioButton(HWND dialog, int16_t first_id, int16_t last_id, int16_t check_id) {
  for (int id = first_id; id <= last_id; ++id)
    SendDlgItemMessage(dialog, static_cast<int16_t>(id), BM_SETCHECK, id == check_id ? 1 : 0, 0);
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  Window* d = Find(dialog);
  if (!d) return 0;
  std::vector<HWND> stops;
  for (HWND h : d->children)
    if (Window* c = Find(h); Usable(c) && (c->style & WS_TABSTOP)) stops.push_back(h);
  if (stops.empty()) return 0;
  HWND from = DirectChildOf(dialog, control);
  if (!from) return previous ? stops.back() : stops.front();
  // Walk the children in order from the control, wrapping around.
  const std::vector<HWND>& kids = d->children;
  auto at = std::find(kids.begin(), kids.end(), from);
  size_t n = kids.size(), i = static_cast<size_t>(at - kids.begin());
  for (size_t k = 1; k <= n; ++k) {
    size_t j = previous ? (i + n - k) % n : (i + k) % n;
    Window* c = Find(kids[j]);
    if (Usable(c) && (c->style & WS_TABSTOP)) return kids[j];
  }
  return from;
}

void MapDialogRect(HWND dialog, RECT* rect) {
  Window* d = Find(dialog);
  if (!rect) return;
  int bx = d ? d->base_x : 8, by = d ? d->base_y : 16;
  rect->left = static_cast<int16_t>(MulDivRound(rect->left, bx, 4));
  rect->right = static_cast<int16_t>(MulDivRound(rect->right, bx, 4));
  rect->top = static_cast<int16_t>(MulDivRound(rect->top, by, 8));
  rect->bottom = static_cast<int16_t>(MulDivRound(rect->bottom, by, 8));
}

LONG GetDialogBaseUnits() { return MAKELONG(8, 16); }
