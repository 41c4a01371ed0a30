// The [dos] and [merge] sections: their commands, fields and limits.
#include <cstring>

#include "check/checker.h"
#include "platform/dos/dos.h"
#include "run/text_ids.h"

namespace checker {

// Each line is judged by itself: a bad one is reported and the loop goes on to the next. What
// later checks need is left in f, the expansions for CheckReferences and falls_through for
// CheckFlow.
void Checker::CheckDos(const Header& h, SectionFacts& f) {
  f.falls_through = true;
  for (LineRef line = h.first; line; line = NextLine(line)) {
    std::string text;
    if (*line == '"') {
      // The length is that of the raw line, so the quotes count too. A line of exactly the limit
      // passes; a longer one is skipped without recording its expansions.
      if (std::strlen(line) > kDosQuotedLineLimit) {
        Error(line, "too-long",
              "a quoted [dos] line holds at most " + std::to_string(kDosQuotedLineLimit) +
                  " characters; this one has " + std::to_string(std::strlen(line)) + ": the run ends with " +
                  SectionErrorText(IDS_DOS));
        continue;
      }
      text = QuotedText(line);
    } else {
      text = line;
      // This is only a warning, and the checks below go on with the uncut text.
      if (text.size() > kDosLineLimit)
        Warning(line, "too-long",
                "a [dos] line without quotes is read into " + std::to_string(kDosLineLimit) +
                    " characters; this one has " + std::to_string(text.size()) + " and is cut");
    }
    DosCommand command = FindDosCommand(text.c_str());
    char keyword_buffer[kSharedTextSize];
    std::string keyword = DosCommandKeyword(command, keyword_buffer);
    if (command == DosCommand::Program) {
      // The expansion keeps the raw text, because CheckReferences has to see its '&' references;
      // the length is measured on what Assume makes of it.
      f.expansions.push_back({line, text});
      std::string assumed = Assume(text);
      LengthLimit(line, "the program line", assumed, kDosProgramLimit,
                  "the run ends with " + SectionErrorText(IDS_DOS));
      LostBlanks(line, "the program line");
      continue;
    }
    std::string first = Field(line, 1).value_or("");
    // FindDosCommand can choose a command although the first field is not exactly its keyword.
    // Such a line is warned about and then still checked as that command.
    if (!SameText(first, keyword))
      Warning(line, "keyword-capture",
              "the line " + Quote(text) + " begins with " + Quote(keyword) + ": it is carried out as the " +
                  keyword + " command, not started as a program");
    // Fetches field n, records it for the reference check and returns the path to test. An empty
    // result means that the field is missing and NeedField has been called, so the callers just
    // stop. With shorten set, the result is the Prepared form, and a difference from the assumed
    // text is warned about.
    auto path_field = [&](int n, const char* what, bool shorten) -> std::optional<std::string> {
      std::optional<std::string> field = Field(line, n);
      if (!field) {
        NeedField(line, n, what, IDS_DOS);
        return std::nullopt;
      }
      f.expansions.push_back({line, *field});
      std::string assumed = Assume(*field);
      if (!shorten) return assumed;
      std::string prepared = Prepared(*field);
      if (prepared != assumed)
        Warning(line, "shortened-path", "the path " + assumed + " is shortened to " + prepared);
      return prepared;
    };
    switch (command) {
      case DosCommand::Copy: {
        std::optional<std::string> source = path_field(2, "the source", true);
        if (!source) break;
        std::optional<std::string> destination = path_field(3, "the destination", true);
        if (!destination) break;
        if (!source->empty() && source->back() == '*') {
          // Only a source ending in \*.* counts as a directory copy. "C:\APP\*.*" has 10
          // characters and leaves "C:\APP" once the last four are cut. The size test comes first
          // because a shorter text such as "*.*" would make the subtraction wrap around.
          if (source->size() < 4 || source->substr(source->size() - 4) != "\\*.*") {
            Warning(line, "unsupported-form",
                    "a source ending in '*' must be a directory followed by \\*.*; " + *source + " is not");
            break;
          }
          std::string dir = source->substr(0, source->size() - 4);
          uint8_t attributes = 0;
          // A plain file of that name is reported as well, since the directory bit must be set.
          // The attributes are looked at only after the call succeeded.
          if (OnDisk(dir) &&
              (DosGetAttributes(dir.c_str(), &attributes) != DOS_OK || !(attributes & DOS_ATTR_DIRECTORY)))
            Error(line, "missing-file", "the disk has no directory " + dir + ": nothing is copied");
        } else {
          CheckDiskFile(line, "copy", *source);
        }
        break;
      }
      case DosCommand::Del:
        // The call is made for its side effects, the missing-field report, the recorded expansion
        // and the shortening warning; whether the file exists is not tested.
        path_field(2, "the file", true);
        break;
      case DosCommand::Md:
      case DosCommand::Cd: {
        std::optional<std::string> dir = path_field(2, "the directory", true);
        if (dir)
          LengthLimit(line, "the directory " + *dir, *dir, kDosDirectoryLimit,
                      "the run ends with " + SectionErrorText(IDS_DOS));
        break;
      }
      case DosCommand::Pif: {
        // This is the one command that keeps its path as assumed, without the shortening.
        std::optional<std::string> dir = path_field(2, "the archiver's directory", false);
        if (dir && dir->size() > kPifDirectoryLimit)
          Warning(line, "too-long",
                  "the directory " + *dir + " has more than " + std::to_string(kPifDirectoryLimit) +
                      " characters: its LHARC.EXE does not fit the PIF's program field");
        break;
      }
      case DosCommand::Unarc: {
        std::optional<std::string> destination = path_field(2, "the destination", true);
        if (!destination) break;
        std::optional<std::string> archive = path_field(3, "the archive", true);
        if (!archive) break;
        // A destination that is empty or ends in '\\' or ':' names a
        // directory (the current one of its drive, for "C:"): every member
        // is unpacked. Only one ending in '\\' is unpacked member by member.
        bool by_path = destination->empty() || destination->back() != '\\';
        // "C:\APP\" gives by_path false and directory true; "C:" and an empty text give true for
        // both; "C:\APP\READ.ME" gives by_path true and directory false, and only then is a single
        // member looked for. The empty test must stay ahead of back(), which needs at least one
        // character.
        bool directory = !by_path || destination->empty() || destination->back() == ':';
        CheckArchive(line, *archive, directory ? nullptr : &*destination, by_path);
        break;
      }
      case DosCommand::Program:
        break;
    }
  }
}

void Checker::CheckMerge(const Header& h, SectionFacts& f) {
  f.falls_through = true;
  // The first line is the INI path and is used without a null test, so the section must have at
  // least one line.
  LineRef first = h.first;
  f.expansions.push_back({first, first});
  std::string path = Assume(first);
  LengthLimit(first, "the INI path " + path, path, kIniPathLimit, "it does not fit the installer's buffer");
  if (path.find('.') == std::string::npos)
    Warning(first, "no-extension", "the INI path " + path + " has no '.': no backup can be named for it");
  std::string erase = Keyword(IDS_ERASE);
  std::string add = Keyword(IDS_ADD);
  for (LineRef line = NextLine(first); line; line = NextLine(line)) {
    // Only as many characters as the keyword has are compared. Erase is tried first and add only
    // if that fails, so a line never counts as both.
    bool is_erase = PrefixCompare(erase.c_str(), line, static_cast<int16_t>(erase.size())) == 0;
    bool is_add = !is_erase && PrefixCompare(add.c_str(), line, static_cast<int16_t>(add.size())) == 0;
    if (!is_erase && !is_add) {
      Warning(line, "ignored-line",
              "the line is neither " + add + " nor " + erase + ": [merge] passes over it");
      continue;
    }
    // Both arrays are indexed by field number. Slots 0 and 1 are padding, because field 1 holds
    // the command and the loops start at 2.
    const char* names[] = {"", "", "the INI section", "the key", "the value"};
    const size_t limits[] = {0, 0, kIniSectionLimit, kIniKeyLimit, kIniValueLimit};
    // Add needs section, key and value, fields 2 to 4; erase needs only the section.
    int needed = is_add ? 4 : 2;
    bool complete = true;
    for (int n = 2; n <= needed; ++n)
      if (!Field(line, n)) {
        NeedField(line, n, names[n], IDS_MERGE);
        complete = false;
        // One report per line is enough: the first missing field ends the search, and the line is
        // not checked further.
        break;
      }
    if (!complete) continue;
    // This runs to 4 for erase lines too, so an optional key that is present is also recorded and
    // measured, while an absent one is skipped.
    for (int n = 2; n <= 4; ++n) {
      std::optional<std::string> field = Field(line, n);
      if (!field) continue;
      f.expansions.push_back({line, *field});
      std::string assumed = Assume(*field);
      if (assumed.size() > limits[n])
        Error(line, "too-long",
              std::string(names[n]) + " " + Quote(assumed) + " has " + std::to_string(assumed.size()) +
                  " characters, more than the " + std::to_string(limits[n]) + " it may have");
    }
  }
}

}  // namespace checker
