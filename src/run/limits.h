// What the section handlers hold: the sizes of their working strings and
// the limits they test, and how many rows their dialogs have. The handlers
// and the script checker both read them from here, so that a checked
// script is held to the limits the run applies.
#pragma once

#include <cstddef>
#include <cstdint>

// [Goto], [verify], [exit].
constexpr size_t kGotoLabelLimit = 20;    // characters of a [Goto] label
constexpr size_t kVerifyPathLimit = 144;  // an f or d path after expansion
constexpr size_t kExitTextLimit = 255;    // the closing box's text

// The text dialogs: rows, and the About box's product name.
constexpr int16_t kMaxMessageLines = 10;
// The information dialog takes quoted lines while it has taken at most this
// many: eleven rows for ten controls.
constexpr int16_t kMaxInformIndex = 10;
constexpr size_t kProductNameSize = 50;
constexpr int16_t kGetDataTextControls = 5;  // 4001 to 4005
constexpr int16_t kAskTextControls = 10;

// The option and language dialogs.
constexpr int kOptionCount = 10;
constexpr size_t kOptionTextSize = 20;  // an option's name, unit texts
constexpr int kLanguageCount = 10;
constexpr size_t kLanguageCodeSize = 20;
constexpr size_t kChoiceLabelSize = 60;  // a label with its size text: 59 characters
constexpr size_t kSizeFieldSize = 10;    // count, unit and multiplier: 9 characters each
// The dialogs' caption as their layout measures it.
constexpr size_t kLayoutCaptionSize = 60;
