// What the files of the checker share: the limits it holds a script to,
// the facts it gathers about each section, and the checker itself, whose
// state (the findings, the script's image and line map, the headers and
// what the sections say) lives in one struct. Each pass is defined in the
// file of its concern: check_load.cpp (the script and its headers),
// check_dos.cpp ([dos] and [merge]), check_disk.cpp (the files and
// archives taken from the disk), check_dialogs.cpp (the text and dialog
// sections), check_groups.cpp ([progman.groups]), check_flow.cpp (labels,
// headers, the paths of the loop and the variables on them), check.cpp (the
// run of the passes and what they share). check.h is the interface.
#pragma once

#include <cstddef>
#include <istream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "check/check.h"
#include "platform/win16.h"
#include "run/dos_paths.h"
#include "run/limits.h"
#include "run/texts.h"
#include "script/script.h"
#include "script/sections.h"

namespace checker {

constexpr size_t kFieldSize = 1024;

// What the handlers hold, in characters: from the handlers' own sizes.
constexpr size_t kTextLimit = kMaxTextLength;             // [message], [inform], [exit] lines and texts
constexpr size_t kShownTextLimit = kDataValueSize - 1;    // [get data] and [Ask] texts, a default value
constexpr size_t kVariableNameLimit = kDataNameSize - 1;  // a [get data] entry's name
constexpr size_t kOptionNameLimit = kOptionTextSize - 1;  // an [options] line's name
constexpr size_t kLanguageCodeLimit = kLanguageCodeSize - 1;
constexpr size_t kDosLineLimit = kDosFirstTextSize - 1;  // a line without a leading quote
constexpr size_t kIniPathLimit = kMergePathSize - 1;
constexpr size_t kIniSectionLimit = kMergeSectionSize - 1;
constexpr size_t kIniKeyLimit = kMergeKeySize - 1;
constexpr size_t kIniValueLimit = kMergeValueSize - 1;
constexpr size_t kOptionFigureLimit = kSizeFieldSize - 1;
constexpr size_t kChoiceLabelLimit = kChoiceLabelSize - 1;
constexpr size_t kCaptionLimit = kLayoutCaptionSize - 1;
constexpr size_t kProductNameLimit = kProductNameSize - 1;
// The group commands' text without the name, and the additem command's
// without its three texts and with an index of six characters.
constexpr size_t kGroupNameLimit = kGroupCommandSize - sizeof "[deletegroup()]";
constexpr size_t kItemIndexChars = 6;
constexpr size_t kItemTextsLimit = kItemCommandSize - sizeof "[additem(,\"\",,)]" - kItemIndexChars;
constexpr int kMessageRows = kMaxMessageLines;
constexpr int kInformRows = kMaxInformIndex;
constexpr int kAskRows = kAskTextControls;
constexpr int kGetDataRows = kGetDataTextControls;
constexpr int kOptionRows = kOptionCount;
constexpr int kLanguageButtons = 7;  // the language dialog's radio buttons
constexpr int kLanguageRows = kLanguageCount;
constexpr int kMaxReferences = 64;

std::string Lower(std::string s);
bool SameText(const std::string& a, const std::string& b);
std::string Quote(const std::string& s);
// The installer's text of a keyword.
std::string Keyword(UINT id);
std::string Upper(std::string s);
// The message the section error shows for a missing field.
std::string TooFewText(UINT section);
std::string SectionErrorText(UINT section);
bool IsLetter(char c);

// A reference in a text: the '&' and the name after it.
struct Reference {
  size_t at;
  std::string name;
};

std::vector<Reference> References(const std::string& text);
bool NameMatches(const std::string& reference, const std::string& variable);

struct Header {
  LineRef line = nullptr;
  SectionKind kind = kSectionNone;
  std::string name;  // between '[' and the first ']'
  bool has_label = false;
  std::string label;
  LineRef first = nullptr;  // first line of the section, none when it has none
  bool group_section = false;
  bool jumped_to = false;
  bool dotted = false;  // a dialog's text reads one of its keys
};

// A jump a section can make: the line that names the label, and the label.
struct Jump {
  LineRef line;
  std::string label;
};

// A text a handler expands: the line it stands on and the text.
struct Expansion {
  LineRef line;
  std::string text;
};

struct SectionFacts {
  bool falls_through = false;  // the loop may go on after the section
  bool ends_run = false;
  std::vector<Jump> jumps;
  std::vector<Expansion> expansions;
  std::string defines;  // the variable a [get data] enters
};
class Checker {
 public:
  explicit Checker(const CheckSetup& setup) : setup_(setup) {}

  CheckReport Run();

 private:
  // --- Findings ---
  void Add(LineRef line, Severity severity, const std::string& code, const std::string& message) {
    Add(FileLine(line), severity, code, message);
  }
  void Add(int line, Severity severity, const std::string& code, const std::string& message) {
    std::string key = std::to_string(line) + "\x1f" + code + "\x1f" + message;
    if (!seen_.insert(key).second) return;
    report_.findings.push_back({line, severity, code, message});
  }
  void Error(LineRef line, const std::string& code, const std::string& message) {
    Add(line, Severity::Error, code, message);
  }
  void Warning(LineRef line, const std::string& code, const std::string& message) {
    Add(line, Severity::Warning, code, message);
  }

