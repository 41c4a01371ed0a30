// The terminal under the text display: a small C interface that the
// terminal module (infsetup-text.so, built on ncurses) gives the machine,
// so that runs without a terminal screen never load the library.
#pragma once

#include <cstdint>

// What a key read from the terminal is.
enum TextTermKey : int {
  kTermNone = 0,  // nothing came in the time given
  kTermChar,      // a character (*ch: its Unicode code point)
  kTermEnter,
  kTermTab,
  kTermBackTab,
  kTermEscape,
  kTermBackspace,
  kTermDelete,
  kTermLeft,
  kTermRight,
  kTermUp,
  kTermDown,
  kTermHome,
  kTermEnd,
  kTermPageUp,
  kTermPageDown,
  kTermF3,
  kTermResize,  // the terminal changed its size
};

// Line attributes.
constexpr int kTermNormal = 0;
constexpr int kTermBold = 1;
constexpr int kTermReverse = 2;

struct TextTerminalOps {
  // Takes the terminal over (full screen, keys one by one); false when the
  // terminal cannot be used. `stop` gives it back as it was.
  bool (*start)();
  void (*stop)();
  void (*size)(int* rows, int* cols);
  // Shows `count` lines (UTF-8), each with its attribute, and puts the
  // cursor at row, col (row < 0: hidden).
  void (*draw)(const char* const* lines, const int* attrs, int count, int row, int col);
  // Waits up to timeout_ms for a key.
  int (*read_key)(int timeout_ms, uint32_t* ch);
};

extern "C" const TextTerminalOps* InfsetupTextTerminal();
