// The text display: the window tree drawn as text on a terminal, and the
// person's keys given to the machine as the keyboard events of a window.
// Two forms: full screen (the terminal module, redrawn as the windows
// change) and plain (no cursor addressing: each window printed once, each
// prompt a question read from stdin line by line, for screen readers and
// logs). The framebuffer is drawn as with any display; only its showing
// differs.
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/display/ansi.h"
#include "platform/display/display.h"
#include "platform/display/screen_text.h"
#include "platform/display/text_terminal.h"
#include "platform/module_loader.h"
#include "platform/win16.h"

namespace {

using Kind = TextControl::Kind;

uint32_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// --- Events ---------------------------------------------------------------------------

void Key(std::deque<InputEvent>* q, uint16_t vk, uint16_t ch, bool shift = false) {
  InputEvent e;
  e.shift = shift;
  e.kind = InputEvent::Kind::KeyDown;
  e.vk = vk;
  q->push_back(e);
  if (ch) {
    InputEvent c = e;
    c.kind = InputEvent::Kind::Char;
    c.vk = 0;
    c.ch = ch;
    q->push_back(c);
  }
  e.kind = InputEvent::Kind::KeyUp;
  q->push_back(e);
}

void Char(std::deque<InputEvent>* q, uint16_t ch) {
  uint16_t vk = 0;
  if (ch >= 'a' && ch <= 'z') vk = static_cast<uint16_t>(ch - 'a' + 'A');
  if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) vk = ch;
  if (vk) {
    Key(q, vk, ch, ch >= 'A' && ch <= 'Z');
    return;
  }
  InputEvent c;
  c.kind = InputEvent::Kind::Char;
  c.ch = ch;
  q->push_back(c);
}

// The first event a display queued for the machine, when there is one.
bool TakeQueued(std::deque<InputEvent>* q, InputEvent* out) {
  if (q->empty()) return false;
  *out = q->front();
  q->pop_front();
  return true;
}

void Click(std::deque<InputEvent>* q, int x, int y) {
  InputEvent e;
  e.x = x;
  e.y = y;
  e.kind = InputEvent::Kind::MouseMove;
  q->push_back(e);
  e.kind = InputEvent::Kind::MouseDown;
  q->push_back(e);
  e.kind = InputEvent::Kind::MouseUp;
  q->push_back(e);
}

// Types `text` (UTF-8) into the entry field at x, y in place of what it holds.
void Retype(std::deque<InputEvent>* q, const TextControl& field, const std::string& text) {
  Click(q, field.x, field.y);
  Key(q, VK_END, 0);
  for (size_t i = 0; i < field.text.size(); ++i) Key(q, VK_BACK, 8);
  const auto* p = reinterpret_cast<const unsigned char*>(text.c_str());
  while (*p) {
    uint32_t u = *p++;
    int extra = u >= 0xF0 ? 3 : u >= 0xE0 ? 2 : u >= 0xC0 ? 1 : 0;
    if (extra) u &= 0x3F >> extra;
    for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i) u = (u << 6) | (*p++ & 0x3F);
    if (uint16_t a = UnicodeToAnsi(u)) Char(q, a);
  }
}

// --- Layout ---------------------------------------------------------------------------

struct Line {
  std::string text;
  int attr = kTermNormal;
  int caret = -1;  // the column of the caret on this line
};

std::string Label(const TextControl& c) { return AnsiToUtf8(DropMnemonics(c.text)); }

std::string ButtonText(const TextControl& b) {
  std::string t = "<" + Label(b) + ">";
  return b.is_default ? "<" + t + ">" : t;
}

std::string Bar(int percent, int width) {
  int filled = percent * width / 100;
  return "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] " + std::to_string(percent) +
         "%";
}

