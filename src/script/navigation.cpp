// Reading the ScriptImage: sections, labels, lines, fields, keys and dotted
// references. Nothing here changes the image or allocates memory; every
// copy stops at the caller's buffer.
#include <cstring>

#include "platform/user/user.h"
#include "run/errors.h"
#include "run/run_state.h"
#include "run/text_ids.h"
#include "script/label_index.h"
#include "script/script.h"

namespace {

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Copies [from, from + count) into out, bounded; true when all of it fit.
bool CopyBounded(const char* from, size_t count, char* out, size_t size) {
  if (size == 0) return false;
  size_t n = count < size - 1 ? count : size - 1;
  memcpy(out, from, n);
  out[n] = 0;
  return n == count;
}

void TrimTrailing(char* out, bool quotes) {
  size_t n = strlen(out);
  while (n > 0 && (IsWhite(out[n - 1]) || (quotes && out[n - 1] == '"'))) out[--n] = 0;
}

}  // namespace

int16_t PrefixCompare(const char* a, const char* b, int16_t n) {
  const BYTE* pa = reinterpret_cast<const BYTE*>(a);
  const BYTE* pb = reinterpret_cast<const BYTE*>(b);
  // A NUL of b also stops the walk, so that nothing past b's end is read.
  while (*pa != 0 && *pb != 0) {
    if (--n <= 0) break;
    if ((*pa | 0x20) != (*pb | 0x20)) break;
    ++pa;
    ++pb;
  }
  return (*pa | 0x20) == (*pb | 0x20) ? 0 : 1;
}

LineRef FirstScriptLine(const char* image) {
  const char* p = image ? image : Script.ScriptImage;
  if (!p) return nullptr;
  while (*p == 0) ++p;
  return p;
}

LineRef SkipToNextLine(const char* p) {
  while (*p != 0 && *p != kScriptEndMark) ++p;
  while (*p == 0) ++p;
  return p;
}

LineRef FindSection(LineRef start, const char* name) {
  LineRef line = start ? start : FirstScriptLine();
  if (!line) return nullptr;
  size_t length = strlen(name);
  for (;;) {
    if (*line == kScriptEndMark) return nullptr;
    if (*line == '[' && PrefixCompare(name, line + 1, static_cast<int16_t>(length)) == 0 &&
        strlen(line + 1) > length && line[1 + length] == ']')
      break;
    line = SkipToNextLine(line);
  }
  line = SkipToNextLine(line);
  if (*line == '[' || *line == kScriptEndMark) return nullptr;
  return line;
}

LineRef LookUpLabelLine(LineRef start, const char* label, LineRef* header) {
  const LabelIndex* index = Script.labels.get();
  if (index && index->image() == Script.ScriptImage && (!start || start == FirstScriptLine())) {
    LineRef found = nullptr, line = nullptr;
    bool any = index->Find(label, &found, &line);
    if (header) *header = any ? found : nullptr;
    return line;
  }
  return WalkToLabelLine(start, label, header);
}

LineRef WalkToLabelLine(LineRef start, const char* label, LineRef* header) {
  if (header) *header = nullptr;
  LineRef line = start ? start : FirstScriptLine();
  size_t length = strlen(label);
  while (line && *line != kScriptEndMark) {
    if (*line == '[') {
      const char* close = strchr(line, ']');
      if (close && close[1] == ':' && PrefixCompare(label, close + 2, static_cast<int16_t>(length)) == 0) {
        if (header) *header = line;
        LineRef after = SkipToNextLine(line);
        if (*after != '[' && *after != kScriptEndMark) return line;
        return nullptr;
      }
    }
    line = SkipToNextLine(line);
  }
  return nullptr;
}

LineRef FindLabelLine(LineRef start, const char* label) {
  LineRef line = LookUpLabelLine(start, label);
  if (line) return line;
  ShowFatalBox(IDS_LABEL_MISSING, label, IDS_WARNING);
  return nullptr;
}

