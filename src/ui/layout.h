// The layout rules of the script-driven dialogs: every one of them sizes
// itself at WM_INITDIALOG from the system font's character size and the
// lengths of the texts it shows, places its buttons by fixed formulas and is
// then centred. Sizes are pixels; arithmetic is 16-bit with truncation.
#pragma once

#include <cstdint>

#include "platform/win16.h"
#include "run/limits.h"

struct LayoutUnits {
  int16_t bx = 0;  // average character width of the system font
  int16_t by = 0;  // character height of the system font
  int16_t cw = 0;  // tmAveCharWidth of the dialog's display context
  int16_t cxScreen = 0;
  int16_t cyScreen = 0;
  int16_t cyCaption = 0;
  int16_t cyBorder = 0;
};
// The units for a dialog (cw from its own display context).
LayoutUnits GetLayoutUnits(HWND dialog);

struct LayoutBox {
  int16_t x = 0;
  int16_t y = 0;
  int16_t cx = 0;
  int16_t cy = 0;
};

enum class DialogButtons { Single, Pair };

// One script-driven dialog's row of the rules; i is the dialog's number of
// rows (text lines, check boxes or radio buttons, as the dialog counts them).
struct DialogLayoutRule {
  UINT template_number;
  DialogButtons buttons;
  double row_scale;       // 1.0, or 1.25 for the option and language dialogs
  int16_t button_row;     // buttons at y = trunc((i + button_row) * by * row_scale)
  double height_rows;     // height trunc((i + height_rows) * by * row_scale + cyCaption)
  bool border;            // ... + 2 * cyBorder
  bool char_width_unit;   // u = cw (else bx) for the buttons and the dialog's width
  int16_t minimum_width;  // minimum m, in characters
  int16_t choice_row;     // check box or radio button k at y = trunc((k + choice_row) * by * 1.25)
};
const DialogLayoutRule* FindDialogLayoutRule(UINT template_number);

struct DialogLayout {
  int16_t m = 0;  // width in characters
  LayoutBox button1;
  LayoutBox button2;  // only for a pair
  int16_t width = 0;
  int16_t height = 0;
};
// `longest`: the greatest length of the measured texts, the caption's value
// included.
DialogLayout ComputeDialogLayout(const DialogLayoutRule& rule, const LayoutUnits& u, int16_t rows,
                                 int16_t longest);

int16_t TruncToInt16(double value);
// Text line k showing `length` characters.
LayoutBox TextLineBox(const LayoutUnits& u, int16_t k, int16_t length);
// Text line k of the message window.
LayoutBox MessageLineBox(const LayoutUnits& u, int16_t k);
// The message window for n text lines, at the bottom of the screen.
LayoutBox MessageWindowBox(const LayoutUnits& u, int16_t n);
// Check box or radio button k of a dialog with choice rows.
LayoutBox ChoiceRowBox(const DialogLayoutRule& rule, const LayoutUnits& u, int16_t k);
// The entry field below text line e.
LayoutBox EntryFieldBox(const LayoutUnits& u, int16_t e);

// The length of the dialog caption's value in the script when it is longer
// than `longest`, else `longest`.
int16_t MeasureDialogCaption(HWND dialog, int16_t longest);
// Moves a control of the dialog, when it exists.
void PlaceControl(HWND dialog, int16_t id, const LayoutBox& box, BOOL repaint);
// Measures the caption, computes the layout of the dialog's template and
// gives the buttons and the dialog their places and sizes (the dialog at
// 0, 0, to be centred by the caller).
DialogLayout LayoutScriptDialog(HWND dialog, UINT template_number, int16_t rows, int16_t longest);
