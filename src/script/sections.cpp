#include "script/sections.h"

#include <cstring>

#include "run/limits.h"
#include "run/text_ids.h"
#include "run/texts.h"

const SectionKeyword kSectionKeywords[kSectionKeywordCount] = {
    {IDS_DOS, kSectionDos},
    {IDS_MERGE, kSectionMerge},
    {IDS_MESSAGE, kSectionMessage},
    {IDS_INFORM, kSectionInform},
    {IDS_ASK, kSectionAsk},
    {IDS_GET_DATA, kSectionGetData},
    {IDS_VERIFY, kSectionVerify},
    {IDS_OPTIONS, kSectionOptions},
    {IDS_LANG_OPTS, kSectionLangOpts},
    {IDS_GOTO, kSectionGoto},
    {IDS_PROGMAN_GROUPS, kSectionProgmanGroups},
    {IDS_EXIT, kSectionExit},
};

namespace {

// The keyword of a header, when the text after its '[' starts with it and
// a ']' follows.
bool HeaderNamesKeyword(LineRef header, const char* keyword) {
  size_t length = strlen(keyword);
  const char* name = header + 1;
  return PrefixCompare(keyword, name, static_cast<int16_t>(length)) == 0 && strlen(name) > length &&
         name[length] == ']';
}

bool MatchesCommand(UINT keyword_id, const char* text) {
  char keyword[kSharedTextSize];
  LoadText(keyword_id, keyword);
  keyword[kDosKeywordSize - 1] = '\0';
  return PrefixCompare(keyword, text, static_cast<int16_t>(std::strlen(keyword))) == 0;
}

}  // namespace

SectionKind HeaderKind(LineRef header) {
  if (!header || *header != '[') return kSectionNone;
  char keyword[kSharedTextSize];
  for (const SectionKeyword& entry : kSectionKeywords)
    if (HeaderNamesKeyword(header, LoadText(entry.keyword, keyword))) return entry.kind;
  return kSectionNone;
}

LineRef FindNextSection(LineRef position, SectionKind* kind, LineRef* header) {
  *kind = kSectionNone;
  LineRef line = position ? position : FirstScriptLine();
  if (!line) return nullptr;
  for (;;) {
    if (*line == kScriptEndMark) {
      *kind = kSectionNone;
      if (header) *header = nullptr;
      return nullptr;
    }
    if (*line == '[') {
      *kind = HeaderKind(line);
      if (*kind != kSectionNone) {
        if (header) *header = line;
        LineRef first = SkipToNextLine(line);
        if (*first == '[' || *first == kScriptEndMark) return nullptr;
        return first;
      }
    }
    line = SkipToNextLine(line);
  }
}

DosCommand FindDosCommand(const char* text) {
  if (MatchesCommand(IDS_COPY, text)) return DosCommand::Copy;
  if (MatchesCommand(IDS_DEL, text)) return DosCommand::Del;
  if (MatchesCommand(IDS_MD, text)) return DosCommand::Md;
  if (PrefixCompare(kPifKeyword, text, static_cast<int16_t>(std::strlen(kPifKeyword))) == 0)
    return DosCommand::Pif;
  if (MatchesCommand(IDS_CD, text)) return DosCommand::Cd;
  if (MatchesCommand(IDS_UNARC, text)) return DosCommand::Unarc;
  return DosCommand::Program;
}

const char* DosCommandKeyword(DosCommand command, char* buffer) {
  UINT id = 0;
  switch (command) {
    case DosCommand::Copy:
      id = IDS_COPY;
      break;
    case DosCommand::Del:
      id = IDS_DEL;
      break;
    case DosCommand::Md:
      id = IDS_MD;
      break;
    case DosCommand::Cd:
      id = IDS_CD;
      break;
    case DosCommand::Unarc:
      id = IDS_UNARC;
      break;
    case DosCommand::Pif:
      std::strcpy(buffer, kPifKeyword);
      return buffer;
    case DosCommand::Program:
      buffer[0] = '\0';
      return buffer;
  }
  LoadText(id, buffer);
  buffer[kDosKeywordSize - 1] = '\0';
  return buffer;
}

bool IsAboutBoxLine(LineRef line) {
  return line &&
         PrefixCompare(kAboutBoxKeyword, line, static_cast<int16_t>(strlen(kAboutBoxKeyword) - 1)) == 0;
}

int16_t GroupItemIconIndex(LineRef item) {
  char text[kIconIndexTextSize + 2];
  if (!GetField(item, 4, text, sizeof text)) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint16_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = static_cast<uint16_t>(value * 10 + (*p - '0'));
  if (negative) value = static_cast<uint16_t>(0u - value);
  return static_cast<int16_t>(value);
}