// The lines of one window; `full`: with the focus shown.
void WindowLines(const TextWindow& w, bool full, std::vector<Line>* out) {
  if (!w.caption.empty()) out->push_back({"== " + AnsiToUtf8(w.caption) + " ==", kTermBold});
  bool icon_said = w.icon.empty();
  std::string buttons;
  int button_caret = -1;
  bool focused_button = false;
  for (const TextControl& c : w.controls) {
    std::string prefix = icon_said ? "" : w.icon + ": ";
    switch (c.kind) {
      case Kind::Static: {
        std::string text = Label(c);
        size_t start = 0;
        for (;;) {
          size_t nl = text.find('\n', start);
          out->push_back({prefix + text.substr(start, nl == std::string::npos ? nl : nl - start)});
          prefix.clear();
          if (nl == std::string::npos) break;
          start = nl + 1;
        }
        icon_said = true;
        break;
      }
      case Kind::Edit: {
        std::string text = AnsiToUtf8(c.text);
        std::string shown = text;
        if (shown.size() < 30) shown.resize(30, '_');
        Line l{"[" + shown + "]", full && c.focused ? kTermBold : kTermNormal};
        if (c.focused) l.caret = 1 + static_cast<int>(AnsiToUtf8(c.text.substr(0, c.caret)).size());
        out->push_back(l);
        break;
      }
      case Kind::Check:
      case Kind::Radio: {
        std::string mark =
            c.kind == Kind::Check ? (c.checked ? "[x] " : "[ ] ") : (c.checked ? "(*) " : "( ) ");
        Line l{mark + Label(c), full && c.focused ? kTermReverse : kTermNormal};
        if (c.focused) l.caret = 1;
        out->push_back(l);
        break;
      }
      case Kind::Group:
        out->push_back({"-- " + Label(c) + " --"});
        break;
      case Kind::Button:
        if (!buttons.empty()) buttons += "  ";
        if (c.focused) {
          button_caret = static_cast<int>(buttons.size()) + 1;
          focused_button = true;
        }
        buttons += ButtonText(c);
        break;
      case Kind::Progress:
        out->push_back({Bar(c.percent, 40)});
        break;
      case Kind::Other:
        break;
    }
  }
  if (!buttons.empty()) {
    Line l{buttons, kTermNormal, full && focused_button ? button_caret : -1};
    out->push_back(l);
  }
}

// Keys and answers are meant for the dialog that waits: when the active
// window is another (the Quit button after its confirmation was answered
// No), the dialog is clicked first, on one of its texts, as a person would
// click it to go on.
void ActivateWaiting(const TextScreen& screen, std::deque<InputEvent>* queue) {
  const TextWindow* waiting = screen.Waiting();
  if (!waiting || waiting == screen.Active()) return;
  for (const TextControl& c : waiting->controls)
    if (c.kind == TextControl::Kind::Static) {
      Click(queue, c.x, c.y);
      return;
    }
}

// The whole screen: the active window first, the others under a rule each.
std::vector<Line> ScreenLines(const TextScreen& screen, bool full) {
  std::vector<Line> lines;
  if (const TextWindow* a = screen.Active(); a && !a->quit_key) WindowLines(*a, full, &lines);
  for (auto it = screen.windows.rbegin(); it != screen.windows.rend(); ++it) {
    if (it->active || it->quit_key) continue;
    if (!lines.empty()) lines.push_back({std::string(40, '-')});
    WindowLines(*it, false, &lines);
  }
  return lines;
}

// --- Full screen ----------------------------------------------------------------------

const TextTerminalOps* LoadTerminal() {
  static const TextTerminalOps* ops = nullptr;
  static bool tried = false;
  if (tried) return ops;
  tried = true;
  std::string errors;
  void* handle =
      LoadOwnModule("infsetup-text.so", "INFSETUP_TEXT_MODULE", INFSETUP_TEXT_MODULE_PATH, &errors);
  if (!handle) {
    std::fprintf(stderr, "infsetup: the terminal module cannot be loaded:%s\n", errors.c_str());
    return nullptr;
  }
  auto get = reinterpret_cast<const TextTerminalOps* (*)()>(dlsym(handle, "InfsetupTextTerminal"));
  if (!get) {
    std::fprintf(stderr, "infsetup: infsetup-text.so is not a terminal module\n");
    return nullptr;
  }
  ops = get();
  return ops;
}

class FullTextDisplay : public Display {
 public:
  explicit FullTextDisplay(const TextTerminalOps* ops) : ops_(ops) {}
  ~FullTextDisplay() override { ops_->stop(); }

