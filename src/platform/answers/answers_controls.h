// What the answers and their recording read of the machine's windows: the
// texts, classes and kinds of controls, as a person sees them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display/screen_text.h"  // DropMnemonics
#include "platform/win16.h"

namespace answers {

std::string WindowText(HWND hwnd);
// Whether the window's class is `name`, without regard to case.
bool ClassIs(HWND hwnd, const char* name);
// The BS_ type of a button's style.
uint32_t ButtonType(HWND hwnd);
bool IsCheckBox(HWND hwnd);
bool IsRadioButton(HWND hwnd);
// The visible descendants of a window, in child order, to a depth of four.
void CollectChildren(HWND parent, std::vector<HWND>* out);

// ASCII letters in lower case.
std::string Lower(std::string text);

}  // namespace answers
