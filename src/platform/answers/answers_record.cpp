#include "platform/answers/answers_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include "platform/answers/answers_controls.h"
#include "platform/controls/controls.h"
#include "platform/user/user.h"

namespace {

using namespace answers;

constexpr int kMaxWindowText = 256;
// A dialog's key text is cut to this many characters: a part of a text is
// enough for an `in` condition, and the line stays readable.
constexpr size_t kMaxKeyText = 60;

struct FieldState {
  HWND hwnd = 0;
  int id = 0;
  std::string text;
};

struct RecordState {
  bool on = false;
  std::string final_path;
  std::string temp_path;
  int fd = -1;
  bool write_failed = false;
  std::string text;
  std::map<HWND, std::vector<FieldState>> dialogs;  // edit fields at the first input, or at the last button
  HWND quit_clicked = 0;                            // the Quit dialog a mouse-down was recorded for
  HWND named = 0;                                   // the dialog the last comment line named
};

RecordState& State() {
  static RecordState state;
  return state;
}

std::string ClassOf(HWND hwnd) {
  char buf[kMaxWindowText] = {};
  GetClassName(hwnd, buf, sizeof buf);
  std::string s = buf;
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool IsPushButton(HWND hwnd) {
  uint32_t t = ButtonType(hwnd);
  return ClassOf(hwnd) == "BUTTON" && (t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON);
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::vector<HWND> Controls(HWND dialog) {
  std::vector<HWND> tree;
  CollectChildren(dialog, &tree);
  return tree;
}

// The texts of a dialog's edit fields.
std::vector<FieldState> Fields(HWND dialog) {
  std::vector<FieldState> out;
  for (HWND c : Controls(dialog))
    if (ClassOf(c) == "EDIT") out.push_back({c, GetDlgCtrlID(c), WindowText(c)});
  return out;
}

// A text an `in` condition can hold: its first line, cut before a ": " (it
// would end the condition) and before a '&' (the condition would read it as
// a mnemonic), at most kMaxKeyText characters.
std::string ConditionText(const std::string& shown) {
  std::string t = shown.substr(0, shown.find_first_of("\r\n"));
  t = t.substr(0, t.find(": "));
  t = t.substr(0, t.find('&'));
  if (t.size() > kMaxKeyText) t.resize(kMaxKeyText);
  return Trim(t);
}

// What ties a line to its dialog: the longest text the dialog shows outside, or its caption.
// its buttons and fields, else the longest text of its check boxes and
// radio buttons, else its caption.
std::string DialogKey(HWND dialog) {
  std::string text, choice;
  for (HWND c : Controls(dialog)) {
    std::string cls = ClassOf(c);
    std::string t = ConditionText(DropMnemonics(WindowText(c)));
    if (cls == "EDIT" || IsPushButton(c)) continue;
    std::string& best = cls == "BUTTON" ? choice : text;
    if (t.size() > best.size()) best = t;
  }
  if (!text.empty()) return text;
  if (!choice.empty()) return choice;
  return ConditionText(WindowText(dialog));
}

// Whether `text` names exactly one control of the kind `test` accepts, so
// that a line naming it finds this one.
bool UniqueText(HWND dialog, const std::string& text, bool (*test)(HWND)) {
  if (Trim(text).empty() || text.find('"') != std::string::npos) return false;
  int n = 0;
  for (HWND c : Controls(dialog))
    if (Lower(Trim(DropMnemonics(WindowText(c)))) == Lower(Trim(text)) && test(c)) ++n;
  return n == 1;
}

void Write(const std::string& line) {
  RecordState& s = State();
  std::string l = line + "\n";
  s.text += l;
  if (s.fd < 0 || s.write_failed) return;
  const char* p = l.data();
  size_t left = l.size();
  while (left > 0) {
    ssize_t n = write(s.fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      s.write_failed = true;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The edit fields whose text changed since `before`, typed again.
void WriteTyping(HWND dialog, const std::string& in, std::vector<FieldState>& before) {
  std::vector<FieldState> now = Fields(dialog);
  for (const FieldState& f : now) {
    const FieldState* old = nullptr;
    for (const FieldState& b : before)
      if (b.hwnd == f.hwnd) old = &b;
    if (old && old->text == f.text) continue;
    if (now.size() > 1) Write(in + "click #" + std::to_string(f.id));
    Write(in + "type " + Quoted(f.text));
  }
  before = now;
}

// The top-level window a control sits in.
HWND TopLevel(HWND hwnd) {
  while (hwnd && (static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & WS_CHILD) && GetParent(hwnd))
    hwnd = GetParent(hwnd);
  return hwnd;
}

bool IsQuitButton(HWND hwnd) {
  return Lower(Trim(DropMnemonics(WindowText(hwnd)))) == "quit" && IsPushButton(hwnd);
}

// The floating Quit button: a dialog that holds a Quit push button and no
// text of its own.
HWND QuitDialogOf(HWND hwnd) {
  HWND dialog = IsQuitButton(hwnd) ? GetParent(hwnd) : hwnd;
  if (!dialog) return 0;
  bool quit = false;
  for (HWND c : Controls(dialog)) {
    if (IsQuitButton(c))
      quit = true;
    else if (!Trim(WindowText(c)).empty())
      return 0;
  }
  return quit ? dialog : 0;
}

}  // namespace

bool AnswersRecordStart(const std::string& host_path, std::string* error) {
  AnswersRecordReset();
  RecordState& s = State();
  std::string temp = host_path + ".~XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) {
    *error = "cannot write the answers file " + host_path + ": " + std::strerror(errno);
    return false;
  }
  s.on = true;
  s.fd = fd;
  s.final_path = host_path;
  s.temp_path = name.data();
  Write("# Answers recorded by infsetup --save-answers; replay with --answers.");
  return true;
}

bool AnswersRecordFinish(std::string* error) {
  RecordState& s = State();
  if (!s.on) return true;
  bool ok = !s.write_failed && fsync(s.fd) == 0;
  ok = close(s.fd) == 0 && ok;
  s.fd = -1;
  if (ok && std::rename(s.temp_path.c_str(), s.final_path.c_str()) == 0) {
    s.on = false;
    s.temp_path.clear();
    return true;
  }
  *error = "cannot write the answers file " + s.final_path + ": " + std::strerror(errno);
  AnswersRecordReset();
  return false;
}

void AnswersRecordReset() {
  RecordState& s = State();
  if (s.fd >= 0) close(s.fd);
  if (!s.temp_path.empty()) unlink(s.temp_path.c_str());
  s = RecordState{};
}

bool AnswersRecording() { return State().on; }

void AnswersRecordInput(HWND target) {
  RecordState& s = State();
  if (!s.on) return;
  for (auto it = s.dialogs.begin(); it != s.dialogs.end();)
    it = IsWindow(it->first) ? std::next(it) : s.dialogs.erase(it);
  HWND dialog = TopLevel(target);
  // The fields as the dialog set them up, before the person's first key.
  if (dialog && !s.dialogs.count(dialog)) s.dialogs[dialog] = Fields(dialog);
}

void AnswersRecordDialogCommand(HWND dialog, WPARAM id, HWND control, bool after) {
  RecordState& s = State();
  if (!s.on) return;
  const bool choice = control && (IsCheckBox(control) || IsRadioButton(control));
  if (after != choice) return;  // buttons count before the dialog acts, ticks after
  if (control && IsQuitButton(control) && QuitDialogOf(control) == dialog) {
    // A click on the floating button was recorded at its mouse-down.
    if (s.quit_clicked == dialog)
      s.quit_clicked = 0;
    else
      Write("quit");
    return;
  }
  s.quit_clicked = 0;
  if (control && !choice && !IsPushButton(control)) return;
  std::string key = DialogKey(dialog);
  if (key.empty()) return;
  std::string in = "in " + Quoted(key) + ": ";
  std::string label = Trim(DropMnemonics(WindowText(control)));
  if (s.named != dialog) {
    Write("# " + ConditionText(WindowText(dialog)) + ": " + key);
    s.named = dialog;
  }
  if (choice) {
    bool radio = IsRadioButton(control);
    int check = static_cast<int>(SendMessage(control, BM_GETCHECK, 0, 0));
    if (radio && !check) return;
    if (!UniqueText(dialog, label, radio ? IsRadioButton : IsCheckBox))
      Write(in + "click #" + std::to_string(GetDlgCtrlID(control)));
    else if (radio)
      Write(in + "choose " + Quoted(label));
    else
      Write(in + (check ? "check " : "uncheck ") + Quoted(label));
    return;
  }
  auto known = s.dialogs.find(dialog);
  std::vector<FieldState> before = known == s.dialogs.end() ? Fields(dialog) : known->second;
  WriteTyping(dialog, in, before);
  s.dialogs[dialog] = before;
  if (GetDlgItem(dialog, static_cast<int16_t>(kMessageBoxTextId))) {
    // Esc in a box without Cancel is taken as its OK.
    std::string word = MessageBoxAnswerName(static_cast<int>(id));
    if (!word.empty() && GetDlgItem(dialog, static_cast<int16_t>(id)))
      Write(in + "answer " + word);
    else if (id == static_cast<WPARAM>(IDCANCEL))
      Write(in + "key Esc");
    return;
  }
  if (control && UniqueText(dialog, label, IsPushButton))
    Write(in + "click " + Quoted(label));
  else if (control)
    Write(in + "click #" + std::to_string(GetDlgCtrlID(control)));
  else if (id == static_cast<WPARAM>(IDCANCEL))
    Write(in + "key Esc");
  else
    Write(in + "key Enter");
}

void AnswersRecordMouseDown(HWND target) {
  RecordState& s = State();
  if (!s.on || !IsWindowEnabled(target)) return;
  HWND dialog = QuitDialogOf(target);
  if (!dialog) return;
  Write("quit");
  s.quit_clicked = dialog;
}

const std::string& AnswersRecordedText() { return State().text; }