  bool IsHeadless() const override { return false; }
  void SetCursorImage(const IconImage*) override {}

  void Present(const Framebuffer&, bool now) override {
    uint32_t t = NowMs();
    if (!now && t - last_draw_ < 50) return;
    Redraw(false);
  }

  bool WaitEvent(uint32_t timeout_ms, InputEvent* out) override {
    uint32_t start = NowMs();
    for (;;) {
      if (TakeQueued(&queue_, out)) return true;
      Redraw(false);
      uint32_t elapsed = NowMs() - start;
      int wait = elapsed >= timeout_ms ? 0 : static_cast<int>(timeout_ms - elapsed);
      uint32_t ch = 0;
      int key = ops_->read_key(wait, &ch);
      if (key == kTermNone) {
        if (NowMs() - start >= timeout_ms) return false;
        continue;
      }
      Translate(key, ch);
    }
  }

 private:
  void Redraw(bool force) {
    last_draw_ = NowMs();
    TextScreen screen = CurrentTextScreen();
    int rows = 0, cols = 0;
    ops_->size(&rows, &cols);
    if (!force && screen == shown_ && rows == rows_ && cols == cols_ && scroll_ == shown_scroll_) return;
    shown_ = screen;
    rows_ = rows;
    cols_ = cols;
    std::vector<Line> lines = ScreenLines(screen, true);
    std::string keys = "Tab: next  Space: toggle  Enter: default";
    if (screen.QuitWindow()) keys += "  F3: " + QuitLabel(screen);
    int room = std::max(1, rows - 1);  // the last row tells the keys
    int caret_line = -1;
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].caret >= 0) caret_line = static_cast<int>(i);
    int most = std::max(0, static_cast<int>(lines.size()) - room);
    if (lines.size() > static_cast<size_t>(room)) {
      room = std::max(1, room - 1);  // one more row says that it scrolls
      most = static_cast<int>(lines.size()) - room;
      if (!scrolled_ && caret_line >= 0) scroll_ = std::max(0, caret_line - room + 1);
    }
    scroll_ = std::clamp(scroll_, 0, most);
    shown_scroll_ = scroll_;
    std::vector<std::string> texts;
    std::vector<int> attrs;
    int row = -1, col = 0;
    for (int i = scroll_; i < static_cast<int>(lines.size()) && static_cast<int>(texts.size()) < room; ++i) {
      if (lines[i].caret >= 0) {
        row = static_cast<int>(texts.size());
        col = lines[i].caret;
      }
      texts.push_back(Clip(lines[i].text, cols));
      attrs.push_back(lines[i].attr);
    }
    if (most > 0)
      texts.push_back(Clip("-- the terminal is smaller than the window: PgUp/PgDn scroll (" +
                               std::to_string(scroll_ + 1) + "-" + std::to_string(scroll_ + room) + " of " +
                               std::to_string(lines.size()) + ") --",
                           cols)),
          attrs.push_back(kTermBold);
    while (static_cast<int>(texts.size()) < rows - 1) texts.push_back(""), attrs.push_back(kTermNormal);
    texts.push_back(Clip(keys, cols));
    attrs.push_back(kTermReverse);
    std::vector<const char*> ptrs;
    for (const std::string& t : texts) ptrs.push_back(t.c_str());
    ops_->draw(ptrs.data(), attrs.data(), static_cast<int>(ptrs.size()), row, col);
  }

  static std::string QuitLabel(const TextScreen& screen) {
    const TextWindow* q = screen.QuitWindow();
    return q && !q->controls.empty() ? Label(q->controls[0]) : "Quit";
  }

  // The first `cols` characters of a UTF-8 line.
  static std::string Clip(const std::string& s, int cols) {
    int n = 0;
    size_t i = 0;
    for (; i < s.size(); ++i) {
      if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
      if (n == cols) break;
      ++n;
    }
    return s.substr(0, i);
  }

  void Translate(int key, uint32_t ch) {
    if (key != kTermPageUp && key != kTermPageDown && key != kTermF3 && key != kTermResize)
      ActivateWaiting(CurrentTextScreen(), &queue_);
    switch (key) {
      case kTermChar:
        if (uint16_t a = UnicodeToAnsi(ch)) {
          if (a == ' ')
            Key(&queue_, VK_SPACE, ' ');
          else
            Char(&queue_, a);
        }
        break;
      case kTermEnter:
        Key(&queue_, VK_RETURN, 13);
        break;
      case kTermTab:
        Key(&queue_, VK_TAB, 9);
        break;
      case kTermBackTab:
        Key(&queue_, VK_TAB, 9, true);
        break;
      case kTermEscape:
        Key(&queue_, VK_ESCAPE, 27);
        break;
      case kTermBackspace:
        Key(&queue_, VK_BACK, 8);
        break;
      case kTermDelete:
        Key(&queue_, VK_DELETE, 0);
        break;
      case kTermLeft:
        Key(&queue_, VK_LEFT, 0);
        break;
      case kTermRight:
        Key(&queue_, VK_RIGHT, 0);
        break;
      case kTermUp:
        Key(&queue_, VK_UP, 0);
        break;
      case kTermDown:
        Key(&queue_, VK_DOWN, 0);
        break;
      case kTermHome:
        Key(&queue_, VK_HOME, 0);
        break;
      case kTermEnd:
        Key(&queue_, VK_END, 0);
        break;
      case kTermPageUp:
      case kTermPageDown:
        scrolled_ = true;
        scroll_ += key == kTermPageUp ? -std::max(1, rows_ - 3) : std::max(1, rows_ - 3);
        Redraw(true);
        break;
      case kTermF3: {
        TextScreen screen = CurrentTextScreen();
        if (const TextWindow* q = screen.QuitWindow(); q && !q->controls.empty())
          Click(&queue_, q->controls[0].x, q->controls[0].y);
        break;
      }
      case kTermResize:
        Redraw(true);
        break;
      default:
        break;
    }
  }

  const TextTerminalOps* ops_;
  std::deque<InputEvent> queue_;
  TextScreen shown_;
  int rows_ = 0;
  int cols_ = 0;
  int scroll_ = 0;
  int shown_scroll_ = 0;
  bool scrolled_ = false;
  uint32_t last_draw_ = 0;
};

