#include "run/texts.h"

#include <cstring>

#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "run/run_state.h"

TextState Texts;

void ResetTexts() { Texts = TextState{}; }

char* LoadText(UINT number, char* buffer) {
  char* out = buffer ? buffer : Texts.SharedText;
  LoadString(Installer.instance, number, out, static_cast<int16_t>(kSharedTextSize));
  return out;
}

void FormatText(char* out, size_t size, const char* format, const char* argument) {
  if (size == 0) return;
  size_t format_length = strlen(format);
  if (format_length >= size) {
    memcpy(out, format, size - 1);
    out[size - 1] = 0;
    return;
  }
  // The %s gives its two characters to the argument.
  size_t room = size - 1 - format_length + 2;
  char cut[kSharedTextSize * 2];
  if (room > sizeof cut - 1) room = sizeof cut - 1;
  size_t n = strlen(argument);
  if (n > room) n = room;
  memcpy(cut, argument, n);
  cut[n] = 0;
  wsprintf(out, format, cut);
}
