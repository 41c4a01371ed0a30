#include "platform/answers/answers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/answers/answers_controls.h"
#include "platform/display/clock.h"
#include "platform/transcript/transcript.h"
#include "platform/user/user.h"

namespace {

using namespace answers;

constexpr int kMaxTypedText = 255;
// Selects the whole text of an edit field (start 0, end past any text).
constexpr WORD kSelectAllEnd = 0x7FFF;

enum class ActionKind { Click, ClickId, Type, Check, Uncheck, Choose, Key, Answer, Quit, Wait };
enum class ConditionKind { None, In, AfterFile, AfterShow, AfterNote };

struct KeyStroke {
  uint16_t vk = 0;
  uint16_t ch = 0;  // the character the key types, 0 for none
  bool shift = false;
  bool control = false;
  bool alt = false;
};

struct Action {
  int line = 0;
  std::string source;
  ActionKind kind = ActionKind::Click;
  std::string text;  // control text, typed text, answer word
  int id = 0;
  KeyStroke key;
  uint32_t ms = 0;
  ConditionKind condition = ConditionKind::None;
  std::string condition_text;  // caption or text; file path
  std::string condition_op;    // file op: create, write, delete, mkdir
  bool latched = false;        // the awaited event has happened
  bool waiting = false;
  uint32_t wait_until = 0;
};

struct AnswersState {
  std::vector<Action> actions;
  size_t next = 0;
  int listener = 0;
};

AnswersState& State() {
  static AnswersState state;
  return state;
}

// --- Text helpers -----------------------------------------------------------------

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// What a person reads on a control: mnemonic '&' removed ("&&" is one '&'),
// blanks trimmed, case folded.
std::string Readable(const std::string& s) { return Lower(Trim(DropMnemonics(s))); }

// DOS paths compare without regard to case and separator spelling.
std::string DosPathKey(const std::string& s) {
  std::string out = Lower(Trim(s));
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

// A text argument: the rest of the line, or a double-quoted string.
bool Unquote(const std::string& arg, std::string* out, std::string* error) {
  std::string t = Trim(arg);
  if (!t.empty() && t.front() == '"') {
    if (t.size() < 2 || t.back() != '"') {
      *error = "unterminated quote";
      return false;
    }
    *out = t.substr(1, t.size() - 2);
    return true;
  }
  *out = t;
  return true;
}

// --- Keys -----------------------------------------------------------------------

struct NamedKey {
  const char* name;
  uint16_t vk;
  uint16_t ch;
};

// The characters are those a keyboard types with the key (what the SDL
// display posts after the key-down).
constexpr NamedKey kKeys[] = {
    {"enter", VK_RETURN, 13}, {"return", VK_RETURN, 13}, {"esc", VK_ESCAPE, 27},    {"escape", VK_ESCAPE, 27},
    {"tab", VK_TAB, 9},       {"space", VK_SPACE, ' '},  {"backspace", VK_BACK, 8}, {"delete", VK_DELETE, 0},
    {"del", VK_DELETE, 0},    {"insert", VK_INSERT, 0},  {"home", VK_HOME, 0},      {"end", VK_END, 0},
    {"left", VK_LEFT, 0},     {"right", VK_RIGHT, 0},    {"up", VK_UP, 0},          {"down", VK_DOWN, 0},
    {"pageup", VK_PRIOR, 0},  {"pagedown", VK_NEXT, 0},
};
constexpr int kFunctionKeys = 12;

bool ParseKey(const std::string& key_name, KeyStroke* key, std::string* error) {
  std::string rest = Lower(Trim(key_name));
  if (rest.empty()) {
    *error = "key needs a key name";
    return false;
  }
  *key = KeyStroke{};
  // Modifiers first: "ctrl+", "shift+", "alt+" in any order.
  for (;;) {
    if (rest.rfind("ctrl+", 0) == 0) {
      key->control = true;
      rest.erase(0, 5);
    } else if (rest.rfind("alt+", 0) == 0) {
      key->alt = true;
      rest.erase(0, 4);
    } else if (rest.rfind("shift+", 0) == 0) {
      key->shift = true;
      rest.erase(0, 6);
    } else {
      break;
    }
  }
  bool found = false;
  for (const NamedKey& k : kKeys) {
    if (rest == k.name) {
      key->vk = k.vk;
      key->ch = k.ch;
      found = true;
      break;
    }
  }
  if (!found && rest.size() >= 2 && rest[0] == 'f') {
    int n = std::atoi(rest.c_str() + 1);
    if (n >= 1 && n <= kFunctionKeys && rest.find_first_not_of("0123456789", 1) == std::string::npos) {
      key->vk = static_cast<uint16_t>(VK_F1 + n - 1);
      found = true;
    }
  }
  if (!found && rest.size() == 1 && std::isalnum(static_cast<unsigned char>(rest[0]))) {
    char c = rest[0];
    key->vk = static_cast<uint16_t>(std::toupper(static_cast<unsigned char>(c)));
    key->ch = static_cast<uint16_t>(key->shift ? std::toupper(static_cast<unsigned char>(c)) : c);
    found = true;
  }
  if (!found) {
    *error = "unknown key \"" + Trim(key_name) + "\"";
    return false;
  }
  if (key->control) {
    // With Ctrl: Enter types a line feed, Backspace DEL, a letter its
    // control code; Esc and Tab type as they are; the rest types nothing.
    if (key->vk == VK_RETURN) {
      key->ch = 10;
    } else if (key->vk == VK_BACK) {
      key->ch = 127;
    } else if (key->vk >= 'A' && key->vk <= 'Z') {
      key->ch = static_cast<uint16_t>(key->vk - 'A' + 1);
    } else if (key->vk != VK_ESCAPE && key->vk != VK_TAB) {
      key->ch = 0;
    }
  }
  return true;
}

// --- Parsing ------------------------------------------------------------------------

constexpr const char* kAnswerWords[] = {"ok", "yes", "no", "cancel", "retry", "abort", "ignore"};

bool ParseAction(const std::string& text, Action* a, std::string* error) {
  std::string t = Trim(text);
  size_t sp = t.find_first_of(" \t");
  std::string verb = Lower(t.substr(0, sp));
  std::string arg = sp == std::string::npos ? "" : t.substr(sp + 1);
  std::string value;
  if (verb == "click") {
    if (!Unquote(arg, &value, error)) return false;
    if (value.empty()) {
      *error = "click needs a control's text or #id";
      return false;
    }
    if (value[0] == '#' && value.size() > 1 &&
        value.find_first_not_of("0123456789", 1) == std::string::npos) {
      a->kind = ActionKind::ClickId;
      a->id = std::atoi(value.c_str() + 1);
    } else {
      a->kind = ActionKind::Click;
      a->text = value;
    }
    return true;
  }
  if (verb == "type") {
    // The text is taken as written: only the blank after the verb goes.
    std::string raw = sp == std::string::npos ? "" : t.substr(sp + 1);
    if (!raw.empty() && raw.front() == '"') {
      if (!Unquote(raw, &value, error)) return false;
    } else {
      value = raw;
    }
    if (value.size() > static_cast<size_t>(kMaxTypedText)) {
      *error = "type text is longer than " + std::to_string(kMaxTypedText) + " characters";
      return false;
    }
    a->kind = ActionKind::Type;
    a->text = value;
    return true;
  }
  if (verb == "check" || verb == "uncheck" || verb == "choose") {
    if (!Unquote(arg, &value, error)) return false;
    if (value.empty()) {
      *error = verb + " needs a control's text";
      return false;
    }
    a->kind = verb == "check"     ? ActionKind::Check
              : verb == "uncheck" ? ActionKind::Uncheck
                                  : ActionKind::Choose;
    a->text = value;
    return true;
  }
  if (verb == "key") {
    a->kind = ActionKind::Key;
    return ParseKey(arg, &a->key, error);
  }
  if (verb == "answer") {
    std::string word = Lower(Trim(arg));
    for (const char* w : kAnswerWords) {
      if (word == w) {
        a->kind = ActionKind::Answer;
        a->text = word;
        return true;
      }
    }
    *error = "answer must be ok, yes, no, cancel, retry, abort or ignore";
    return false;
  }
  if (verb == "quit") {
    if (!Trim(arg).empty()) {
      *error = "quit takes nothing after it";
      return false;
    }
    a->kind = ActionKind::Quit;
    return true;
  }
  if (verb == "wait") {
    std::string n = Trim(arg);
    if (n.empty() || n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos) {
      *error = "wait needs a number of milliseconds";
      return false;
    }
    a->kind = ActionKind::Wait;
    a->ms = static_cast<uint32_t>(std::stoul(n));
    return true;
  }
  *error = verb.empty() ? "missing action" : "unknown action \"" + verb + "\"";
  return false;
}

// The end of a condition: the first ':' followed by a blank or the line's end.
size_t ConditionEnd(const std::string& s, size_t from) {
  for (size_t i = from; i < s.size(); ++i) {
    if (s[i] == ':' && (i + 1 == s.size() || s[i + 1] == ' ' || s[i + 1] == '\t')) return i;
  }
  return std::string::npos;
}

struct FileOpWord {
  const char* word;
  const char* op;
};
constexpr FileOpWord kFileOps[] = {
    {"created", "create"}, {"written", "write"}, {"deleted", "delete"}, {"made", "mkdir"}};

bool ParseCondition(const std::string& head, Action* a, std::string* error) {
  std::string h = Trim(head);
  std::string lower = Lower(h);
  if (lower.rfind("in ", 0) == 0) {
    a->condition = ConditionKind::In;
    if (!Unquote(h.substr(3), &a->condition_text, error)) return false;
    if (a->condition_text.empty()) {
      *error = "in needs a caption or a text of the dialog";
      return false;
    }
    return true;
  }
  if (lower.rfind("after ", 0) == 0) {
    std::string rest = Trim(h.substr(6));
    std::string kind = Lower(rest.substr(0, rest.find_first_of(" \t")));
    std::string arg = rest.size() > kind.size() ? Trim(rest.substr(kind.size())) : "";
    if (kind == "file") {
      size_t sp = arg.find_last_of(" \t");
      std::string word = sp == std::string::npos ? "" : Lower(arg.substr(sp + 1));
      for (const FileOpWord& f : kFileOps) {
        if (word == f.word) {
          a->condition = ConditionKind::AfterFile;
          a->condition_op = f.op;
          if (!Unquote(arg.substr(0, sp), &a->condition_text, error)) return false;
          if (a->condition_text.empty()) break;
          return true;
        }
      }
      *error = "after file needs a path and one of created, written, deleted, made";
      return false;
    }
    if (kind == "show" || kind == "note") {
      a->condition = kind == "show" ? ConditionKind::AfterShow : ConditionKind::AfterNote;
      if (!Unquote(arg, &a->condition_text, error)) return false;
      if (a->condition_text.empty()) {
        *error = "after " + kind + " needs a text";
        return false;
      }
      return true;
    }
    *error = "after must be followed by file, show or note";
    return false;
  }
  *error = "unknown condition";
  return false;
}

bool ParseLine(const std::string& raw, Action* a, std::string* error) {
  std::string line = Trim(raw);
  std::string lower = Lower(line);
  if (lower.rfind("in ", 0) == 0 || lower.rfind("after ", 0) == 0) {
    // A quoted text may hold ':'; look for the end of the condition after it.
    size_t from = 0;
    size_t quote = line.find('"');
    if (quote != std::string::npos && quote < ConditionEnd(line, 0)) {
      size_t close = line.find('"', quote + 1);
      if (close == std::string::npos) {
        *error = "unterminated quote";
        return false;
      }
      from = close + 1;
    }
    size_t end = ConditionEnd(line, from);
    if (end == std::string::npos) {
      *error = "a condition must end in ':' and an action";
      return false;
    }
    if (!ParseCondition(line.substr(0, end), a, error)) return false;
    std::string action = Trim(line.substr(end + 1));
    if (action.empty()) {
      *error = "missing action after the condition";
      return false;
    }
    return ParseAction(action, a, error);
  }
  return ParseAction(line, a, error);
}

// --- Events -------------------------------------------------------------------------

bool EventShowsText(const nlohmann::json& ev, const std::string& want) {
  auto contains = [&](const nlohmann::json& v) {
    return v.is_string() && Readable(v.get<std::string>()).find(want) != std::string::npos;
  };
  if (ev.contains("caption") && contains(ev["caption"])) return true;
  if (ev.contains("controls") && ev["controls"].is_array()) {
    for (const auto& c : ev["controls"])
      if (c.contains("text") && contains(c["text"])) return true;
  }
  return false;
}

void OnTranscriptEvent(const nlohmann::json& ev) {
  AnswersState& s = State();
  const std::string_view kind = TranscriptEventName(ev);
  std::optional<std::string> path_key;  // the event's path as compared, made once
  for (size_t i = s.next; i < s.actions.size(); ++i) {
    Action& a = s.actions[i];
    if (a.latched) continue;
    switch (a.condition) {
      case ConditionKind::AfterFile:
        if (kind == "file" && ev.value("op", std::string()) == a.condition_op) {
          if (!path_key) path_key = DosPathKey(ev.value("path", std::string()));
          if (*path_key == DosPathKey(a.condition_text)) a.latched = true;
        }
        break;
      case ConditionKind::AfterShow:
        if (kind == "show" && EventShowsText(ev, Readable(a.condition_text))) a.latched = true;
        break;
      case ConditionKind::AfterNote:
        if (kind == "note" &&
            Readable(ev.value("text", std::string())).find(Readable(a.condition_text)) != std::string::npos)
          a.latched = true;
        break;
      default:
        break;
    }
  }
}

// --- Windows ----------------------------------------------------------------------------

// The windows an action looks in: the input window first, then every other
// visible top-level window (topmost first); only the input window when the
// action is tied to a dialog.
std::vector<HWND> SearchRoots(const Action& a) {
  std::vector<HWND> roots;
  HWND input = GetInputWindow();
  if (input) roots.push_back(input);
  if (a.condition == ConditionKind::In) return roots;
  for (HWND w : EnumTopLevelWindows())
    if (w != input) roots.push_back(w);
  return roots;
}

using ControlTest = bool (*)(HWND);

// A control whose text reads `text`; buttons that pass `test` are preferred
// over other controls. With `include_roots`, a top-level window whose caption
// reads `text` is a match too (the floating Quit button).
HWND FindControl(const Action& a, const std::string& text, ControlTest test, bool include_roots) {
  std::string want = Readable(text);
  HWND other = 0;
  for (HWND root : SearchRoots(a)) {
    std::vector<HWND> tree;
    CollectChildren(root, &tree);
    for (HWND c : tree) {
      if (Readable(WindowText(c)) != want) continue;
      if (test(c)) return c;
      if (!other) other = c;
    }
    if (include_roots && !other && Readable(WindowText(root)) == want) other = root;
  }
  return other;
}

bool AnyButton(HWND hwnd) { return ClassIs(hwnd, "BUTTON"); }

bool DialogMatches(HWND dialog, const std::string& text) {
  std::string want = Readable(text);
  if (Readable(WindowText(dialog)).find(want) != std::string::npos) return true;
  std::vector<HWND> tree;
  CollectChildren(dialog, &tree);
  for (HWND c : tree)
    if (Readable(WindowText(c)).find(want) != std::string::npos) return true;
  return false;
}

// --- Input --------------------------------------------------------------------------

// The part of a window that is on the screen: its rectangle within the
// client area of every window it sits in, and within the screen. Empty when
// none of it shows.
RECT VisiblePart(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  auto clip = [&r](const RECT& by) {
    r.left = std::max(r.left, by.left);
    r.top = std::max(r.top, by.top);
    r.right = std::min(r.right, by.right);
    r.bottom = std::min(r.bottom, by.bottom);
  };
  for (HWND w = hwnd; static_cast<DWORD>(GetWindowLong(w, GWL_STYLE)) & WS_CHILD;) {
    w = GetParent(w);
    if (!w) break;
    RECT client{};
    GetClientRect(w, &client);
    POINT origin{0, 0};
    ClientToScreen(w, &origin);
    clip(RECT{origin.x, origin.y, static_cast<int16_t>(origin.x + client.right),
              static_cast<int16_t>(origin.y + client.bottom)});
  }
  clip(RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
  return r;
}

bool Clickable(HWND hwnd) {
  RECT r = VisiblePart(hwnd);
  return r.right > r.left && r.bottom > r.top;
}

// A click at the centre of what shows of the control.
void PostClick(HWND hwnd) {
  RECT r = VisiblePart(hwnd);
  InputEvent ev;
  ev.x = (r.left + r.right) / 2;
  ev.y = (r.top + r.bottom) / 2;
  ev.kind = InputEvent::Kind::MouseMove;
  PostInputEvent(ev);
  ev.kind = InputEvent::Kind::MouseDown;
  PostInputEvent(ev);
  ev.kind = InputEvent::Kind::MouseUp;
  PostInputEvent(ev);
}

void PostKeyEvent(InputEvent::Kind kind, uint16_t vk, bool shift, bool control) {
  InputEvent ev;
  ev.kind = kind;
  ev.vk = vk;
  ev.shift = shift;
  ev.control = control;
  PostInputEvent(ev);
}

// A key as a keyboard gives it: modifiers down, the key down, its character,
// the key up, modifiers up.
void PostKey(const KeyStroke& k) {
  if (k.alt) PostKeyEvent(InputEvent::Kind::KeyDown, VK_MENU, false, false);
  if (k.control) PostKeyEvent(InputEvent::Kind::KeyDown, VK_CONTROL, false, true);
  if (k.shift) PostKeyEvent(InputEvent::Kind::KeyDown, VK_SHIFT, true, k.control);
  PostKeyEvent(InputEvent::Kind::KeyDown, k.vk, k.shift, k.control);
  if (k.ch) {
    InputEvent ev;
    ev.kind = InputEvent::Kind::Char;
    ev.ch = k.ch;
    ev.shift = k.shift;
    ev.control = k.control;
    PostInputEvent(ev);
  }
  PostKeyEvent(InputEvent::Kind::KeyUp, k.vk, k.shift, k.control);
  if (k.shift) PostKeyEvent(InputEvent::Kind::KeyUp, VK_SHIFT, false, k.control);
  if (k.control) PostKeyEvent(InputEvent::Kind::KeyUp, VK_CONTROL, false, false);
  if (k.alt) PostKeyEvent(InputEvent::Kind::KeyUp, VK_MENU, false, false);
}

enum class Outcome { Posted, Done, NotYet };

Outcome Perform(Action& a) {
  switch (a.kind) {
    case ActionKind::Click: {
      HWND c = FindControl(a, a.text, AnyButton, true);
      if (!c || !Clickable(c)) return Outcome::NotYet;
      PostClick(c);
      return Outcome::Posted;
    }
    case ActionKind::ClickId: {
      HWND input = GetInputWindow();
      HWND c = input ? GetDlgItem(input, static_cast<int16_t>(a.id)) : 0;
      if (!c || !IsWindowVisible(c) || !Clickable(c)) return Outcome::NotYet;
      PostClick(c);
      return Outcome::Posted;
    }
    case ActionKind::Check:
    case ActionKind::Uncheck: {
      HWND c = FindControl(a, a.text, IsCheckBox, false);
      if (!c || !IsCheckBox(c)) return Outcome::NotYet;
      bool checked = SendMessage(c, BM_GETCHECK, 0, 0) != 0;
      if (checked == (a.kind == ActionKind::Check)) return Outcome::Done;
      if (!Clickable(c)) return Outcome::NotYet;
      PostClick(c);
      return Outcome::Posted;
    }
    case ActionKind::Choose: {
      HWND c = FindControl(a, a.text, IsRadioButton, false);
      if (!c || !IsRadioButton(c) || !Clickable(c)) return Outcome::NotYet;
      PostClick(c);
      return Outcome::Posted;
    }
    case ActionKind::Type: {
      HWND focus = GetFocus();
      if (!focus || !ClassIs(focus, "EDIT")) return Outcome::NotYet;
      SendMessage(focus, EM_SETSEL, 0, MAKELPARAM(0, kSelectAllEnd));
      if (a.text.empty()) {
        KeyStroke del;
        del.vk = VK_DELETE;
        PostKey(del);
      }
      for (char ch : a.text) {
        InputEvent ev;
        ev.kind = InputEvent::Kind::Char;
        ev.ch = static_cast<uint8_t>(ch);
        PostInputEvent(ev);
      }
      return Outcome::Posted;
    }
    case ActionKind::Key:
      if (!GetInputWindow() && !GetFocus()) return Outcome::NotYet;
      PostKey(a.key);
      return Outcome::Posted;
    case ActionKind::Answer: {
      HWND input = GetInputWindow();
      if (!input) return Outcome::NotYet;
      std::vector<HWND> tree;
      CollectChildren(input, &tree);
      for (HWND c : tree) {
        if (ClassIs(c, "BUTTON") && Readable(WindowText(c)) == a.text && Clickable(c)) {
          PostClick(c);
          return Outcome::Posted;
        }
      }
      return Outcome::NotYet;
    }
    case ActionKind::Quit: {
      HWND c = FindControl(a, "Quit", AnyButton, true);
      if (!c || !Clickable(c)) return Outcome::NotYet;
      PostClick(c);
      return Outcome::Posted;
    }
    case ActionKind::Wait:
      if (!a.waiting) {
        a.waiting = true;
        a.wait_until = ClockNow() + a.ms;
      }
      if (ClockIsVirtual()) {
        ClockAdvanceTo(a.wait_until);
        return Outcome::Posted;
      }
      return ClockNow() >= a.wait_until ? Outcome::Done : Outcome::NotYet;
  }
  return Outcome::NotYet;
}

bool ConditionHolds(const Action& a) {
  switch (a.condition) {
    case ConditionKind::None:
      return true;
    case ConditionKind::In: {
      HWND input = GetInputWindow();
      return input && DialogMatches(input, a.condition_text);
    }
    default:
      return a.latched;
  }
}

}  // namespace

bool AnswersParse(const std::string& text, std::string* error) {
  AnswersReset();
  std::vector<Action> actions;
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    Action a;
    a.line = number;
    a.source = line;
    std::string message;
    if (!ParseLine(line, &a, &message)) {
      if (error) *error = "line " + std::to_string(number) + ": " + message;
      return false;
    }
    actions.push_back(std::move(a));
  }
  AnswersState& s = State();
  s.actions = std::move(actions);
  s.next = 0;
  s.listener = TranscriptAddListener(OnTranscriptEvent, {"file", "show", "note"});
  return true;
}

bool AnswersLoad(const std::string& host_path, std::string* error) {
  AnswersReset();
  if (host_path.empty()) return true;
  std::ifstream f(host_path, std::ios::binary);
  if (!f) {
    if (error) *error = "cannot read " + host_path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream text;
  text << f.rdbuf();
  if (f.bad()) {
    if (error) *error = "cannot read " + host_path;
    return false;
  }
  std::string message;
  if (!AnswersParse(text.str(), &message)) {
    if (error) *error = host_path + ": " + message;
    return false;
  }
  return true;
}

void AnswersReset() {
  AnswersState& s = State();
  if (s.listener) TranscriptRemoveListener(s.listener);
  s.listener = 0;
  s.actions.clear();
  s.next = 0;
}

namespace {

// Performs the next action; unless it cannot be done yet, the one after it
// is next. An action that posted input is written in the transcript.
Outcome TakeNext(AnswersState& s) {
  Action& a = s.actions[s.next];
  Outcome r = Perform(a);
  if (r == Outcome::NotYet) return r;
  ++s.next;
  if (r == Outcome::Posted) TranscriptEvent({{"event", "answer"}, {"line", a.line}, {"action", a.source}});
  return r;
}

}  // namespace

bool AnswersOnIdle() {
  AnswersState& s = State();
  while (s.next < s.actions.size()) {
    Action& a = s.actions[s.next];
    if (!ConditionHolds(a)) return false;
    Outcome r = TakeNext(s);
    if (r == Outcome::NotYet) return false;
    if (r == Outcome::Posted) return true;
  }
  return false;
}

bool AnswersOnPoll() {
  AnswersState& s = State();
  while (s.next < s.actions.size()) {
    Action& a = s.actions[s.next];
    // Only an action whose awaited event has happened: the others wait for
    // the machine to be idle.
    bool after = a.condition == ConditionKind::AfterFile || a.condition == ConditionKind::AfterShow ||
                 a.condition == ConditionKind::AfterNote;
    if (!after || !a.latched || a.kind == ActionKind::Wait) return false;
    Outcome r = TakeNext(s);
    if (r == Outcome::NotYet) return false;
    if (r == Outcome::Posted) return true;
  }
  return false;
}

std::vector<std::string> AnswersUnused() {
  AnswersState& s = State();
  std::vector<std::string> out;
  for (size_t i = s.next; i < s.actions.size(); ++i)
    out.push_back("line " + std::to_string(s.actions[i].line) + ": " + s.actions[i].source);
  return out;
}

size_t AnswersCount() { return State().actions.size(); }