// --- Plain ----------------------------------------------------------------------------

class PlainTextDisplay : public Display {
 public:
  bool IsHeadless() const override { return false; }
  void SetCursorImage(const IconImage*) override {}

  // Every change is printed when the machine shows it, however soon it
  // goes again (the progress window of a short copy): a window new to the
  // log whole, a window already printed with the lines that changed.
  void Present(const Framebuffer&, bool) override { PrintNew(CurrentTextScreen()); }

  bool WaitEvent(uint32_t timeout_ms, InputEvent* out) override {
    uint32_t start = NowMs();
    for (;;) {
      if (TakeQueued(&queue_, out)) return true;
      if (timeout_ms == 0) return false;
      // The machine is idle: whatever it waits for is asked.
      TextScreen screen = CurrentTextScreen();
      PrintNew(screen);
      if (questions_.empty()) Ask(screen);
      if (questions_.empty()) {
        // Nothing to ask: wait out the time.
        uint32_t elapsed = NowMs() - start;
        if (elapsed >= timeout_ms) return false;
        poll(nullptr, 0, static_cast<int>(timeout_ms - elapsed));
        return false;
      }
      std::string line;
      uint32_t elapsed = NowMs() - start;
      if (!ReadLine(elapsed >= timeout_ms ? 0 : static_cast<int>(timeout_ms - elapsed), &line)) {
        if (NowMs() - start >= timeout_ms) return false;
        continue;
      }
      Answer(line);
    }
  }

 private:
  struct Question {
    enum class Type { Field, Toggle, Group, Buttons } type;
    std::vector<size_t> controls;  // indexes in the window's controls
  };

  void Out(const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fflush(stdout);
  }

