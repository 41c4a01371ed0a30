// Variables: the built-in WinDir and DiskDrive and the DataTable that
// [get data] fills, and the expansion of &Name references.
#include <cstring>

#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "run/errors.h"
#include "run/run_state.h"
#include "run/text_ids.h"
#include "run/texts.h"
#include "script/script.h"

VariableStore Variables;

void ResetVariables() { Variables = VariableStore{}; }

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool NamesMatch(const char* reference, const char* name) {
  return PrefixCompare(reference, name, static_cast<int16_t>(strlen(reference))) == 0;
}

void CopyCut(const char* from, char* to, size_t size) {
  size_t n = strlen(from);
  if (n > size - 1) n = size - 1;
  memcpy(to, from, n);
  to[n] = 0;
}

// Replaces the reference of `name_length` name characters at `amp` by
// `value`, as much of it and of the rest of the text as the buffer holds.
void ReplaceReference(char* text, size_t size, char* amp, size_t name_length, const char* value) {
  size_t head = static_cast<size_t>(amp - text);
  const char* tail = amp + 1 + name_length;
  size_t tail_length = strlen(tail);
  size_t room = size - 1 - head;
  size_t value_length = strlen(value);
  if (value_length > room) value_length = room;
  room -= value_length;
  if (tail_length > room) tail_length = room;
  memmove(text + head + value_length, tail, tail_length);
  memcpy(text + head, value, value_length);
  text[head + value_length + tail_length] = 0;
}

// Looks the name up: WinDir, DiskDrive, then the table's records in order.
bool LookUpVariable(const char* name, char* value, size_t size) {
  char builtin[kSharedTextSize];
  if (NamesMatch(name, LoadText(IDS_WINDIR, builtin))) {
    CopyCut(Variables.WinDirValue, value, size);
    return true;
  }
  if (NamesMatch(name, LoadText(IDS_DISKDRIVE, builtin))) {
    CopyCut(Variables.DiskDriveValue, value, size);
    return true;
  }
  if (!Variables.DataTable) return false;
  auto* records = static_cast<DataEntry*>(GlobalLock(Variables.DataTable));
  if (!records) return false;
  bool found = false;
  for (UINT j = 0; j < Variables.DataEntryCount && !found; ++j) {
    if (NamesMatch(name, records[j].name)) {
      CopyCut(records[j].value, value, size);
      found = true;
    }
  }
  GlobalUnlock(Variables.DataTable);
  return found;
}

void ReportUndefined(const char* name) { ShowFatalBox(IDS_VARIABLE_UNDEFINED, name, IDS_QUIT); }

DataEntry* LockDataTable() {
  return Variables.DataTable ? static_cast<DataEntry*>(GlobalLock(Variables.DataTable)) : nullptr;
}

}  // namespace

bool AllocateDataTable(UINT records) {
  Variables.DataTable = GlobalAlloc(GHND, static_cast<DWORD>(records) * sizeof(DataEntry));
  Variables.DataTableCapacity = Variables.DataTable ? records : 0;
  Variables.DataEntryCount = 0;
  return Variables.DataTable != 0;
}

void FreeDataTable() {
  if (Variables.DataTable) GlobalFree(Variables.DataTable);
  Variables.DataTable = 0;
  Variables.DataTableCapacity = 0;
  Variables.DataEntryCount = 0;
}

bool ExpandVariables(char* text, size_t size) {
  if (Installer.AbortFlag || size == 0) return false;
  for (int replacements = 0;; ++replacements) {
    char* amp = strchr(text, '&');
    if (!amp) return true;
    // The name: the character after the '&', whatever it is, and the ASCII
    // letters that follow it.
    const char* p = amp + 1;
    if (*p) ++p;
    while (IsAsciiLetter(*p)) ++p;
    size_t name_length = static_cast<size_t>(p - (amp + 1));
    char name[kLineBufferSize];
    size_t kept = name_length < sizeof name - 1 ? name_length : sizeof name - 1;
    memcpy(name, amp + 1, kept);
    name[kept] = 0;

    char value[kDataValueSize];
    bool found = replacements < kMaxReplacements && LookUpVariable(name, value, sizeof value);
    ReplaceReference(text, size, amp, name_length, found ? value : "");
    if (!found) {
      ReportUndefined(name);
      return false;
    }
  }
}

void AddDataEntry(const char* name) {
  DataEntry* records = LockDataTable();
  if (!records) {
    SectionError(IDS_MSG_SECTION_ERROR, IDS_GET_DATA);
    return;
  }
  for (UINT j = 0; j < Variables.DataEntryCount; ++j) {
    if (NamesMatch(name, records[j].name)) {
      Variables.DataEntryCount = j + 1;
      GlobalUnlock(Variables.DataTable);
      return;
    }
  }
  if (Variables.DataEntryCount >= Variables.DataTableCapacity) {
    // More names than [get data] sections: the table grows.
    GlobalUnlock(Variables.DataTable);
    UINT capacity = Variables.DataTableCapacity + 1;
    HGLOBAL grown = GlobalReAlloc(Variables.DataTable, static_cast<DWORD>(capacity) * sizeof(DataEntry),
                                  GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (!grown) {
      SectionError(IDS_MSG_SECTION_ERROR, IDS_GET_DATA);
      return;
    }
    Variables.DataTable = grown;
    Variables.DataTableCapacity = capacity;
    records = LockDataTable();
    if (!records) {
      SectionError(IDS_MSG_SECTION_ERROR, IDS_GET_DATA);
      return;
    }
  }
  DataEntry& entry = records[Variables.DataEntryCount];
  CopyCut(name, entry.name, sizeof entry.name);
  entry.value[0] = 0;
  ++Variables.DataEntryCount;
  GlobalUnlock(Variables.DataTable);
}

void SetLastDataValue(const char* text) {
  DataEntry* records = LockDataTable();
  if (!records) {
    SectionError(IDS_MSG_SECTION_ERROR, IDS_GET_DATA);
    return;
  }
  if (Variables.DataEntryCount != 0) {
    DataEntry& entry = records[Variables.DataEntryCount - 1];
    CopyCut(text, entry.value, sizeof entry.value);
  }
  GlobalUnlock(Variables.DataTable);
}
