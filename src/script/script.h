// The script store: install.inf loaded once into the ScriptImage, and every
// question about it answered from there: sections, labels, lines, fields,
// keys, dotted references and variables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win16.h"

// A position in the script: the first byte of a line of the ScriptImage;
// nullptr means none.
using LineRef = const char*;

constexpr char kScriptEndMark = 0x1A;
constexpr UINT kReadBufferSize = 1024;
// The largest script that loads; a larger one is refused as memory short.
constexpr DWORD kMaxScriptSize = DWORD{64} << 20;

// Texts of the script that handlers show or use hold at most this many
// characters; work buffers are two bytes larger, so that a text cut at the
// buffer's end still reads as too long.
constexpr size_t kMaxTextLength = 150;
constexpr size_t kLineBufferSize = kMaxTextLength + 2;

// --- Loading ------------------------------------------------------------------

// Where a line of the image came from: the offset of its first byte in
// the image and the number of its line in the file (1 = first).
struct ImageLineOrigin {
  DWORD image_offset;
  DWORD file_line;
};

class LabelIndex;

struct ScriptStore {
  char* ScriptImage = nullptr;  // the run's image, set by the first OpenScript that succeeds
  // The labelled headers of the run's image, gathered when it is set; the
  // image is never written after it is loaded, so they stay true.
  std::shared_ptr<const LabelIndex> labels;
  // Reading state, used only while ReadScript runs.
  HLOCAL read_buffer = 0;
  BYTE* read_bytes = nullptr;
  DWORD size = 0;            // length of the file
  DWORD read_position = 0;   // bytes taken so far (past the end: 0x1A handed out)
  DWORD write_position = 0;  // bytes written to the image so far
  DWORD image_capacity = 0;  // bytes the image block holds
  char* image = nullptr;     // the image being built
  bool in_quotes = false;
  bool in_brackets = false;
  bool read_failed = false;  // a block of the file could not be read: no image
  DWORD line_feeds = 0;      // line feeds taken from the file so far
  // When set before OpenScript, ReadScript fills it with the origin of
  // every non-empty line it writes, in image order.
  std::vector<ImageLineOrigin>* line_origins = nullptr;
};
extern ScriptStore Script;
void ResetScriptStore();
// Resets the script store, the variables and the layers below.
void ResetScriptLayer();

// Loads the script file at a DOS path; the image, or nullptr when the file
// cannot be opened, is larger than kMaxScriptSize or memory is short.
char* OpenScript(const char* path);
char* ReadScript(HFILE file);
int16_t ReadScriptChar(HFILE file);
void PutImageChar(BYTE c);

// --- Navigation and fields ----------------------------------------------------

// 0 when a and b match over n characters (bytes equal after OR 0x20), else 1.
int16_t PrefixCompare(const char* a, const char* b, int16_t n);
// The first line of a script (the run's image when `image` is none).
LineRef FirstScriptLine(const char* image = nullptr);
// The next non-empty line after any byte of a line, or the end mark.
LineRef SkipToNextLine(const char* p);
LineRef FindSection(LineRef start, const char* name);
LineRef FindLabelLine(LineRef start, const char* label);
// FindLabelLine without its report: the labelled header line, or none when
// the label is missing; `*header` is the first header whose label begins
// with `label` (none when there is none), also when it has no lines.
// From the image's start it answers from the run's label index.
LineRef LookUpLabelLine(LineRef start, const char* label, LineRef* header = nullptr);
// The same answer by walking the script line by line from the start.
LineRef WalkToLabelLine(LineRef start, const char* label, LineRef* header = nullptr);
LineRef NextLine(LineRef line);
// The next line of a section, or none once the run is ending: handlers
// walk their lines with it, so that none goes on after AbortFlag is set.
LineRef NextLineUnlessEnding(LineRef line);
int16_t CountLines(LineRef line);
// Copies at most size - 1 characters; a longer field is cut there (and keeps
// its trailing blanks), so a caller whose buffer is larger than its length
// limit sees the cut text as too long.
bool GetField(LineRef line, int16_t n, char* out, size_t size);
bool HasFieldSeparator(const char* text);
bool GetKeyValue(LineRef start, const char* key, char* out, size_t size);
bool GetSectionKeyValue(char* out, size_t size, const char* key, const char* section);
// `out` may be `text` itself.
bool ResolveDottedRef(char* out, size_t size, char* text);
void StripQuotes(char* text);
void CopyFarString(const char* from, char* to, size_t size);

// --- Variables and the data table ---------------------------------------------

constexpr size_t kDataNameSize = 20;
constexpr size_t kDataValueSize = 150;
struct DataEntry {
  char name[kDataNameSize];
  char value[kDataValueSize];
};
static_assert(sizeof(DataEntry) == 170);

constexpr size_t kWinDirSize = 144;
constexpr size_t kDiskDriveSize = 3;
// References expanded in one text before the expansion counts as endless
// (a value that refers to itself).
constexpr int kMaxReplacements = 64;

struct VariableStore {
  HGLOBAL DataTable = 0;
  UINT DataTableCapacity = 0;  // records the block holds
  UINT DataEntryCount = 0;
  char WinDirValue[kWinDirSize] = {};
  char DiskDriveValue[kDiskDriveSize] = {};
};
extern VariableStore Variables;
void ResetVariables();

// Allocates the table with room for `records` entries; false when refused.
bool AllocateDataTable(UINT records);
void FreeDataTable();

// Replaces every &Name reference in place, bounded by the buffer. False when
// the text could not be expanded (an undefined or endless reference, which
// ends the run) or the run is already ending: the caller must not act on it.
bool ExpandVariables(char* text, size_t size);
void AddDataEntry(const char* name);
void SetLastDataValue(const char* text);
