// Message boxes: a dialog built in memory from the text, caption and MB_
// style, run with DialogBoxIndirect; and MessageBeep.
#include <algorithm>
#include <string>

#include "platform/controls/controls.h"
#include "platform/controls/controls_state.h"
#include "platform/resources/resource.h"
#include "platform/transcript/transcript.h"
#include "platform/user/user.h"

// Builds a message box as a dialog in memory, runs it and returns the id of the button that ended
// it. MessageBox lays the box out in pixels, turns that into a template in dialog units and passes
// its MessageBoxRun to the dialog procedure through starting_box. At WM_INITDIALOG the procedure
// files the run under the dialog's handle and moves the parts to their exact pixels; later
// messages find it again by that handle. A command with the id of a button in the box writes the
// answer to the transcript and ends the dialog. The run lives on MessageBox's stack, so its
// pointer must leave the shared state before that call returns.
struct MessageBoxRun {
  std::string text;
  std::string caption;
  UINT style = 0;
  MessageBoxLayout layout;
  HWND dialog = 0;
};

namespace {

// The caption when the caller gives none.
constexpr const char* kDefaultCaption = "Error";

struct Metrics {
  int char_width;
  int char_height;
};

Metrics SystemFontMetrics(HDC hdc) {
  TEXTMETRIC tm;
  GetTextMetrics(hdc, &tm);
  // Both measures are at least 1, so sizes built from them cannot become zero. A line's height
  // includes the space the font wants between lines.
  return Metrics{std::max<int>(1, tm.tmAveCharWidth), std::max<int>(1, tm.tmHeight + tm.tmExternalLeading)};
}

int MeasureText(HDC hdc, const std::string& text) {
  if (text.empty()) return 0;
  // The low word of the extent is the width. The length argument is 16 bits wide, so a longer text
  // is measured by its first 0x7FFF characters only.
  return LOWORD(
      GetTextExtent(hdc, text.c_str(), static_cast<int16_t>(std::min<size_t>(text.size(), 0x7FFF))));
}

bool HasButton(const MessageBoxLayout& layout, int id) {
  for (const auto& b : layout.buttons) {
    if (b.id == id) return true;
  }
  return false;
}

// Gives nullptr for a dialog not yet filed by WM_INITDIALOG, one already destroyed, and a window
// that is no message box, so callers must test the result.
MessageBoxRun* FindBox(HWND dialog) {
  auto it = Controls().boxes.find(dialog);
  return it == Controls().boxes.end() ? nullptr : it->second;
}

// The 0 for a style without an icon is what LayoutMessageBox takes as the sign to leave out the
// icon and its space.
HICON StandardIconFor(UINT style) {
  switch (style & MB_ICONMASK) {
    case MB_ICONHAND:
      return LoadIcon(0, MAKEINTRESOURCE(IDI_HAND));
    case MB_ICONQUESTION:
      return LoadIcon(0, MAKEINTRESOURCE(IDI_QUESTION));
    case MB_ICONEXCLAMATION:
      return LoadIcon(0, MAKEINTRESOURCE(IDI_EXCLAMATION));
    case MB_ICONASTERISK:
      return LoadIcon(0, MAKEINTRESOURCE(IDI_ASTERISK));
    default:
      return 0;
  }
}

void PlaceControl(HWND dialog, int id, const RECT& r) {
  HWND control = GetDlgItem(dialog, static_cast<int16_t>(id));
  if (control)
    MoveWindow(control, r.left, r.top, static_cast<int16_t>(r.right - r.left),
               static_cast<int16_t>(r.bottom - r.top), FALSE);
}

// Places every part in pixels, sizes the box to its layout and centres it
// on the screen.
void ArrangeBox(HWND dialog, MessageBoxRun& run) {
  // The template's dialog units are rounded, so the parts are set again here from the layout's
  // pixel rectangles. Without this the text control could wrap at another width than the layout
  // did.
  const MessageBoxLayout& layout = run.layout;
  if (layout.has_icon) {
    PlaceControl(dialog, kMessageBoxIconId, layout.icon);
    SendDlgItemMessage(dialog, static_cast<int16_t>(kMessageBoxIconId), STM_SETICON,
                       StandardIconFor(run.style), 0);
  }
  PlaceControl(dialog, kMessageBoxTextId, layout.text);
  for (const auto& b : layout.buttons) PlaceControl(dialog, b.id, b.rect);
  RECT window, client;
  GetWindowRect(dialog, &window);
  GetClientRect(dialog, &client);
  // The frame is what the window has beyond its client area. A window of 206 by 130 with a client
  // area of 200 by 100 gives 6 and 30, which are added to the client size the layout asks for.
  int frame_w = (window.right - window.left) - (client.right - client.left);
  int frame_h = (window.bottom - window.top) - (client.bottom - client.top);
  int width = layout.client_width + frame_w;
  int height = layout.client_height + frame_h;
  int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  // A box larger than the screen would get a negative corner; 0 keeps its top left part in view.
  MoveWindow(dialog, static_cast<int16_t>(std::max(0, x)), static_cast<int16_t>(std::max(0, y)),
             static_cast<int16_t>(width), static_cast<int16_t>(height), FALSE);
}

BOOL MessageBoxProc(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
  ControlsState& s = Controls();
  switch (msg) {
    case WM_INITDIALOG: {
      // The pointer is taken once and cleared at once, so that another dialog started later
      // through this procedure cannot pick up this run. Messages that arrive before this one find
      // no run and are left unhandled.
      MessageBoxRun* run = s.starting_box;
      s.starting_box = nullptr;
      if (!run) return TRUE;
      run->dialog = dialog;
      s.boxes[dialog] = run;
      ArrangeBox(dialog, *run);
      for (const auto& b : run->layout.buttons) {
        if (b.is_default) SetFocus(GetDlgItem(dialog, b.id));
      }
      return FALSE;  // the focus stays on the default button
    }
    case WM_COMMAND: {
      MessageBoxRun* run = FindBox(dialog);
      if (!run) return FALSE;
      int id = wp;
      // Esc is Cancel where there is one; a box with only OK takes it as OK.
      if (id == IDCANCEL && !HasButton(run->layout, IDCANCEL)) {
        if ((run->style & MB_TYPEMASK) != MB_OK) return TRUE;
        id = IDOK;
      }
      // Commands from the text or icon control, or with an unknown id, are swallowed here: only a
      // button of this box can end it.
      if (!HasButton(run->layout, id)) return TRUE;
      // Written before EndDialog, so the answer stands in the transcript ahead of anything the
      // program does with the result.
      TranscriptEvent({{"event", "messagebox"},
                       {"caption", run->caption},
                       {"text", run->text},
                       {"style", run->style},
                       {"answer", MessageBoxAnswerName(id)}});
      EndDialog(dialog, static_cast<int16_t>(id));
      return TRUE;
    }
    case WM_DESTROY:
      s.boxes.erase(dialog);
      return FALSE;
    default:
      return FALSE;
  }
}

// Dialog units for the template, rounding up so that nothing is cut.
int16_t ToDialogX(int px, int base_x) { return static_cast<int16_t>((px * 4 + base_x - 1) / base_x); }
// A vertical dialog unit is an eighth of the base height, a horizontal one a quarter of the base
// width. Adding base - 1 rounds up: with a base of 16, 33 pixels give (264 + 15) / 16 = 17 units,
// which is 34 pixels.
int16_t ToDialogY(int px, int base_y) { return static_cast<int16_t>((px * 8 + base_y - 1) / base_y); }

}  // namespace

