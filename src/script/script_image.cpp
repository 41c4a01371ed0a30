// Loading install.inf into the ScriptImage: one pass over the file through a
// 1024-byte buffer, written byte by byte into a block sized for the worst
// case.
#include <string>

#include "platform/kernel/kernel.h"
#include "platform/transcript/transcript.h"
#include "run/run_state.h"
#include "script/label_index.h"
#include "script/script.h"

ScriptStore Script;

void ResetScriptStore() { Script = ScriptStore{}; }

void ResetScriptLayer() {
  ResetRunLayer();
  ResetScriptStore();
  ResetVariables();
}

namespace {

constexpr int16_t kCarriageReturn = 13;
constexpr int16_t kLineFeed = 10;
constexpr int16_t kTab = 9;
constexpr int16_t kBlank = 32;

// The preprocessed text can outgrow the file: a line feed before a header
// writes two NULs, and the end adds NUL, NUL and the end mark. Every other
// byte writes at most itself, and each line feed that writes two is
// followed by its own '[', so the image holds at most half as much again.
DWORD WorstCaseImageSize(DWORD file_size) { return file_size + file_size / 2 + 3; }

void FreeReadBuffer() {
  if (Script.read_buffer) {
    LocalUnlock(Script.read_buffer);
    LocalFree(Script.read_buffer);
  }
  Script.read_buffer = 0;
  Script.read_bytes = nullptr;
}

// The preprocessing loop. Every byte of the file is handled, except a 0x1A
// that is the file's last byte (the end-of-file mark of DOS editors).
void PreprocessScript(HFILE file) {
  int16_t c = 0;
  bool take = true;
  for (;;) {
    if (take) {
      if (Script.read_position >= Script.size) break;
      c = ReadScriptChar(file);
    }
    take = true;
    if (Script.read_position > Script.size) break;  // read past the end
    if (Script.read_position == Script.size && c == kScriptEndMark) break;
    switch (c) {
      case kCarriageReturn:
        break;
      case kTab:
      case kBlank:
        if (Script.in_quotes || Script.in_brackets) PutImageChar(static_cast<BYTE>(c));
        break;
      case kLineFeed:
        do {
          c = ReadScriptChar(file);
        } while (c == kBlank || c == kTab || c == kLineFeed || c == kCarriageReturn);
        if (c != ';') PutImageChar(0);
        if (c == '[') PutImageChar(0);
        Script.in_quotes = false;
        Script.in_brackets = false;
        take = false;
        break;
      case '"':
        Script.in_quotes = !Script.in_quotes;
        PutImageChar(static_cast<BYTE>(c));
        break;
      case ';':
        do {
          c = ReadScriptChar(file);
        } while (c != kLineFeed && c != kCarriageReturn && c != 0 && c != kScriptEndMark);
        take = false;
        break;
      case '[':
        Script.in_brackets = !Script.in_brackets;
        PutImageChar(static_cast<BYTE>(c));
        break;
      default:
        PutImageChar(static_cast<BYTE>(c));
        break;
    }
  }
}

}  // namespace

char* OpenScript(const char* path) {
  HFILE file = _lopen(path, READ);
  if (file == HFILE_ERROR) return nullptr;
  char* image = ReadScript(file);
  _lclose(file);
  if (image && !Script.ScriptImage) {
    Script.ScriptImage = image;
    Script.labels = std::make_shared<const LabelIndex>(image);
  }
  return image;
}

char* ReadScript(HFILE file) {
  if (file == HFILE_ERROR) return nullptr;
  LONG length = _llseek(file, 0, 2);
  _llseek(file, 0, 0);
  if (length < 0) return nullptr;
  if (static_cast<DWORD>(length) > kMaxScriptSize) {
    TranscriptNote("script: the file has " + std::to_string(length) + " bytes, more than the " +
                   std::to_string(kMaxScriptSize) + " a script may have");
    return nullptr;
  }

  Script.size = static_cast<DWORD>(length);
  Script.read_position = 0;
  Script.write_position = 0;
  Script.in_quotes = false;
  Script.in_brackets = false;
  Script.read_failed = false;
  Script.line_feeds = 0;
  if (Script.line_origins) Script.line_origins->clear();
  Script.image = nullptr;
  Script.image_capacity = 0;

  Script.read_buffer = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, kReadBufferSize);
  Script.read_bytes = Script.read_buffer ? static_cast<BYTE*>(LocalLock(Script.read_buffer)) : nullptr;
  DWORD capacity = WorstCaseImageSize(Script.size);
  HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, capacity);
  char* image = block ? static_cast<char*>(GlobalLock(block)) : nullptr;
  if (!Script.read_bytes || !image) {
    FreeReadBuffer();
    if (block) GlobalFree(block);
    return nullptr;
  }
  Script.image = image;
  Script.image_capacity = capacity;

  PreprocessScript(file);
  // The closing bytes come from no line of the file.
  std::vector<ImageLineOrigin>* origins = Script.line_origins;
  Script.line_origins = nullptr;
  PutImageChar(0);
  PutImageChar(0);
  PutImageChar(static_cast<BYTE>(kScriptEndMark));
  Script.line_origins = origins;

  FreeReadBuffer();
  Script.image = nullptr;
  if (Script.read_failed) {
    GlobalUnlock(block);
    GlobalFree(block);
    return nullptr;
  }
  return image;
}

int16_t ReadScriptChar(HFILE file) {
  if (!Script.read_bytes) return kScriptEndMark;
  if (Script.read_position >= Script.size) {
    ++Script.read_position;
    return kScriptEndMark;
  }
  if (Script.read_position % kReadBufferSize == 0) {
    // Each block is the file's next kReadBufferSize bytes, or its rest; a
    // read that gives less ends the reading, and the load fails.
    DWORD rest = Script.size - Script.read_position;
    UINT expected = rest < kReadBufferSize ? static_cast<UINT>(rest) : kReadBufferSize;
    if (_lread(file, Script.read_bytes, kReadBufferSize) != expected) {
      Script.read_failed = true;
      Script.read_position = Script.size + 1;
      return kScriptEndMark;
    }
  }
  BYTE c = Script.read_bytes[Script.read_position % kReadBufferSize];
  ++Script.read_position;
  if (c == kLineFeed) ++Script.line_feeds;
  return c;
}

void PutImageChar(BYTE c) {
  if (!Script.image || Script.write_position >= Script.image_capacity) return;
  // A byte other than NUL that follows a NUL (or opens the image) begins a
  // line; the byte was the last one taken, so it stands on the line after
  // the line feeds taken so far.
  if (Script.line_origins && c != 0 &&
      (Script.write_position == 0 || Script.image[Script.write_position - 1] == 0))
    Script.line_origins->push_back({Script.write_position, Script.line_feeds + 1});
  Script.image[Script.write_position++] = static_cast<char>(c);
}
