#include "actions/merge_section.h"

#include <cstring>
#include <string>

#include "actions/file_copy.h"
#include "platform/dos/dos.h"
#include "platform/kernel/kernel.h"
#include "platform/transcript/transcript.h"
#include "run/errors.h"
#include "run/run_state.h"
#include "run/text_ids.h"
#include "run/texts.h"
#include "ui/display.h"

namespace {

constexpr const char* kBackupExtension = ".bak";
// Where a field is fetched and expanded before it is checked against its
// working string.
constexpr size_t kFieldScratchSize = 512;
// Room for the old entries of a section recorded before it is erased.
constexpr int16_t kOldEntriesSize = 4096;

bool StartsWithKeyword(UINT keyword_id, const char* line) {
  char keyword[kSharedTextSize];
  LoadText(keyword_id, keyword);
  keyword[kMergeKeywordSize - 1] = '\0';
  return PrefixCompare(keyword, line, static_cast<int16_t>(std::strlen(keyword))) == 0;
}

enum class Field { Ok, Missing, TooLong, Ending };

Field TakeField(LineRef line, int16_t n, char* out, size_t size) {
  char scratch[kFieldScratchSize];
  if (!GetField(line, n, scratch, sizeof scratch)) return Field::Missing;
  if (std::strlen(scratch) > size - 1) return Field::TooLong;
  std::memcpy(out, scratch, std::strlen(scratch) + 1);
  return Field::Ok;
}

Field Expand(char* text, size_t size) {
  char scratch[kFieldScratchSize];
  std::memcpy(scratch, text, std::strlen(text) + 1);
  if (!ExpandVariables(scratch, sizeof scratch)) return Field::Ending;
  if (std::strlen(scratch) > size - 1) return Field::TooLong;
  std::memcpy(text, scratch, std::strlen(scratch) + 1);
  return Field::Ok;
}

// The section's result for a field that failed.
UINT Failure(Field f, const char* what) {
  if (f == Field::Ending) return 0;
  if (f == Field::TooLong) TranscriptNote(std::string("[merge]: the ") + what + " is longer than it may be");
  return IDS_MSG_BAD_PARAMETERS;
}

nlohmann::json OldValue(const char* section, const char* key, const char* ini) {
  char value[kOldEntriesSize];
  const char* missing = "\x01";
  GetPrivateProfileString(section, key, missing, value, sizeof value, ini);
  if (std::strcmp(value, missing) == 0) return nullptr;
  return value;
}

// What an entry held before a line changes it, so that it can be restored.
void RecordOldEntry(const char* ini, const char* section, const char* key) {
  nlohmann::json event = {{"event", "note"}, {"kind", "merge-old"}, {"file", ini}, {"section", section}};
  if (key) {
    event["key"] = key;
    event["old"] = OldValue(section, key, ini);
    event["text"] = std::string("[merge] before changing [") + section + "] " + key;
  } else {
    char keys[kOldEntriesSize];
    GetPrivateProfileString(section, nullptr, "", keys, sizeof keys, ini);
    nlohmann::json old = nlohmann::json::object();
    for (const char* k = keys; *k; k += std::strlen(k) + 1) old[k] = OldValue(section, k, ini);
    event["key"] = nullptr;
    event["old"] = old.empty() ? nlohmann::json(nullptr) : old;
    event["text"] = std::string("[merge] before erasing [") + section + "]";
  }
  TranscriptEvent(event);
}

}  // namespace

bool FormBackupPath(const char* ini_path, char* backup, size_t size) {
  size_t length = std::strlen(ini_path);
  const char* dot = std::strrchr(ini_path, '.');
  size_t stem = dot ? static_cast<size_t>(dot - ini_path) : length;
  if (stem + std::strlen(kBackupExtension) + 1 > size) return false;
  std::memcpy(backup, ini_path, stem);
  std::memcpy(backup + stem, kBackupExtension, std::strlen(kBackupExtension) + 1);
  return true;
}

UINT RunMergeSection(LineRef first) {
  char ini[kMergePathSize];
  if (std::strlen(first) > sizeof ini - 1) return Failure(Field::TooLong, "INI path");
  CopyFarString(first, ini, sizeof ini);
  Field f = Expand(ini, sizeof ini);
  if (f != Field::Ok) return Failure(f, "INI path");

  char backup[kMergePathSize];
  if (!FormBackupPath(ini, backup, sizeof backup)) return Failure(Field::TooLong, "backup path");
  DosDeleteFile(backup);
  uint16_t copied = CopyFiles(ini, backup);
  if (copied == COPY_WRITE_FAULT || copied == COPY_READ_FAULT) {
    // The backup is the last good copy: no entry changes without it.
    TranscriptNote(std::string("[merge]: the backup ") + backup + " could not be written whole; " + ini +
                   " was not changed");
    DosDeleteFile(backup);
    return IDS_MSG_SECTION_ERROR;
  }
  uint8_t attributes = 0;
  if (copied == COPY_OK && DosGetAttributes(ini, &attributes) == DOS_OK &&
      DosGetAttributes(backup, &attributes) != DOS_OK) {
    // The backup's name is refused (a link leading off the drive, say).
    TranscriptNote(std::string("[merge]: the backup ") + backup + " could not be made; " + ini +
                   " was not changed");
    return IDS_MSG_SECTION_ERROR;
  }

  for (LineRef line = NextLineUnlessEnding(first); line; line = NextLineUnlessEnding(line)) {
    char section[kMergeSectionSize];
    char key[kMergeKeySize];
    char value[kMergeValueSize];
    BOOL written = TRUE;
    if (StartsWithKeyword(IDS_ERASE, line)) {
      if ((f = TakeField(line, 2, section, sizeof section)) != Field::Ok) return Failure(f, "section name");
      if ((f = Expand(section, sizeof section)) != Field::Ok) return Failure(f, "section name");
      f = TakeField(line, 3, key, sizeof key);
      if (f == Field::TooLong) return Failure(f, "key");
      if (f == Field::Ok) {
        if ((f = Expand(key, sizeof key)) != Field::Ok) return Failure(f, "key");
        RecordOldEntry(ini, section, key);
        written = WritePrivateProfileString(section, key, nullptr, ini);
      } else {
        RecordOldEntry(ini, section, nullptr);
        written = WritePrivateProfileString(section, nullptr, nullptr, ini);
      }
    } else if (StartsWithKeyword(IDS_ADD, line)) {
      if ((f = TakeField(line, 2, section, sizeof section)) != Field::Ok) return Failure(f, "section name");
      if ((f = TakeField(line, 3, key, sizeof key)) != Field::Ok) return Failure(f, "key");
      if ((f = TakeField(line, 4, value, sizeof value)) != Field::Ok) return Failure(f, "value");
      if ((f = Expand(section, sizeof section)) != Field::Ok) return Failure(f, "section name");
      if ((f = Expand(key, sizeof key)) != Field::Ok) return Failure(f, "key");
      if ((f = Expand(value, sizeof value)) != Field::Ok) return Failure(f, "value");
      RecordOldEntry(ini, section, key);
      written = WritePrivateProfileString(section, key, value, ini);
    }
    if (!written) {
      SectionError(IDS_MSG_SECTION_ERROR, IDS_MERGE);
      return 0;
    }
  }
  return 0;
}