// The order is the order on screen from left to right, and the default button is picked by its
// index in it. The labels are literals, so layouts can keep the bare pointers. A type not listed
// gets a single OK.
std::vector<std::pair<int16_t, const char*>> MessageBoxButtons(UINT style) {
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE:
      return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
    case MB_YESNOCANCEL:
      return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO:
      return {{IDYES, "&Yes"}, {IDNO, "&No"}};
    case MB_RETRYCANCEL:
      return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
    default:
      return {{IDOK, "OK"}};
  }
}

const char* MessageBoxAnswerName(int id) {
  switch (id) {
    case IDOK:
      return "ok";
    case IDCANCEL:
      return "cancel";
    case IDABORT:
      return "abort";
    case IDRETRY:
      return "retry";
    case IDIGNORE:
      return "ignore";
    case IDYES:
      return "yes";
    case IDNO:
      return "no";
    default:
      return "";
  }
}

std::vector<std::string> BreakTextLines(const std::string& text, int max_width,
                                        const std::function<int(const std::string&)>& width) {
  std::vector<std::string> lines;
  std::string clean;
  for (char c : text) {
    if (c != '\r') clean.push_back(c);
  }
  size_t from = 0;
  while (true) {
    size_t feed = clean.find('\n', from);
    std::string paragraph = clean.substr(from, feed == std::string::npos ? std::string::npos : feed - from);
    // Greedy word wrap, as DrawText does it: a line takes words (with the
    // spaces before them) while they fit, and always at least one; a word
    // wider than a line stays whole. Spaces at a break are dropped.
    size_t start = 0;
    const size_t n = paragraph.size();
    // An empty paragraph still takes a line. Blank lines in the text therefore survive, and an
    // empty text gives one empty line, never an empty list.
    if (n == 0) lines.emplace_back();
    while (start < n) {
      size_t best = start;
      while (best < n) {
        size_t word_end = best;
        while (word_end < n && paragraph[word_end] == ' ') ++word_end;
        while (word_end < n && paragraph[word_end] != ' ') ++word_end;
        // The first word of a line is taken unmeasured, so best always moves past start and the
        // loop ends. At one unit a character and a limit of 7, "one two three" gives "one two"
        // (exactly 7 fits) and then "three".
        if (best > start && width(paragraph.substr(start, word_end - start)) > max_width) break;
        best = word_end;
      }
      std::string line = paragraph.substr(start, best - start);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      lines.push_back(line);
      start = best;
      while (start < n && paragraph[start] == ' ') ++start;
    }
    if (feed == std::string::npos) break;
    // After a feed at the very end, from equals the size, which substr still accepts: "a\n" gives
    // "a" and an empty line.
    from = feed + 1;
  }
  return lines;
}

