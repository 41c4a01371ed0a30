// The installer's texts: resource strings loaded into a caller's buffer or
// the shared one, and a text with one %s filled in within its buffer.
#pragma once

#include <cstddef>

#include "platform/win16.h"

constexpr size_t kSharedTextSize = 150;

struct TextState {
  char SharedText[kSharedTextSize] = {};
};
extern TextState Texts;
void ResetTexts();

// Loads a resource string into `buffer` (at least 150 bytes), or into
// SharedText when it is none; returns the buffer used.
char* LoadText(UINT number, char* buffer);
// Formats a text with a single %s, bounded by the output buffer (the
// argument is cut to what fits).
void FormatText(char* out, size_t size, const char* format, const char* argument);
