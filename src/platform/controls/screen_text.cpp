// The window tree as text, for a terminal display: every visible top-level
// window with its caption and the controls a person reads and acts on.
#include "platform/display/screen_text.h"

#include <algorithm>
#include <cctype>

#include "platform/controls/controls.h"
#include "platform/controls/controls_state.h"
#include "platform/user/user_state.h"

namespace {

// Turns the window tree into a TextScreen, a copy that a text display can read and use to find
// where to click. DescribeScreen walks the visible top-level windows, DescribeWindow fills in one
// of them, and Describe adds each child that can be seen, numbering radio groups along the way.
// Check marks, edit texts and progress classes come from the shared control state, the rest from
// the windows themselves. Displays can also go through CurrentTextScreen, which calls the source
// set beforehand and gives an empty screen while none is set.
TextScreenSource& Source() {
  static TextScreenSource source;
  return source;
}

std::string Upper(std::string s) {
  // The cast matters: toupper is undefined for negative values, which a plain char above 0x7F can
  // be.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

const char* IconWord(UINT style) {
  switch (style & MB_ICONMASK) {
    case MB_ICONHAND:
      return "Stop";
    case MB_ICONQUESTION:
      return "Question";
    case MB_ICONEXCLAMATION:
      return "Warning";
    case MB_ICONASTERISK:
      return "Note";
    default:
      return "";
  }
}

// A progress bar whose range and position are the window words at the
// offsets its class was described with.
int ProgressPercent(const user::Window* w, std::pair<int16_t, int16_t> words) {
  auto word = [w](int16_t at) -> unsigned {
    // A word needs two bytes: with 4 extra bytes, offset 2 is the last that fits. Anything outside
    // reads as 0. The low byte comes first.
    if (at < 0 || static_cast<size_t>(at) + 2 > w->extra.size()) return 0;
    return w->extra[at] | (w->extra[at + 1] << 8);
  };
  unsigned range = word(words.first);
  unsigned pos = word(words.second);
  // A range of 0 would divide by zero. With the position held to the range the result stays within
  // 0 to 100: position 50 of 200 gives 25.
  if (range == 0) range = 1;
  pos = std::min(pos, range);
  return static_cast<int>(pos * 100u / range);
}

// A control whose centre lies under a visible sibling above it that takes
// clicks is not seen (nor reached by a click).
bool Covered(const user::Window* parent, const user::Window* child) {
  // Both rectangles are in the parent's client coordinates, so they compare directly. Children are
  // listed topmost first, so only siblings before the child can lie above it, and the search stops
  // at the child.
  int cx = (child->rect.left + child->rect.right) / 2, cy = (child->rect.top + child->rect.bottom) / 2;
  for (HWND h : parent->children) {
    if (h == child->hwnd) return false;
    const user::Window* above = user::Find(h);
    // Texts let clicks through; what covers is a control that takes them.
    if (!above || !user::ReallyVisible(above) || !above->cls) continue;
    std::string cls = Upper(above->cls->name);
    if (cls != "BUTTON" && cls != "EDIT") continue;
    const RECT& r = above->rect;
    if (cx >= r.left && cx < r.right && cy >= r.top && cy < r.bottom) return true;
  }
  return false;
}

void Describe(const user::Window* child, TextWindow* out, int* group) {
  using Kind = TextControl::Kind;
  if (!user::ReallyVisible(child)) return;
  // A control moved out of its window's client area is not seen.
  RECT client;
  GetClientRect(child->parent, &client);
  const RECT& at = child->rect;
  if (at.right <= client.left || at.left >= client.right || at.bottom <= client.top ||
      at.top >= client.bottom || at.right <= at.left || at.bottom <= at.top)
    return;
  if (const user::Window* parent = user::Find(child->parent); parent && Covered(parent, child)) return;
  const ControlsState& cs = Controls();
  TextControl c;
  c.text = child->text;
  c.focused = user::State().focus == child->hwnd;
  c.enabled = !(child->style & WS_DISABLED);
  RECT r;
  GetWindowRect(child->hwnd, &r);
  // GetWindowRect gives screen coordinates, unlike child->rect; the centre is the point a click is
  // sent to.
  c.x = (r.left + r.right) / 2;
  c.y = (r.top + r.bottom) / 2;
  std::string cls = child->cls ? Upper(child->cls->name) : "";
  // Each WS_GROUP starts a new number, whatever kind of control carries it. Radio buttons up to
  // the next one share it and so can be told apart from another set in the same window.
  if (child->style & WS_GROUP) ++*group;
  if (cls == "BUTTON") {
    DWORD type = child->style & 0x0F;
    auto it = cs.buttons.find(child->hwnd);
    // The indeterminate state, 2, also counts as checked; a button without an entry counts as
    // unchecked.
    c.checked = it != cs.buttons.end() && it->second.check != 0;
    switch (type) {
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
      case BS_3STATE:
      case BS_AUTO3STATE:
        c.kind = Kind::Check;
        break;
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON:
        c.kind = Kind::Radio;
        c.group = *group;
        break;
      case BS_GROUPBOX:
        c.kind = Kind::Group;
        break;
      default:
        c.kind = Kind::Button;
        c.is_default = type == BS_DEFPUSHBUTTON;
        break;
    }
    // A box is clicked on its square: its label may reach past the window.
    if (c.kind == Kind::Check || c.kind == Kind::Radio) c.x = r.left + std::min(6, (r.right - r.left) / 2);
  } else if (cls == "EDIT") {
    c.kind = Kind::Edit;
    auto it = cs.edits.find(child->hwnd);
    // The field's own text and caret belong together, so both are taken from its state. Without an
    // entry the window text serves.
    if (it != cs.edits.end()) {
      c.text = it->second.text;
      c.caret = it->second.caret;
    }
    // Done last, so that it masks the text from either source. The length stays the same and the
    // caret still points to the right place.
    if (child->style & ES_PASSWORD) c.text.assign(c.text.size(), '*');
  } else if (cls == "STATIC") {
    DWORD type = child->style & 0x0F;
    if (type == SS_ICON || (type >= SS_BLACKRECT && type < SS_SIMPLE)) return;  // pictures and frames
    c.kind = Kind::Static;
  } else if (auto progress = cs.progress_classes.find(cls); progress != cs.progress_classes.end()) {
    c.kind = Kind::Progress;
    c.percent = ProgressPercent(child, progress->second);
  } else {
    c.kind = child->text.empty() ? Kind::Other : Kind::Static;
    if (c.kind == Kind::Other) return;
  }
  // An empty label is left out only here, after its WS_GROUP has been counted, so it still
  // separates radio groups.
  if (c.kind == Kind::Static && c.text.empty()) return;
  out->controls.push_back(std::move(c));
}

TextWindow DescribeWindow(const user::Window* w) {
  user::UserState& s = user::State();
  TextWindow t;
  t.hwnd = w->hwnd;
  // WS_CAPTION is made of two bits, one of them WS_BORDER, so the whole mask is compared: a window
  // with just a border has no caption.
  t.caption = (w->style & WS_CAPTION) == WS_CAPTION ? w->text : "";
  // The window keys go to: the one holding the focus, else the active one.
  HWND keys = user::Find(s.focus) ? user::TopLevelOf(s.focus) : s.active;
  t.active = keys == w->hwnd;
  t.modal = std::find(s.modal_loops.begin(), s.modal_loops.end(), w->hwnd) != s.modal_loops.end();
  auto box = Controls().boxes.find(w->hwnd);
  if (box != Controls().boxes.end()) t.icon = IconWord(MessageBoxStyleOf(w->hwnd));
  int group = 0;
  // Children are kept topmost first, in the order they were made: the tab order.
  for (HWND h : w->children)
    if (const user::Window* child = user::Find(h)) Describe(child, &t, &group);
  int buttons = 0, others = 0;
  for (const TextControl& c : t.controls) {
    if (c.kind == TextControl::Kind::Button) ++buttons;
    if (c.kind == TextControl::Kind::Edit || c.kind == TextControl::Kind::Check ||
        c.kind == TextControl::Kind::Radio)
      ++others;
  }
  // A lone button in a window that is neither modal nor captioned stands for a quit key. has_input
  // leaves such a window out, so Waiting does not prefer it as a window that needs an answer.
  t.quit_key = !t.modal && buttons == 1 && others == 0 && t.caption.empty() && t.controls.size() == 1;
  t.has_input = !t.quit_key && buttons + others > 0;
  return t;
}

}  // namespace

// The pointer leads into windows and is good only while this screen lives and its list is
// unchanged.
const TextWindow* TextScreen::Active() const {
  for (const TextWindow& w : windows)
    if (w.active) return &w;
  return nullptr;
}

const TextWindow* TextScreen::Waiting() const {
  // An active window with input wins. Next comes a modal one with input, searched from the end of
  // the list, and last the active window even without input, which may be nullptr.
  const TextWindow* active = Active();
  if (active && active->has_input) return active;
  for (auto w = windows.rbegin(); w != windows.rend(); ++w)
    if (w->modal && w->has_input) return &*w;
  return active;
}

const TextWindow* TextScreen::QuitWindow() const {
  for (const TextWindow& w : windows)
    if (w.quit_key) return &w;
  return nullptr;
}

void SetTextScreenSource(TextScreenSource source) { Source() = std::move(source); }

TextScreen CurrentTextScreen() { return Source() ? Source()() : TextScreen{}; }

TextScreen DescribeScreen() {
  user::UserState& s = user::State();
  TextScreen screen;
  // Walked backwards, so windows holds the reverse of toplevel; Waiting searches from the end and
  // so meets them in toplevel's order.
  for (auto it = s.toplevel.rbegin(); it != s.toplevel.rend(); ++it) {
    const user::Window* w = user::Find(*it);
    if (!w || !user::ReallyVisible(w)) continue;
    TextWindow t = DescribeWindow(w);
    if (t.caption.empty() && t.controls.empty()) continue;  // the desktop's backdrop and the like
    screen.windows.push_back(std::move(t));
  }
  return screen;
}

std::string DropMnemonics(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      // A doubled ampersand stands for one real one: "&File" gives "File" and "A&&B" gives "A&B".
      // A single one at the end is dropped.
      if (i + 1 < text.size() && text[i + 1] == '&') out += '&', ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

std::string AnsiToUtf8(const std::string& ansi) {
  static constexpr uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                         0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  std::string out;
  for (unsigned char b : ansi) {
    uint32_t u = b;
    // Only bytes 0x80 to 0x9F go through the table, where 0 marks a byte without a character. The
    // other bytes are their own code points.
    if (b >= 0x80 && b < 0xA0) u = kHigh[b - 0x80] ? kHigh[b - 0x80] : '?';
    if ((u < 0x20 && u != '\n') || u == 0x7F) u = ' ';  // control bytes are never sent to the terminal
    // Table entries have 16 bits, so three bytes are the most needed. Byte 0xE9 becomes 0xC3 0xA9,
    // and 0x80, mapped to 0x20AC, becomes 0xE2 0x82 0xAC.
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

void DescribeClassAsProgress(const char* class_name, int16_t range_offset, int16_t position_offset) {
  if (!class_name) return;
  // Stored in upper case because Describe looks classes up that way. Naming a class again replaces
  // its offsets.
  Controls().progress_classes[Upper(class_name)] = {range_offset, position_offset};
}
