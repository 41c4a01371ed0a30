#include "platform/answers/answers_controls.h"

#include <cctype>

#include "platform/user/user.h"

namespace answers {

namespace {

constexpr int kMaxWindowText = 256;
constexpr int kMaxTreeDepth = 4;

void CollectChildren(HWND parent, int depth, std::vector<HWND>* out) {
  if (depth > kMaxTreeDepth) return;
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!IsWindowVisible(c)) continue;
    out->push_back(c);
    CollectChildren(c, depth + 1, out);
  }
}

}  // namespace

std::string WindowText(HWND hwnd) {
  char buf[kMaxWindowText] = {};
  GetWindowText(hwnd, buf, sizeof buf);
  return buf;
}

bool ClassIs(HWND hwnd, const char* name) {
  char buf[kMaxWindowText] = {};
  GetClassName(hwnd, buf, sizeof buf);
  return Lower(buf) == Lower(name);
}

uint32_t ButtonType(HWND hwnd) { return static_cast<uint32_t>(GetWindowLong(hwnd, GWL_STYLE)) & 0x0F; }

bool IsCheckBox(HWND hwnd) {
  uint32_t t = ButtonType(hwnd);
  return ClassIs(hwnd, "BUTTON") &&
         (t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE);
}

bool IsRadioButton(HWND hwnd) {
  uint32_t t = ButtonType(hwnd);
  return ClassIs(hwnd, "BUTTON") && (t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON);
}

void CollectChildren(HWND parent, std::vector<HWND>* out) { CollectChildren(parent, 0, out); }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace answers