LineRef NextLine(LineRef line) {
  if (!line) return nullptr;
  line += strlen(line);
  if (line[1] == 0) return nullptr;
  return line + 1;
}

LineRef NextLineUnlessEnding(LineRef line) { return Installer.AbortFlag ? nullptr : NextLine(line); }

int16_t CountLines(LineRef line) {
  int16_t count = 0;
  for (; line; line = NextLine(line)) ++count;
  return count;
}

bool GetField(LineRef line, int16_t n, char* out, size_t size) {
  if (!line || !out || size == 0) return false;
  bool quoted = false;
  const char* p = line;
  while (*p && *p != ',' && *p != '=') {
    if (*p == '"') quoted = !quoted;
    ++p;
  }
  const char* s = line;
  if (n == 0) {
    if (*p != '=') return false;
  } else {
    if (*p == '=' && !quoted) s = p + 1;
    quoted = false;
    for (int16_t k = 1; k < n; ++k) {
      while (*s && !((*s == ',' || *s == '=') && !quoted)) {
        if (*s == '"') quoted = !quoted;
        ++s;
      }
      if (!*s) {
        out[0] = 0;
        return false;
      }
      ++s;
    }
  }
  while (IsWhite(*s)) ++s;
  size_t w = 0;
  bool cut = false;
  quoted = false;
  for (; *s && !((*s == ',' || *s == '=') && !quoted); ++s) {
    if (*s == '"') {
      quoted = !quoted;
      continue;
    }
    if (w + 1 >= size) {
      cut = true;
      break;
    }
    out[w++] = *s;
  }
  out[w] = 0;
  if (!cut) TrimTrailing(out, true);
  return true;
}

bool HasFieldSeparator(const char* text) {
  bool quoted = false;
  for (; *text; ++text) {
    if (*text == '"') quoted = !quoted;
    if ((*text == ',' || *text == '=') && !quoted) return true;
  }
  return false;
}

bool GetKeyValue(LineRef start, const char* key, char* out, size_t size) {
  size_t length = strlen(key);
  for (LineRef line = start; line; line = NextLine(line)) {
    if (PrefixCompare(key, line, static_cast<int16_t>(length)) != 0) continue;
    const char* p = line;
    for (size_t k = 0; k < length && *p; ++k) ++p;
    while (IsWhite(*p)) ++p;
    if (*p != '=') continue;
    const char* value = p + 1;
    if (!HasFieldSeparator(value)) {
      while (IsWhite(*value) || *value == '"') ++value;
      if (CopyBounded(value, strlen(value), out, size)) TrimTrailing(out, true);
    } else {
      CopyBounded(value, strlen(value), out, size);
    }
    return true;
  }
  if (size) out[0] = 0;
  return false;
}

bool GetSectionKeyValue(char* out, size_t size, const char* key, const char* section) {
  LineRef line = FindSection(nullptr, section);
  if (!line) {
    if (size) out[0] = 0;
    return false;
  }
  return GetKeyValue(line, key, out, size);
}

bool ResolveDottedRef(char* out, size_t size, char* text) {
  char* dot = strrchr(text, '.');
  if (!dot) {
    if (size) out[0] = 0;
    return false;
  }
  // The section name and the key are read from copies, since out may be
  // the text itself.
  char section[kLineBufferSize];
  char key[kLineBufferSize];
  CopyBounded(text, static_cast<size_t>(dot - text), section, sizeof section);
  CopyBounded(dot + 1, strlen(dot + 1), key, sizeof key);
  return GetSectionKeyValue(out, size, key, section);
}

void StripQuotes(char* text) {
  if (!*text) return;
  memmove(text, text + 1, strlen(text + 1) + 1);
  char* quote = strchr(text, '"');
  if (quote) *quote = 0;
}

void CopyFarString(const char* from, char* to, size_t size) { CopyBounded(from, strlen(from), to, size); }