  // Each window once; a window already shown only with its lines that changed
  // (the progress bar at every tenth).
  void PrintNew(const TextScreen& screen) {
    for (const TextWindow& w : screen.windows) {
      if (w.quit_key) continue;
      std::vector<Line> lines;
      WindowLines(w, false, &lines);
      std::vector<std::string> texts;
      for (const Line& l : lines) texts.push_back(l.text);
      int tenth = -1;
      for (const TextControl& c : w.controls)
        if (c.kind == Kind::Progress) tenth = c.percent / 10;
      auto it = printed_.find(w.hwnd);
      if (it == printed_.end()) {
        Out("\n");
        for (const std::string& t : texts) Out(t + "\n");
        printed_[w.hwnd] = {texts, tenth};
        continue;
      }
      Printed& p = it->second;
      for (const std::string& t : texts) {
        bool bar = t.rfind("[", 0) == 0 && t.back() == '%';
        if (bar && tenth == p.tenth) continue;
        if (!bar && std::find(p.lines.begin(), p.lines.end(), t) != p.lines.end()) continue;
        Out(t + "\n");
      }
      p = {texts, tenth};
    }
    // A window gone is shown anew if it comes back.
    for (auto it = printed_.begin(); it != printed_.end();) {
      bool there = false;
      for (const TextWindow& w : screen.windows) there |= w.hwnd == it->first;
      it = there ? std::next(it) : printed_.erase(it);
    }
  }

  void Ask(const TextScreen& screen) {
    const TextWindow* w = screen.Waiting();
    if (!w || !w->has_input) return;
    ActivateWaiting(screen, &queue_);
    window_ = *w;
    quit_ = screen.QuitWindow() ? *screen.QuitWindow() : TextWindow{};
    std::vector<size_t> checks, buttons;
    std::map<int, std::vector<size_t>> groups;
    for (size_t i = 0; i < w->controls.size(); ++i) {
      const TextControl& c = w->controls[i];
      if (!c.enabled) continue;
      if (c.kind == Kind::Edit) questions_.push_back({Question::Type::Field, {i}});
      if (c.kind == Kind::Check) checks.push_back(i);
      if (c.kind == Kind::Radio) groups[c.group].push_back(i);
      if (c.kind == Kind::Button) buttons.push_back(i);
    }
    if (!checks.empty()) questions_.push_back({Question::Type::Toggle, checks});
    for (auto& [group, members] : groups) questions_.push_back({Question::Type::Group, members});
    if (!buttons.empty()) questions_.push_back({Question::Type::Buttons, buttons});
    PromptNext();
  }

  void PromptNext() {
    if (questions_.empty()) return;
    const Question& q = questions_.front();
    const auto& cs = window_.controls;
    std::string s;
    switch (q.type) {
      case Question::Type::Field:
        s = "Type a new text, or Enter to keep [" + AnsiToUtf8(cs[q.controls[0]].text) + "]: ";
        break;
      case Question::Type::Toggle: {
        for (size_t k = 0; k < q.controls.size(); ++k)
          s += "  " + std::to_string(k + 1) + " " + (cs[q.controls[k]].checked ? "[x] " : "[ ] ") +
               Label(cs[q.controls[k]]) + "\n";
        s += "Numbers to tick or untick (Enter: as they are): ";
        break;
      }
      case Question::Type::Group: {
        size_t chosen = 0;
        for (size_t k = 0; k < q.controls.size(); ++k) {
          if (cs[q.controls[k]].checked) chosen = k;
          s += "  " + std::to_string(k + 1) + " " + (cs[q.controls[k]].checked ? "(*) " : "( ) ") +
               Label(cs[q.controls[k]]) + "\n";
        }
        s += "Choose 1-" + std::to_string(q.controls.size()) + " (Enter: " + std::to_string(chosen + 1) +
             "): ";
        break;
      }
      case Question::Type::Buttons: {
        size_t def = 0;
        for (size_t k = 0; k < q.controls.size(); ++k) {
          if (cs[q.controls[k]].is_default) def = k;
          s += "  " + std::to_string(k + 1) + " " + ButtonText(cs[q.controls[k]]) + "\n";
        }
        if (!quit_.controls.empty()) s += "  q <" + Label(quit_.controls[0]) + ">\n";
        s += "Press 1-" + std::to_string(q.controls.size()) + (quit_.controls.empty() ? "" : " or q") +
             " (Enter: " + std::to_string(def + 1) + "): ";
        break;
      }
    }
    Out(s);
  }