MessageBoxLayout LayoutMessageBox(const char* text, const char* caption, UINT style) {
  MessageBoxLayout layout;
  HDC hdc = GetDC(0);
  // Measuring must use the font the controls will draw with. The old font is selected again before
  // the screen's context is released.
  HGDIOBJ old_font = SelectObject(hdc, SystemFont());
  Metrics m = SystemFontMetrics(hdc);
  int screen_width = GetSystemMetrics(SM_CXSCREEN);
  int icon_size = GetSystemMetrics(SM_CXICON);
  if (icon_size <= 0) icon_size = 32;

  const int margin_x = 2 * m.char_width;
  const int margin_y = m.char_height * 3 / 4;
  layout.has_icon = StandardIconFor(style) != 0;
  // With characters 8 wide and an icon of 32, the text starts at 16 + 32 + 16 = 64. On a screen of
  // 640 that leaves 400 - 64 - 16 = 320 for a line; the floor of eight characters keeps narrow
  // screens from giving zero or less.
  int text_x = margin_x + (layout.has_icon ? icon_size + 2 * m.char_width : 0);
  // Lines are wrapped to at most five eighths of the screen's width.
  int max_text_width = std::max(m.char_width * 8, screen_width * 5 / 8 - text_x - margin_x);
  layout.lines = BreakTextLines(text ? text : "", max_text_width,
                                [hdc](const std::string& piece) { return MeasureText(hdc, piece); });
  auto widest = [&] {
    int w = 0;
    for (const auto& line : layout.lines) w = std::max(w, MeasureText(hdc, line));
    return w;
  };
  int text_width = widest();
  // A word wider than the limit widens the text; the lines are then broken
  // again at that width, which is what the text control will do.
  if (text_width > max_text_width) {
    layout.lines = BreakTextLines(text ? text : "", text_width,
                                  [hdc](const std::string& piece) { return MeasureText(hdc, piece); });
    text_width = widest();
  }
  int text_height = static_cast<int>(layout.lines.size()) * m.char_height;
  int content_height = std::max(text_height, layout.has_icon ? icon_size : 0);
  // Text shorter than the icon is centred beside it: one line of 16 next to an icon of 32 starts 8
  // below the margin. Taller text starts at the margin itself.
  int text_y = margin_y + (content_height - text_height) / 2;
  if (layout.has_icon) {
    SetRect(&layout.icon, static_cast<int16_t>(margin_x), static_cast<int16_t>(margin_y),
            static_cast<int16_t>(margin_x + icon_size), static_cast<int16_t>(margin_y + icon_size));
  }
  // Exactly as wide as the widest line: the control's own word wrap then
  // breaks the text where the layout did.
  SetRect(&layout.text, static_cast<int16_t>(text_x), static_cast<int16_t>(text_y),
          static_cast<int16_t>(text_x + text_width), static_cast<int16_t>(text_y + text_height));

  auto buttons = MessageBoxButtons(style);
  // All buttons share one width, that of the widest label with its padding but at least ten
  // characters. The ampersand only marks the mnemonic and is not drawn, so it is left out of the
  // measuring.
  int button_width = 10 * m.char_width;
  for (const auto& [id, label] : buttons) {
    std::string shown;
    for (const char* p = label; *p; ++p) {
      if (*p != '&') shown.push_back(*p);
    }
    button_width = std::max(button_width, MeasureText(hdc, shown) + 4 * m.char_width);
  }
  int button_height = m.char_height * 3 / 2 + 2;
  int gap = 2 * m.char_width;
  // Three buttons of 80 with gaps of 16 take 3 * 80 + 2 * 16 = 272.
  int row_width =
      static_cast<int>(buttons.size()) * button_width + (static_cast<int>(buttons.size()) - 1) * gap;
  int caption_width = MeasureText(hdc, caption ? caption : kDefaultCaption) + 4 * m.char_width;

  // The widest of text, button row and caption decides, so a short text under a long caption still
  // gets a box that shows the caption.
  layout.client_width =
      std::max({text_x + text_width + margin_x + m.char_width, row_width + 2 * margin_x, caption_width});
  int buttons_y = margin_y + content_height + margin_y;
  layout.client_height = buttons_y + button_height + margin_y;

  // The default button's index sits in the style from bit 8 up: MB_DEFBUTTON2 (0x0100) gives 1. An
  // index past the row, such as 2 with OK and Cancel, falls back to the first button, so exactly
  // one button is the default.
  size_t default_index = ((style & MB_DEFMASK) >> 8);
  if (default_index >= buttons.size()) default_index = 0;
  int x = (layout.client_width - row_width) / 2;
  for (size_t i = 0; i < buttons.size(); ++i) {
    MessageBoxLayout::Button b{buttons[i].first, buttons[i].second, RECT{}, i == default_index};
    SetRect(&b.rect, static_cast<int16_t>(x), static_cast<int16_t>(buttons_y),
            static_cast<int16_t>(x + button_width), static_cast<int16_t>(buttons_y + button_height));
    layout.buttons.push_back(b);
    x += button_width + gap;
  }
  SelectObject(hdc, old_font);
  ReleaseDC(0, hdc);
  return layout;
}

