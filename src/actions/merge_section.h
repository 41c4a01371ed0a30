// The [merge] section: entries added to and removed from an INI file, after
// a ".bak" backup of it.
#pragma once

#include <cstddef>

#include "run/limits.h"
#include "script/script.h"

constexpr size_t kMergeKeywordSize = 8;

// 0 when done, or a message number (545, 546) for the section error.
UINT RunMergeSection(LineRef first);
// The backup path of an INI path: ".bak" in place of the text from its last
// '.', or appended when there is none. False when it does not fit.
bool FormBackupPath(const char* ini_path, char* backup, size_t size);
