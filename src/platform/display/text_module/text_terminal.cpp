// The terminal of the text display, on ncurses: the whole screen is drawn
// from lines each time the window tree changes, and ncurses sends only what
// differs from what the terminal shows. The terminal's own state is saved
// when the module takes it and put back on every way out (the display's
// end, an exit while it is taken).
#include "platform/display/text_terminal.h"

#include <curses.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>

namespace {

struct Terminal {
  bool started = false;
  bool saved = false;
  struct termios tio {};
};

Terminal& Term() {
  static Terminal t;
  return t;
}

void Stop() {
  Terminal& t = Term();
  if (!t.started) return;
  t.started = false;
  endwin();
  if (t.saved) tcsetattr(STDIN_FILENO, TCSANOW, &t.tio);
}

void StopAtExit() { Stop(); }

bool Start() {
  Terminal& t = Term();
  if (t.started) return true;
  t.saved = tcgetattr(STDIN_FILENO, &t.tio) == 0;
  std::setlocale(LC_CTYPE, "");
  // Esc alone is a key: wait only briefly for the rest of a sequence.
  set_escdelay(25);
  if (!initscr()) return false;
  t.started = true;
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(StopAtExit);
  }
  cbreak();  // Ctrl+C stays a signal
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  leaveok(stdscr, FALSE);
  return true;
}

void Size(int* rows, int* cols) {
  *rows = LINES;
  *cols = COLS;
}

void Draw(const char* const* lines, const int* attrs, int count, int row, int col) {
  erase();
  for (int i = 0; i < count && i < LINES; ++i) {
    attr_t a = A_NORMAL;
    if (attrs[i] & kTermBold) a |= A_BOLD;
    if (attrs[i] & kTermReverse) a |= A_REVERSE;
    attrset(a);
    mvaddnstr(i, 0, lines[i], -1);
  }
  attrset(A_NORMAL);
  if (row >= 0 && row < LINES) {
    curs_set(1);
    move(row, col < COLS ? col : COLS - 1);
  } else {
    curs_set(0);
  }
  refresh();
}

int ReadKey(int timeout_ms, uint32_t* ch) {
  timeout(timeout_ms);
  wint_t c = 0;
  int got = get_wch(&c);
  if (got == ERR) return kTermNone;
  if (got == KEY_CODE_YES) {
    switch (c) {
      case KEY_ENTER:
        return kTermEnter;
      case KEY_BTAB:
        return kTermBackTab;
      case KEY_BACKSPACE:
        return kTermBackspace;
      case KEY_DC:
        return kTermDelete;
      case KEY_LEFT:
        return kTermLeft;
      case KEY_RIGHT:
        return kTermRight;
      case KEY_UP:
        return kTermUp;
      case KEY_DOWN:
        return kTermDown;
      case KEY_HOME:
        return kTermHome;
      case KEY_END:
        return kTermEnd;
      case KEY_PPAGE:
        return kTermPageUp;
      case KEY_NPAGE:
        return kTermPageDown;
      case KEY_F(3):
        return kTermF3;
      case KEY_RESIZE:
        return kTermResize;
      default:
        return kTermNone;
    }
  }
  switch (c) {
    case '\r':
    case '\n':
      return kTermEnter;
    case '\t':
      return kTermTab;
    case 27:
      return kTermEscape;
    case 8:
    case 127:
      return kTermBackspace;
    default:
      if (c < 0x20) return kTermNone;
      *ch = static_cast<uint32_t>(c);
      return kTermChar;
  }
}

}  // namespace

extern "C" const TextTerminalOps* InfsetupTextTerminal() {
  static const TextTerminalOps ops{Start, Stop, Size, Draw, ReadKey};
  return &ops;
}