  int FileLine(LineRef line) const {
    if (!line) return 0;
    auto it = origin_.find(static_cast<DWORD>(line - image_));
    return it == origin_.end() ? 0 : static_cast<int>(it->second);
  }
  std::string RawLine(LineRef line) const {
    int n = FileLine(line);
    return n >= 1 && static_cast<size_t>(n) <= raw_.size() ? raw_[n - 1] : std::string();
  }
  std::string At(LineRef line) const { return "line " + std::to_string(FileLine(line)); }

  // --- Reading the image ---
  static std::optional<std::string> Field(LineRef line, int n) {
    char out[kFieldSize];
    if (!GetField(line, static_cast<int16_t>(n), out, sizeof out)) return std::nullopt;
    return std::string(out);
  }
  static std::string QuotedText(LineRef line) {
    std::string text(line);
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    StripQuotes(buffer.data());
    return buffer.data();
  }
  int HeaderIndex(LineRef header) const {
    auto it = header_index_.find(header);
    return it == header_index_.end() ? -1 : it->second;
  }
  // The recognised section the loop's next scan from `position` finds: its
  // header's index, or -1 at the end of the script.
  int NodeAt(LineRef position) const {
    SectionKind kind;
    LineRef header = nullptr;
    FindNextSection(position, &kind, &header);
    return header ? HeaderIndex(header) : -1;
  }

  // --- Assumed values ---
  std::string Assume(const std::string& text) const;
  std::string Prepared(const std::string& text) const {
    std::string assumed = Assume(text);
    std::vector<char> buffer(assumed.begin(), assumed.end());
    buffer.push_back('\0');
    TruncateTo83(buffer.data());
    return buffer.data();
  }
  bool OnDisk(const std::string& dos_path) const {
    return dos_path.size() >= 2 && dos_path[1] == ':' &&
           std::toupper(static_cast<unsigned char>(dos_path[0])) == setup_.disk_drive;
  }

  // --- Passes ---
  bool Load();
  bool LoadFromBackend();
  // Loads the script file at host `path`; `disk` is the disk's host
  // directory when the disk is one (a script there is read on its drive).
  bool LoadHostScript(const std::string& path, const std::string& disk);
  // Loads the script at `dos_path` as the installer does, noting where
  // each of its lines came from; false (and the report's error) when it
  // cannot be loaded.
  bool OpenImage(const std::string& dos_path);
  // The file's own lines, each without its CR, for the checks of what the
  // loader drops.
  void KeepRawLines(std::istream& in);
  void ReadHeaders();
  void CheckLexical();
  void CheckSection(int index);
  void CheckDos(const Header& h, SectionFacts& f);
  void CheckMerge(const Header& h, SectionFacts& f);
  void CheckMessage(const Header& h, SectionFacts& f);
  void CheckInform(const Header& h, SectionFacts& f);
  void CheckVerify(const Header& h, SectionFacts& f);
  void CheckGoto(const Header& h, SectionFacts& f);
  void CheckExit(const Header& h, SectionFacts& f);
  void CheckGetData(const Header& h, SectionFacts& f);
  void CheckAsk(const Header& h, SectionFacts& f);
  void CheckOptions(const Header& h, SectionFacts& f);
  void CheckLanguages(const Header& h, SectionFacts& f);
  void CheckGroups(const Header& h, SectionFacts& f);
  void CheckCaption();
  void CheckLabels();
  void MarkDottedSections();
  void CheckHeaders();
  void CheckFlow();
  void CheckReferences(const Expansion& e, const std::vector<std::string>& defined);

  // Helpers of the section checks.
  void NeedField(LineRef line, int n, const std::string& what, UINT section,
                 const std::string& consequence = "");
  void LengthLimit(LineRef line, const std::string& what, const std::string& text, size_t limit,
                   const std::string& consequence);
  void JumpLine(LineRef line, const char* role, UINT section, SectionFacts& f);
  void LowerCaseJumpLine(LineRef line, const char* meaning);
  // The Y line of a dialog and the line after it, both jumps: `button` is
  // the one that takes the second, `role` what the second line is called.
  void YAndNextLine(LineRef y_line, const char* button, const char* role, UINT section, SectionFacts& f);
  void LostBlanks(LineRef line, const std::string& what);
  void CheckDiskFile(LineRef line, const std::string& command, const std::string& path);
  // `member` is the member a file destination names, none for a directory;
  // `by_path` whether unarc unpacks it with its box on failure (every
  // destination but one ending in '\\').
  void CheckArchive(LineRef line, const std::string& archive, const std::string* member, bool by_path);

  const CheckSetup& setup_;
  CheckReport report_;
  std::set<std::string> seen_;
  const char* image_ = nullptr;
  std::vector<ImageLineOrigin> origins_;
  std::unordered_map<DWORD, DWORD> origin_;
  std::vector<std::string> raw_;
  std::vector<Header> headers_;
  std::map<LineRef, int> header_index_;
  std::vector<SectionFacts> facts_;
  // The variables [get data] sections enter, in script order, with the
  // default value each is assumed to keep.
  std::vector<std::pair<std::string, std::string>> variables_;
  std::vector<std::string> option_names_;
  // Files the script puts on the search path (the Windows directory and its
  // SYSTEM directory): their bare names in capitals.
  std::set<std::string> search_path_files_;
  std::map<std::string, std::string> archives_tested_;  // DOS path -> "" or the damage
};

}  // namespace checker
