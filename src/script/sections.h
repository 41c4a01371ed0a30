// What the script's headers and lines mean before any handler runs: the
// section keywords and the scan for the next recognised header, the [dos]
// command of a line, the About box line of an [inform] section, and the
// icon index of a group's item. The installer's loop and handlers and the
// script checker read the script through these same routines.
#pragma once

#include <cstdint>

#include "platform/win16.h"
#include "script/script.h"

using SectionKind = int16_t;
constexpr SectionKind kSectionNone = 0;
constexpr SectionKind kSectionDos = 1;
constexpr SectionKind kSectionMerge = 2;
constexpr SectionKind kSectionMessage = 3;
constexpr SectionKind kSectionProgmanGroups = 4;
constexpr SectionKind kSectionGetData = 5;
constexpr SectionKind kSectionInform = 7;
constexpr SectionKind kSectionExit = 8;
constexpr SectionKind kSectionVerify = 9;
constexpr SectionKind kSectionOptions = 10;
constexpr SectionKind kSectionAsk = 11;
constexpr SectionKind kSectionGoto = 12;
constexpr SectionKind kSectionLangOpts = 13;

// The section keywords in the order the scan tests them.
struct SectionKeyword {
  UINT keyword;  // resource string
  SectionKind kind;
};
constexpr int kSectionKeywordCount = 12;
extern const SectionKeyword kSectionKeywords[kSectionKeywordCount];

// The kind a header line names (the text after its '[' starts with a
// keyword and a ']' follows), or kSectionNone.
SectionKind HeaderKind(LineRef header);
// From `position` (the script's first line when none), the first line of
// the next recognised section, with its kind in `*kind`; none at the end of
// the script or when the recognised section has no lines (`*kind` then
// names it; it is kSectionNone at the end).
LineRef FindNextSection(LineRef position, SectionKind* kind, LineRef* header = nullptr);

// The commands of a [dos] line, found by the keyword its text starts with.
enum class DosCommand { Copy, Del, Md, Pif, Cd, Unarc, Program };
constexpr const char* kPifKeyword = "pif";
constexpr size_t kDosKeywordSize = 8;
DosCommand FindDosCommand(const char* text);
// The keyword of a command ("copy", ...), empty for a program line.
const char* DosCommandKeyword(DosCommand command, char* buffer);

constexpr const char* kAboutBoxKeyword = "AboutBox";
// True when a section's raw first line starts with "AboutBox".
bool IsAboutBoxLine(LineRef line);

// Field 4 of a group's item line, the icon index, read as a signed 16-bit
// decimal number from the item's working string; 0 when missing.
int16_t GroupItemIconIndex(LineRef item);