  static std::vector<size_t> Numbers(const std::string& line, size_t most, bool* bad) {
    std::vector<size_t> out;
    *bad = false;
    size_t i = 0;
    while (i < line.size()) {
      if (line[i] == ' ' || line[i] == ',' || line[i] == '\t') {
        ++i;
        continue;
      }
      size_t n = 0;
      size_t start = i;
      while (i < line.size() && line[i] >= '0' && line[i] <= '9' && n < 100000)
        n = n * 10 + (line[i++] - '0');
      if (i == start || n < 1 || n > most) {
        *bad = true;
        return {};
      }
      out.push_back(n - 1);
    }
    return out;
  }

  void Answer(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    const Question q = questions_.front();
    const auto& cs = window_.controls;
    bool bad = false;
    switch (q.type) {
      case Question::Type::Field:
        if (!line.empty()) Retype(&pending_, cs[q.controls[0]], line);
        break;
      case Question::Type::Toggle:
        for (size_t k : Numbers(line, q.controls.size(), &bad))
          Click(&pending_, cs[q.controls[k]].x, cs[q.controls[k]].y);
        break;
      case Question::Type::Group: {
        std::vector<size_t> n = Numbers(line, q.controls.size(), &bad);
        if (n.size() > 1) bad = true;
        if (!bad && n.size() == 1) Click(&pending_, cs[q.controls[n[0]]].x, cs[q.controls[n[0]]].y);
        break;
      }
      case Question::Type::Buttons: {
        if ((line == "q" || line == "Q") && !quit_.controls.empty()) {
          Click(&pending_, quit_.controls[0].x, quit_.controls[0].y);
          break;
        }
        std::vector<size_t> n = Numbers(line, q.controls.size(), &bad);
        if (n.size() > 1) bad = true;
        if (bad) break;
        if (n.empty()) {
          for (size_t k = 0; k < q.controls.size(); ++k)
            if (cs[q.controls[k]].is_default) n.push_back(k);
        }
        if (n.empty()) n.push_back(0);
        Click(&pending_, cs[q.controls[n[0]]].x, cs[q.controls[n[0]]].y);
        break;
      }
    }
    if (bad) {
      Out("That is not one of the choices.\n");
      PromptNext();
      return;
    }
    questions_.pop_front();
    if (!questions_.empty()) {
      PromptNext();
      return;
    }
    // Every question of the window answered: its events go in, in order.
    for (const InputEvent& e : pending_) queue_.push_back(e);
    pending_.clear();
  }

  // A line from stdin within timeout_ms; at the end of input, empty lines
  // (every default).
  bool ReadLine(int timeout_ms, std::string* line) {
    for (;;) {
      size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        *line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        Out(*line + "\n");
        return true;
      }
      if (eof_) {
        *line = buffer_;
        buffer_.clear();
        Out("\n");
        return true;
      }
      struct pollfd p {
        STDIN_FILENO, POLLIN, 0
      };
      if (poll(&p, 1, timeout_ms) <= 0) return false;
      char chunk[512];
      ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
      if (n <= 0) {
        if (!eof_) Out("(the end of the input: every default)");
        eof_ = true;
      } else {
        buffer_.append(chunk, static_cast<size_t>(n));
      }
      timeout_ms = 0;
    }
  }

  struct Printed {
    std::vector<std::string> lines;
    int tenth = -1;
  };
  std::map<uint16_t, Printed> printed_;
  std::deque<Question> questions_;
  TextWindow window_;
  TextWindow quit_;
  std::deque<InputEvent> pending_;
  std::deque<InputEvent> queue_;
  std::string buffer_;
  bool eof_ = false;
};

}  // namespace

std::unique_ptr<Display> CreateTextDisplay(bool plain) {
  if (plain) return std::make_unique<PlainTextDisplay>();
  const TextTerminalOps* ops = LoadTerminal();
  if (!ops || !ops->start()) return nullptr;
  return std::make_unique<FullTextDisplay>(ops);
}
