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

// [dos].
constexpr size_t kDosFirstTextSize = 146;    // line text, then field 2
constexpr size_t kDosSecondTextSize = 144;   // field 3
constexpr size_t kDosQuotedLineLimit = 130;  // characters of a quoted line
constexpr size_t kDosDirectoryLimit = 130;   // md and cd paths after preparation
constexpr size_t kDosProgramLimit = 128;     // a program line after expansion
// LHARC.PIF: the program file name field, which takes the archiver's
// directory, "\LHARC.EXE" and a zero byte.
constexpr size_t kPifProgramFieldSize = 63;
constexpr const char kPifArchiverName[] = "\\LHARC.EXE";
constexpr size_t kPifDirectoryLimit = kPifProgramFieldSize - sizeof kPifArchiverName;

// The copy's search for its source: read-only and system files, normal
// files too.
constexpr uint8_t kCopySearchMask = 0x05;

// [merge]: the working strings of the INI path, section, key and value.
constexpr size_t kMergePathSize = 144;
constexpr size_t kMergeSectionSize = 20;
constexpr size_t kMergeKeySize = 30;
constexpr size_t kMergeValueSize = 82;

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

// [progman.groups]: the command texts a group name and an item are formed in.
constexpr size_t kGroupCommandSize = 152;  // deletegroup, creategroup, showgroup
constexpr size_t kItemCommandSize = 202;   // additem
// An item's icon index (field 4) is read into a working string of this many
// characters; the buffer is two bytes larger.
constexpr size_t kIconIndexTextSize = 8;
