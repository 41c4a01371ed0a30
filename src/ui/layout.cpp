#include "ui/layout.h"

#include <cstring>

#include "platform/gdi/gdi.h"
#include "platform/user/user.h"
#include "script/script.h"

namespace {

// The rows of the rules, by template.
constexpr DialogLayoutRule kDialogLayoutRules[] = {
    // template, buttons, row scale, button row, height rows, border, cw, minimum m, choice row
    {450, DialogButtons::Single, 1.0, 1, 3.5, true, false, 0, 0},    // [inform]
    {470, DialogButtons::Pair, 1.0, 1, 3.5, false, false, 29, 0},    // [Ask]
    {445, DialogButtons::Pair, 1.0, 3, 5.5, false, false, 49, 0},    // [get data]
    {455, DialogButtons::Pair, 1.25, 4, 6.0, false, true, 29, 3},    // [options]
    {480, DialogButtons::Single, 1.25, 2, 4.0, false, true, 29, 1},  // [lang-opts]
};

constexpr int16_t kButtonWidthChars = 10;
constexpr double kButtonHeightRows = 1.5;
constexpr int16_t kMessageLineChars = 80;
constexpr double kMessageWindowWidth = 0.95;
constexpr int16_t kChoiceWidthChars = 60;
constexpr int16_t kEntryFieldX = 4;
constexpr int16_t kEntryFieldChars = 40;
constexpr double kChoiceRowScale = 1.25;

int16_t I16(int value) { return static_cast<int16_t>(value); }

}  // namespace

int16_t TruncToInt16(double value) { return static_cast<int16_t>(static_cast<int32_t>(value)); }

LayoutUnits GetLayoutUnits(HWND dialog) {
  LayoutUnits u;
  LONG base = GetDialogBaseUnits();
  u.bx = static_cast<int16_t>(LOWORD(static_cast<DWORD>(base)));
  u.by = static_cast<int16_t>(HIWORD(static_cast<DWORD>(base)));
  HDC dc = GetDC(dialog);
  TEXTMETRIC tm;
  if (dc && GetTextMetrics(dc, &tm)) u.cw = tm.tmAveCharWidth;
  if (dc) ReleaseDC(dialog, dc);
  u.cxScreen = GetSystemMetrics(SM_CXSCREEN);
  u.cyScreen = GetSystemMetrics(SM_CYSCREEN);
  u.cyCaption = GetSystemMetrics(SM_CYCAPTION);
  u.cyBorder = GetSystemMetrics(SM_CYBORDER);
  return u;
}

const DialogLayoutRule* FindDialogLayoutRule(UINT template_number) {
  for (const DialogLayoutRule& rule : kDialogLayoutRules)
    if (rule.template_number == template_number) return &rule;
  return nullptr;
}

DialogLayout ComputeDialogLayout(const DialogLayoutRule& rule, const LayoutUnits& u, int16_t rows,
                                 int16_t longest) {
  DialogLayout layout;
  layout.m = I16(longest + 4);
  if (layout.m < rule.minimum_width) layout.m = rule.minimum_width;
  int16_t unit = rule.char_width_unit ? u.cw : u.bx;
  int16_t m = layout.m;
  int16_t button_y = TruncToInt16((rows + rule.button_row) * u.by * rule.row_scale);
  int16_t button_cx = I16(kButtonWidthChars * unit);
  int16_t button_cy = TruncToInt16(kButtonHeightRows * u.by);
  if (rule.buttons == DialogButtons::Single) {
    layout.button1 = {I16(I16((m - 10) / 2) * unit), button_y, button_cx, button_cy};
  } else {
    layout.button1 = {I16(I16((m - 21) / 3) * unit), button_y, button_cx, button_cy};
    layout.button2 = {I16(I16(I16(2 * m - 42) / 3 + 10) * unit), button_y, button_cx, button_cy};
  }
  layout.width = I16(m * unit);
  layout.height = TruncToInt16((rows + rule.height_rows) * u.by * rule.row_scale + u.cyCaption);
  if (rule.border) layout.height = I16(layout.height + 2 * u.cyBorder);
  return layout;
}

LayoutBox TextLineBox(const LayoutUnits& u, int16_t k, int16_t length) {
  return {u.bx, I16(k * u.by), I16((length + 2) * u.bx), u.by};
}

LayoutBox MessageLineBox(const LayoutUnits& u, int16_t k) {
  return {u.bx, I16(k * u.by), I16(kMessageLineChars * u.bx), u.by};
}

LayoutBox MessageWindowBox(const LayoutUnits& u, int16_t n) {
  return {I16(2 * u.bx), I16(u.cyScreen - (n + 1) * u.by - u.cyCaption),
          TruncToInt16(kMessageWindowWidth * u.cxScreen),
          I16(TruncToInt16((n + 0.5) * u.by + u.cyCaption) + 2 * u.cyBorder)};
}

LayoutBox ChoiceRowBox(const DialogLayoutRule& rule, const LayoutUnits& u, int16_t k) {
  return {I16(2 * u.bx), TruncToInt16((k + rule.choice_row) * u.by * kChoiceRowScale),
          I16(kChoiceWidthChars * u.bx), u.by};
}

LayoutBox EntryFieldBox(const LayoutUnits& u, int16_t e) {
  return {I16(kEntryFieldX * u.bx), I16((e + 1) * u.by), I16(kEntryFieldChars * u.bx),
          TruncToInt16(kButtonHeightRows * u.by)};
}

int16_t MeasureDialogCaption(HWND dialog, int16_t longest) {
  char caption[kLayoutCaptionSize];
  GetWindowText(dialog, caption, static_cast<int16_t>(sizeof caption));
  if (ResolveDottedRef(caption, sizeof caption, caption)) {
    int16_t length = static_cast<int16_t>(strlen(caption));
    if (length > longest) return length;
  }
  return longest;
}

void PlaceControl(HWND dialog, int16_t id, const LayoutBox& box, BOOL repaint) {
  HWND control = GetDlgItem(dialog, id);
  if (control) MoveWindow(control, box.x, box.y, box.cx, box.cy, repaint);
}

DialogLayout LayoutScriptDialog(HWND dialog, UINT template_number, int16_t rows, int16_t longest) {
  DialogLayout layout;
  const DialogLayoutRule* rule = FindDialogLayoutRule(template_number);
  if (!rule) return layout;
  LayoutUnits u = GetLayoutUnits(dialog);
  layout = ComputeDialogLayout(*rule, u, rows, MeasureDialogCaption(dialog, longest));
  PlaceControl(dialog, IDOK, layout.button1, TRUE);
  if (rule->buttons == DialogButtons::Pair) PlaceControl(dialog, IDCANCEL, layout.button2, TRUE);
  MoveWindow(dialog, 0, 0, layout.width, layout.height, FALSE);
  return layout;
}