int16_t MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  // A box whose owner is gone is shown without one.
  if (owner && !IsWindow(owner)) owner = 0;
  // A control as owner stands for the window it sits in.
  while (owner && (static_cast<DWORD>(GetWindowLong(owner, GWL_STYLE)) & WS_CHILD)) owner = GetParent(owner);
  // The template and its controls point into this run's strings and do not own them, so text and
  // caption must stay unchanged until the dialog has ended.
  MessageBoxRun run;
  run.text = text ? text : "";
  run.caption = caption ? caption : kDefaultCaption;
  run.style = style;
  run.layout = LayoutMessageBox(run.text.c_str(), run.caption.c_str(), style);

  LONG base = GetDialogBaseUnits();
  // The low word holds the base width and the high word the base height. Both are divisors in the
  // conversion and so must be at least 1.
  int base_x = std::max<int>(1, LOWORD(static_cast<DWORD>(base)));
  int base_y = std::max<int>(1, HIWORD(static_cast<DWORD>(base)));
  auto control = [&](const char* cls, const char* label, uint16_t id, const RECT& r, uint32_t control_style) {
    return DialogControlTemplate{cls,
                                 label,
                                 id,
                                 ToDialogX(r.left, base_x),
                                 ToDialogY(r.top, base_y),
                                 ToDialogX(r.right - r.left, base_x),
                                 ToDialogY(r.bottom - r.top, base_y),
                                 control_style};
  };
  std::vector<DialogControlTemplate> controls;
  if (run.layout.has_icon) {
    controls.push_back(
        control("STATIC", "", kMessageBoxIconId, run.layout.icon, WS_CHILD | WS_VISIBLE | SS_ICON));
  }
  // SS_NOPREFIX shows an ampersand in the program's text as it is, where a static control would
  // otherwise underline the next character.
  controls.push_back(control("STATIC", run.text.c_str(), kMessageBoxTextId, run.layout.text,
                             WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX));
  bool first = true;
  for (const auto& b : run.layout.buttons) {
    uint32_t button_style =
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | (b.is_default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    // Only the first button opens a group, which makes the whole row one group for the arrow keys.
    if (first) button_style |= WS_GROUP;
    first = false;
    controls.push_back(control("BUTTON", b.text, static_cast<uint16_t>(b.id), b.rect, button_style));
  }
  uint32_t box_style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
  if (style & MB_SYSTEMMODAL) box_style |= DS_SYSMODAL;
  int16_t cx = ToDialogX(run.layout.client_width, base_x);
  int16_t cy = ToDialogY(run.layout.client_height, base_y);
  // A provisional place that leaves out the frame; ArrangeBox centres the box again once the real
  // window can be measured.
  int16_t x = ToDialogX(std::max(0, (GetSystemMetrics(SM_CXSCREEN) - run.layout.client_width) / 2), base_x);
  int16_t y = ToDialogY(std::max(0, (GetSystemMetrics(SM_CYSCREEN) - run.layout.client_height) / 2), base_y);
  DialogTemplate tmpl{0,
                      box_style,
                      x,
                      y,
                      cx,
                      cy,
                      run.caption.c_str(),
                      nullptr,
                      0,
                      controls.data(),
                      static_cast<uint16_t>(controls.size())};

  ControlsState& s = Controls();
  // Put back after the call, so a box opened while another still waits for its WM_INITDIALOG does
  // not lose the outer one's run.
  MessageBoxRun* outer = s.starting_box;
  s.starting_box = &run;
  int16_t result = DialogBoxIndirect(0, &tmpl, owner, MessageBoxProc, 0);
  s.starting_box = outer;
  // WM_DESTROY normally removes the entry already. Any left over would point to a run that dies on
  // return, so every entry for it goes; erase hands back the next position, which keeps the loop
  // valid.
  for (auto it = s.boxes.begin(); it != s.boxes.end();) {
    it = it->second == &run ? s.boxes.erase(it) : std::next(it);
  }
  // A dialog that could not be run gives no positive result, and the caller gets 0 in place of a
  // button id.
  return result > 0 ? result : 0;
}

void MessageBeep(UINT type) { TranscriptEvent({{"event", "beep"}, {"type", type}}); }

// 0 is also the style of a plain OK box, so it does not prove that there is no box; DescribeWindow
// looks in the boxes map for that.
UINT MessageBoxStyleOf(HWND dialog) {
  MessageBoxRun* run = FindBox(dialog);
  return run ? run->style : 0;
}
