// The [dos] section: copy, del, md, pif, cd, unarc and program lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "run/limits.h"
#include "script/script.h"

constexpr size_t kDosDisplayTextSize = 128;
constexpr uint8_t kDosCopyMask = 0x05;
constexpr int kUnarcPauseCount = 10000;

// LHARC.PIF: the program file name field.
constexpr long kPifProgramOffset = 36;
constexpr size_t kPifPathSize = 68;
constexpr size_t kPifMaxBytes = 65536;  // a larger LHARC.PIF is not a PIF

// 0 when done, or a message number (545, 546) for the section error.
UINT RunDosSection(LineRef first);
// Points LHARC.PIF in the Windows directory at LHARC.EXE in `directory`.
// false when LHARC.PIF is there but could not be read or rewritten (it then
// stays as it was); a PIF that is not there, or a path that does not fit,
// changes nothing and is only noted.
bool PatchArchiverPif(const char* windows_dir, const char* directory);
