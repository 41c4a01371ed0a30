// The screen as text: what a terminal display shows in place of pixels.
// The window manager describes its visible windows and their controls in
// this form (texts in ANSI, as the windows hold them); a text display draws
// it and answers with the same input events a window would give.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TextControl {
  enum class Kind { Static, Edit, Check, Radio, Button, Group, Progress, Other };
  Kind kind = Kind::Static;
  std::string text;  // label, static text or the entry field's contents
  bool checked = false;
  bool focused = false;
  bool is_default = false;  // the button Enter presses
  bool enabled = true;
  int caret = 0;    // entry fields: where the caret stands
  int percent = 0;  // progress bars
  int group = 0;    // radio buttons: the number of their group in the window
  // The control's centre on the screen, in pixels (where a click lands).
  int x = 0;
  int y = 0;
  bool operator==(const TextControl&) const = default;
};

struct TextWindow {
  uint16_t hwnd = 0;
  std::string caption;
  std::string icon;  // a message box's icon as a word ("Stop", "Note", ...); empty: none
  bool active = false;
  bool modal = false;                 // a dialog whose modal loop waits for the person
  bool quit_key = false;              // a small window of one button (the Quit button)
  bool has_input = false;             // it takes keys: a dialog with a control to act on
  std::vector<TextControl> controls;  // in tab order (the order of the window's children)
  bool operator==(const TextWindow&) const = default;
};

struct TextScreen {
  std::vector<TextWindow> windows;  // visible top-level windows, the bottom one first
  bool operator==(const TextScreen&) const = default;
  // The active window (nullptr: none is).
  const TextWindow* Active() const;
  // The window the person answers: the active one when it takes keys, else
  // the topmost modal dialog that does (the active window is the Quit
  // button after its confirmation was answered No).
  const TextWindow* Waiting() const;
  const TextWindow* QuitWindow() const;
};

// Where the text display reads the screen from (set by the machine); the
// display calls it from inside its own calls, which run while the machine's
// state is not changing.
using TextScreenSource = std::function<TextScreen()>;
void SetTextScreenSource(TextScreenSource source);
TextScreen CurrentTextScreen();

// ANSI (Windows-1252) text as UTF-8; the '&' marks of mnemonics dropped
// ("&&" is one '&').
std::string AnsiToUtf8(const std::string& ansi);
std::string DropMnemonics(const std::string& text);
