#include "check/check.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <unordered_map>

#include "lzh/archive_reader.h"
#include "lzh/lzh_codes.h"
#include "lzh/member_header.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_backend.h"
#include "platform/dos/dos_names.h"
#include "platform/kernel/kernel.h"
#include "platform/resources/resource.h"
#include "programs/progman/progman.h"
#include "resources/installer_resources.h"
#include "run/dos_paths.h"
#include "run/limits.h"
#include "run/run_state.h"
#include "run/text_ids.h"
#include "run/texts.h"
#include "script/script.h"
#include "script/sections.h"

namespace {

constexpr HINSTANCE kCheckInstance = 0x0100;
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

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool SameText(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

std::string Quote(const std::string& s) { return "'" + s + "'"; }

std::string Keyword(UINT id) {
  char buffer[kSharedTextSize];
  return LoadText(id, buffer);
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return s;
}

// The last line of a section.
LineRef LastLine(LineRef first) {
  LineRef last = first;
  for (LineRef line = first; line; line = NextLine(line)) last = line;
  return last;
}

// Steps a dialog section's reading on to the next line; true, with
// `y_line` set, when that line is its Y line.
bool StepToY(LineRef* line, LineRef* y_line) {
  *line = NextLine(*line);
  if (!*line || **line != 'Y') return false;
  *y_line = *line;
  return true;
}

// The message the section error shows for a missing field.
std::string TooFewText(UINT section) {
  return "\"There were either too few, or invalid parameters in section [" + Upper(Keyword(section)) + "]\"";
}

std::string SectionErrorText(UINT section) {
  return "\"There was an error in the " + Upper(Keyword(section)) + " section\"";
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A reference in a text: the '&' and the name after it.
struct Reference {
  size_t at;
  std::string name;
};

std::vector<Reference> References(const std::string& text) {
  std::vector<Reference> refs;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') continue;
    std::string name;
    size_t k = i + 1;
    if (k < text.size()) {
      name += text[k++];
      while (k < text.size() && IsLetter(text[k])) name += text[k++];
    }
    refs.push_back({i, name});
    i = k - 1;
  }
  return refs;
}

bool NameMatches(const std::string& reference, const std::string& variable) {
  return PrefixCompare(reference.c_str(), variable.c_str(), static_cast<int16_t>(reference.size())) == 0;
}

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

std::string Checker::Assume(const std::string& text) const {
  std::string out = text;
  for (int round = 0; round < kMaxReferences; ++round) {
    std::vector<Reference> refs = References(out);
    bool replaced = false;
    for (const Reference& r : refs) {
      std::optional<std::string> value;
      if (NameMatches(r.name, Keyword(IDS_WINDIR)))
        value = setup_.windows_dir;
      else if (NameMatches(r.name, Keyword(IDS_DISKDRIVE)))
        value = std::string(1, setup_.disk_drive) + ":";
      else
        for (const auto& [name, assumed] : variables_)
          if (NameMatches(r.name, name)) {
            value = assumed;
            break;
          }
      if (!value) continue;
      out = out.substr(0, r.at) + *value + out.substr(r.at + 1 + r.name.size());
      replaced = true;
      break;
    }
    if (!replaced) break;
  }
  return out;
}

bool Checker::OpenImage(const std::string& dos_path) {
  Script.line_origins = &origins_;
  char* image = OpenScript(dos_path.c_str());
  Script.line_origins = nullptr;
  if (!image) {
    report_.error = "cannot load " + setup_.script_path + " (too large, or unreadable)";
    return false;
  }
  image_ = image;
  for (const ImageLineOrigin& o : origins_) origin_[o.image_offset] = o.file_line;
  return true;
}

bool Checker::LoadFromBackend() {
  if (DosMapDriveBackend(setup_.disk_drive, setup_.disk_backend) != DOS_OK) {
    report_.error = "cannot use " + setup_.script_path + " as drive " + std::string(1, setup_.disk_drive);
    return false;
  }
  if (!setup_.script_file.empty()) return LoadHostScript(setup_.script_file, "");
  std::string dos_path = std::string(1, setup_.disk_drive) + ":\\INSTALL.INF";
  int handle = -1;
  if (DosOpen(dos_path.c_str(), 0, &handle) != DOS_OK) {
    report_.error = "the disk has no install.inf";
    return false;
  }
  std::string bytes;
  char buffer[4096];
  uint32_t done = 0;
  while (DosRead(handle, buffer, sizeof buffer, &done) == DOS_OK && done > 0) bytes.append(buffer, done);
  DosClose(handle);
  if (!OpenImage(dos_path)) return false;
  std::istringstream in(bytes);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    raw_.push_back(line);
  }
  return true;
}

bool Checker::Load() {
  namespace fs = std::filesystem;
  if (setup_.disk_backend) return LoadFromBackend();
  std::error_code ec;
  fs::path disk = fs::canonical(setup_.disk_dir, ec);
  if (ec || !fs::is_directory(disk, ec)) {
    report_.error = "the disk " + setup_.disk_dir + " is not a directory";
    return false;
  }
  if (DosMapDrive(setup_.disk_drive, disk.string()) != DOS_OK) {
    report_.error = "cannot use " + setup_.disk_dir + " as drive " + std::string(1, setup_.disk_drive);
    return false;
  }
  return LoadHostScript(setup_.script_path, disk.string());
}

bool Checker::LoadHostScript(const std::string& path, const std::string& disk) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path script = fs::canonical(path, ec);
  if (ec || !fs::is_regular_file(script, ec)) {
    report_.error = "cannot read " + path;
    return false;
  }
  std::string dos_path;
  if (!disk.empty() && script.parent_path() == fs::path(disk)) {
    std::optional<std::string> name = dosnames::HostToDos(script.filename().string());
    if (name) dos_path = std::string(1, setup_.disk_drive) + ":\\" + *name;
  }
  if (dos_path.empty() || !DosHostPath(dos_path.c_str())) {
    // A script under a name DOS cannot read (or outside the disk) is read
    // through a drive of its own.
    if (DosMapDrive('Z', script.parent_path().string()) != DOS_OK) {
      report_.error = "cannot read " + path;
      return false;
    }
    std::optional<std::string> name = dosnames::HostToDos(script.filename().string());
    if (!name) {
      report_.error = path + " has no name DOS can read";
      return false;
    }
    dos_path = "Z:\\" + *name;
  }
  if (!OpenImage(dos_path)) return false;

  std::ifstream in(script, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    raw_.push_back(line);
  }
  return true;
}

void Checker::ReadHeaders() {
  LineRef line = FirstScriptLine();
  for (; line && *line != kScriptEndMark; line = SkipToNextLine(line)) {
    if (*line != '[') continue;
    Header h;
    h.line = line;
    h.kind = HeaderKind(line);
    const char* close = std::strchr(line, ']');
    h.name = close ? std::string(line + 1, close) : std::string(line + 1);
    if (close && close[1] == ':') {
      h.has_label = true;
      h.label = close + 2;
    }
    LineRef after = SkipToNextLine(line);
    h.first = (*after == '[' || *after == kScriptEndMark) ? nullptr : after;
    header_index_[line] = static_cast<int>(headers_.size());
    headers_.push_back(h);
  }
  // The scans of the loop and of the label search end at the first 0x1A
  // where a line would begin; the headers after it are never read.
  if (line) {
    DWORD stop = static_cast<DWORD>(line - image_);
    int mark_line = 0;
    for (const ImageLineOrigin& o : origins_) {
      if (o.image_offset <= stop) mark_line = static_cast<int>(o.file_line);
      if (o.image_offset <= stop || image_[o.image_offset] != '[') continue;
      const char* header = image_ + o.image_offset;
      const char* close = std::strchr(header, ']');
      std::string name = close ? std::string(header + 1, close) : std::string(header + 1);
      Add(static_cast<int>(o.file_line), Severity::Warning, "unreachable-section",
          "the script ends at the byte 0x1A on line " + std::to_string(mark_line) +
              ": no path of the run reaches [" + name + "]");
    }
  }
  report_.headers = static_cast<int>(headers_.size());
  facts_.resize(headers_.size());
  // What later checks look up across sections.
  for (const Header& h : headers_) {
    if (h.kind == kSectionGetData && h.first) {
      for (LineRef line = h.first; line; line = NextLine(line)) {
        if (*line == '"') continue;
        std::optional<std::string> name = Field(line, 1);
        if (!name || name->empty()) break;
        std::string value = Field(line, 2).value_or("");
        bool known = false;
        for (auto& v : variables_) known = known || NameMatches(*name, v.first);
        if (!known) variables_.push_back({*name, ""});
        for (auto& v : variables_)
          if (NameMatches(*name, v.first) && v.second.empty()) {
            std::string assumed = Assume(value);
            std::vector<char> buffer(assumed.begin(), assumed.end());
            buffer.push_back('\0');
            TruncateTo83(buffer.data());
            v.second = buffer.data();
          }
        break;
      }
    }
    if (h.kind == kSectionOptions && h.first) {
      for (LineRef line = NextLine(h.first); line && *line != 'Y'; line = NextLine(line))
        if (std::optional<std::string> name = Field(line, 1)) option_names_.push_back(*name);
    }
  }
  for (const Header& h : headers_) {
    if (h.kind != kSectionDos || !h.first) continue;
    for (LineRef line = h.first; line; line = NextLine(line)) {
      std::string text = *line == '"' ? QuotedText(line) : std::string(line);
      DosCommand command = FindDosCommand(text.c_str());
      std::optional<std::string> destination;
      if (command == DosCommand::Copy) destination = Field(line, 3);
      if (command == DosCommand::Unarc) destination = Field(line, 2);
      if (!destination) continue;
      std::string path = Upper(Prepared(*destination));
      std::string windir = Upper(setup_.windows_dir);
      std::string name = FileNamePart(path.c_str());
      std::string dir = path.substr(0, path.size() - name.size());
      while (!dir.empty() && dir.back() == '\\') dir.pop_back();
      if (!name.empty() && (dir == windir || dir == windir + "\\SYSTEM")) search_path_files_.insert(name);
    }
  }
}

// Lexical findings on the file's own lines: what the loader drops.
void Checker::CheckLexical() {
  std::set<int> image_lines;
  for (const ImageLineOrigin& o : origins_) image_lines.insert(static_cast<int>(o.file_line));
  for (size_t i = 0; i < raw_.size(); ++i) {
    const std::string& raw = raw_[i];
    bool quotes = false;
    for (size_t k = 0; k < raw.size(); ++k) {
      char c = raw[k];
      if (c == '"') quotes = !quotes;
      if (c != ';') continue;
      if (quotes && image_lines.count(static_cast<int>(i + 1))) {
        std::string kept;
        for (char d : raw.substr(0, k))
          if (d != ' ' && d != '\t') kept += d;
        size_t open = raw.substr(0, k).find('"');
        std::string shown = open == std::string::npos ? kept : raw.substr(open, k - open);
        Add(static_cast<int>(i + 1), Severity::Warning, "semicolon-in-quotes",
            "the ';' starts a comment even inside quotes: the text is cut to " + shown);
      }
      break;
    }
  }
}

void Checker::NeedField(LineRef line, int n, const std::string& what, UINT section,
                        const std::string& consequence) {
  if (Field(line, n)) return;
  // Fields are counted after a first separator '=', whatever stands before it.
  const char* separator = std::strpbrk(line, ",=");
  bool outside = separator && std::count(static_cast<const char*>(line), separator, '"') % 2 == 0;
  std::string counted =
      outside && *separator == '='
          ? " (the line " + Quote(line) + " has '=' first, and its fields are counted after it)"
          : "";
  Error(line, "missing-field",
        "field " + std::to_string(n) + " (" + what + ") is missing" + counted + ": " +
            (consequence.empty() ? "the run ends with " + TooFewText(section) : consequence));
}

void Checker::LengthLimit(LineRef line, const std::string& what, const std::string& text, size_t limit,
                          const std::string& consequence) {
  if (text.size() <= limit) return;
  Error(line, "too-long",
        what + " has " + std::to_string(text.size()) + " characters, more than the " + std::to_string(limit) +
            " it may have: " + consequence);
}

void Checker::YAndNextLine(LineRef y_line, const char* button, const char* role, UINT section,
                           SectionFacts& f) {
  JumpLine(y_line, "Y", section, f);
  LineRef n_line = NextLine(y_line);
  if (!n_line) {
    Error(y_line, "missing-field",
          std::string("no line follows the Y line: ") + button + " ends the run with " + TooFewText(section));
    return;
  }
  JumpLine(n_line, role, section, f);
}

void Checker::JumpLine(LineRef line, const char* role, UINT section, SectionFacts& f) {
  std::optional<std::string> label = Field(line, 2);
  if (!label) {
    Error(line, "missing-field",
          std::string("the ") + role + " line has no field 2 (the label): the run ends with " +
              TooFewText(section));
    return;
  }
  f.jumps.push_back({line, *label});
  LostBlanks(line, "the line");
}

void Checker::LowerCaseJumpLine(LineRef line, const char* meaning) {
  if ((line[0] == 'y' || line[0] == 'n') && (line[1] == ',' || line[1] == '=' || line[1] == '\0'))
    Warning(line, "lower-case-yn",
            std::string("only a capital ") + static_cast<char>(line[0] - 0x20) + " line " + meaning +
                "; this line begins with " + Quote(std::string(1, line[0])));
}

// Blanks outside quotes that the loader drops from a line whose words
// were meant to stay apart.
void Checker::LostBlanks(LineRef line, const std::string& what) {
  std::string raw = RawLine(line);
  bool quotes = false;
  bool brackets = false;
  std::string body = raw.substr(0, raw.find(';'));
  size_t start = body.find_first_not_of(" \t");
  size_t last = body.find_last_not_of(" \t");
  if (start == std::string::npos || last == std::string::npos) return;
  for (size_t k = start; k < last; ++k) {
    char c = body[k];
    if (c == '"') quotes = !quotes;
    if (c == '[') brackets = !brackets;
    if ((c == ' ' || c == '\t') && !quotes && !brackets) {
      // Blanks around a separator part nothing.
      size_t before = body.find_last_not_of(" \t", k);
      size_t after = body.find_first_not_of(" \t", k);
      char b = before == std::string::npos ? ',' : body[before];
      char a = after == std::string::npos ? ',' : body[after];
      if (b == ',' || b == '=' || a == ',' || a == '=') continue;
      Warning(line, "lost-blanks",
              "blanks outside double quotes are dropped: " + what + " reads " + Quote(line) +
                  " (write it between double quotes)");
      return;
    }
  }
}

void Checker::CheckDiskFile(LineRef line, const std::string& command, const std::string& path) {
  if (!OnDisk(path)) return;
  DosFindData data;
  std::vector<char> variant(path.size() + 1);
  if (SysAlternateName(variant.data(), static_cast<int>(variant.size()), path.c_str()) &&
      DosFindFirst(variant.data(), kCopySearchMask, &data) == DOS_OK)
    return;
  if (DosFindFirst(path.c_str(), kCopySearchMask, &data) == DOS_OK) return;
  Error(line, "missing-file",
        "the disk has no file " + path + ": " + command + " will pass over it in silence");
}

struct ArchiveWalk {
  std::string damage;
  std::vector<std::vector<uint8_t>> headers;
};

bool VisitMember(void* ctx, const LzhMemberInfo& member) {
  auto* walk = static_cast<ArchiveWalk*>(ctx);
  walk->headers.emplace_back(member.header, member.header + member.header_size + 2);
  int16_t r = TestVisitedMember();
  if (r < 0 && walk->damage.empty())
    walk->damage = "member " + std::to_string(member.number) + " (" + member.name + "): " + LzhResultText(r);
  return true;
}

void NoArchiveBox(int16_t) {}

void Checker::CheckArchive(LineRef line, const std::string& archive, const std::string* member,
                           bool by_path) {
  if (!OnDisk(archive)) return;
  uint8_t attributes = 0;
  if (DosGetAttributes(archive.c_str(), &attributes) != DOS_OK) {
    if (by_path)
      Error(line, "missing-file",
            "the disk has no archive " + archive + ": unarc shows \"Error Unarchiving Files(s)\"");
    else
      Error(line, "missing-file",
            "the disk has no archive " + archive + ": unarc unpacks nothing, in silence");
    return;
  }
  ArchiveWalk walk;
  SetArchiveErrorHook(NoArchiveBox);
  int32_t r = WalkArchiveMembers(archive.c_str(), VisitMember, &walk);
  SetArchiveErrorHook(nullptr);
  if (r < 0 && walk.damage.empty())
    walk.damage =
        "after member " + std::to_string(walk.headers.size()) + ": " + LzhResultText(static_cast<int>(r));
  if (!walk.damage.empty()) {
    Error(line, "damaged-archive", "the archive " + archive + " is damaged: " + walk.damage);
    return;
  }
  if (!member) return;
  std::string name = FileNamePart(member->c_str());
  for (const std::vector<uint8_t>& header : walk.headers)
    if (StoredNameMatches(header.data(), name.c_str(), static_cast<int>(name.size()))) return;
  Error(line, "missing-member",
        "the archive " + archive + " has no member " + name + ": unarc writes nothing, in silence");
}

void Checker::CheckDos(const Header& h, SectionFacts& f) {
  f.falls_through = true;
  for (LineRef line = h.first; line; line = NextLine(line)) {
    std::string text;
    if (*line == '"') {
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
      if (text.size() > kDosLineLimit)
        Warning(line, "too-long",
                "a [dos] line without quotes is read into " + std::to_string(kDosLineLimit) +
                    " characters; this one has " + std::to_string(text.size()) + " and is cut");
    }
    DosCommand command = FindDosCommand(text.c_str());
    char keyword_buffer[kSharedTextSize];
    std::string keyword = DosCommandKeyword(command, keyword_buffer);
    if (command == DosCommand::Program) {
      f.expansions.push_back({line, text});
      std::string assumed = Assume(text);
      LengthLimit(line, "the program line", assumed, kDosProgramLimit,
                  "the run ends with " + SectionErrorText(IDS_DOS));
      LostBlanks(line, "the program line");
      continue;
    }
    std::string first = Field(line, 1).value_or("");
    if (!SameText(first, keyword))
      Warning(line, "keyword-capture",
              "the line " + Quote(text) + " begins with " + Quote(keyword) + ": it is carried out as the " +
                  keyword + " command, not started as a program");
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
          if (source->size() < 4 || source->substr(source->size() - 4) != "\\*.*") {
            Warning(line, "unsupported-form",
                    "a source ending in '*' must be a directory followed by \\*.*; " + *source + " is not");
            break;
          }
          std::string dir = source->substr(0, source->size() - 4);
          uint8_t attributes = 0;
          if (OnDisk(dir) &&
              (DosGetAttributes(dir.c_str(), &attributes) != DOS_OK || !(attributes & DOS_ATTR_DIRECTORY)))
            Error(line, "missing-file", "the disk has no directory " + dir + ": nothing is copied");
        } else {
          CheckDiskFile(line, "copy", *source);
        }
        break;
      }
      case DosCommand::Del:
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
  LineRef first = h.first;
  f.expansions.push_back({first, first});
  std::string path = Assume(first);
  LengthLimit(first, "the INI path " + path, path, kIniPathLimit, "it does not fit the installer's buffer");
  if (path.find('.') == std::string::npos)
    Warning(first, "no-extension", "the INI path " + path + " has no '.': no backup can be named for it");
  std::string erase = Keyword(IDS_ERASE);
  std::string add = Keyword(IDS_ADD);
  for (LineRef line = NextLine(first); line; line = NextLine(line)) {
    bool is_erase = PrefixCompare(erase.c_str(), line, static_cast<int16_t>(erase.size())) == 0;
    bool is_add = !is_erase && PrefixCompare(add.c_str(), line, static_cast<int16_t>(add.size())) == 0;
    if (!is_erase && !is_add) {
      Warning(line, "ignored-line",
              "the line is neither " + add + " nor " + erase + ": [merge] passes over it");
      continue;
    }
    const char* names[] = {"", "", "the INI section", "the key", "the value"};
    const size_t limits[] = {0, 0, kIniSectionLimit, kIniKeyLimit, kIniValueLimit};
    int needed = is_add ? 4 : 2;
    bool complete = true;
    for (int n = 2; n <= needed; ++n)
      if (!Field(line, n)) {
        NeedField(line, n, names[n], IDS_MERGE);
        complete = false;
        break;
      }
    if (!complete) continue;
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

void Checker::CheckMessage(const Header& h, SectionFacts& f) {
  f.falls_through = true;
  int row = -1;
  for (LineRef line = h.first; line; line = NextLine(line), ++row) {
    std::string text = QuotedText(line);
    if (*line != '"')
      Warning(line, "unquoted-text",
              "the text is not in double quotes: it loses its first character and reads " + Quote(text));
    LengthLimit(line, "the line", line, kTextLimit, "the run ends with " + SectionErrorText(IDS_MESSAGE));
    f.expansions.push_back({line, text});
    LengthLimit(line, "the expanded text", Assume(text), kTextLimit,
                "the run ends with " + SectionErrorText(IDS_MESSAGE));
    if (row == kMessageRows)
      Warning(line, "too-many-rows",
              "the message window shows " + std::to_string(kMessageRows) +
                  " text lines: this line and the ones after it are not shown");
  }
}

void Checker::CheckInform(const Header& h, SectionFacts& f) {
  f.falls_through = true;
  if (IsAboutBoxLine(h.first)) {
    std::optional<std::string> product = Field(h.first, 2);
    if (!product)
      Warning(h.first, "missing-field",
              "field 2 (the product name) is missing: the About box shows no welcome line and does not close "
              "by itself");
    else if (product->size() > kProductNameLimit)
      Warning(
          h.first, "too-long",
          "the product name has more than " + std::to_string(kProductNameLimit) + " characters and is cut");
    return;
  }
  int rows = 0;
  for (LineRef line = h.first; line; line = NextLine(line)) {
    if (*line == 'N' || *line == 'n') {
      for (LineRef rest = NextLine(line); rest; rest = NextLine(rest))
        if (*rest == '"')
          Warning(rest, "ignored-line",
                  "the information box stops at the line that begins with " + Quote(std::string(1, *line)) +
                      " on " + At(line) + ": this text is never shown");
      break;
    }
    if (*line != '"') {
      Warning(line, "ignored-line", "the line is no quoted text: the information box passes over it");
      continue;
    }
    ++rows;
    std::string text = Field(line, 1).value_or("");
    LengthLimit(line, "the text", text, kTextLimit, "the run ends with " + SectionErrorText(IDS_INFORM));
    f.expansions.push_back({line, text});
    LengthLimit(line, "the expanded text", Assume(text), kTextLimit,
                "the run ends with " + SectionErrorText(IDS_INFORM));
    if (rows == kInformRows + 1)
      Warning(line, "too-many-rows",
              "the information box shows " + std::to_string(kInformRows) +
                  " text lines: this line and the ones after it are not shown");
  }
}

void Checker::CheckVerify(const Header& h, SectionFacts& f) {
  f.falls_through = true;
  LineRef first = h.first;
  char test = static_cast<char>(std::tolower(static_cast<unsigned char>(*first)));
  if (test != 'f' && test != 'v' && test != 'o' && test != 'd')
    Warning(first, "unknown-test",
            Quote(std::string(1, *first)) + " is no test letter (f, v, o, d): the result is always false");
  std::optional<std::string> argument = Field(first, 2);
  if (!argument) {
    NeedField(first, 2, "the test's argument", IDS_VERIFY);
    return;
  }
  if (test == 'f') {
    f.expansions.push_back({first, *argument});
    LengthLimit(first, "the path " + Assume(*argument), Assume(*argument), kVerifyPathLimit,
                "the run ends with " + TooFewText(IDS_VERIFY));
  } else if (test == 'd') {
    std::optional<std::string> path = Field(first, 3);
    if (!path) {
      NeedField(first, 3, "the path of the drive", IDS_VERIFY);
      return;
    }
    f.expansions.push_back({first, *path});
    LengthLimit(first, "the path " + Assume(*path), Assume(*path), kVerifyPathLimit,
                "the run ends with " + TooFewText(IDS_VERIFY));
  } else if (test == 'o') {
    bool named = false;
    for (const std::string& name : option_names_)
      named = named ||
              PrefixCompare(name.c_str(), argument->c_str(), static_cast<int16_t>(argument->size())) == 0;
    if (!named)
      Warning(first, "unknown-option",
              "no [options] line names an option that begins with " + Quote(*argument) +
                  ": the test is always false");
  }
  for (LineRef line = NextLine(first); line; line = NextLine(line)) {
    if (*line == '"') {
      std::string text = Field(line, 1).value_or("");
      f.expansions.push_back({line, text});
      LengthLimit(line, "the text", text, kTextLimit, "the run ends with " + SectionErrorText(IDS_INFORM));
    } else if (*line != 'Y' && *line != 'N') {
      LowerCaseJumpLine(line, "is a jump line; this one is passed over");
    }
  }
  // The way the handler reads on: a text line shows the information dialog,
  // which walks on to the first line that begins with N or n and hands
  // back the last text line before it; the handler goes on after that one.
  // Without such a line the dialog ends the section.
  auto never_tested = [&](LineRef line, const std::string& why) {
    if (*line == 'Y' || *line == 'N')
      Warning(line, "ignored-line",
              std::string("the ") + *line + " line is never tested: " + why + "; its jump is never made");
  };
  for (LineRef line = NextLine(first); line;) {
    if (*line == 'Y' || *line == 'N') JumpLine(line, *line == 'Y' ? "Y" : "N", IDS_VERIFY, f);
    if (*line != '"') {
      line = NextLine(line);
      continue;
    }
    LineRef last_text = line;
    LineRef stop = nullptr;
    for (LineRef walk = NextLine(line); walk && !stop; walk = NextLine(walk)) {
      if (*walk == '"') last_text = walk;
      if (*walk == 'N' || *walk == 'n') stop = walk;
    }
    if (!stop) {
      for (LineRef rest = NextLine(line); rest; rest = NextLine(rest))
        never_tested(rest, "the information dialog of the text on " + At(line) +
                               " finds no line that begins with N after it and ends the section");
      return;
    }
    for (LineRef passed = NextLine(line); last_text != line && passed && passed != last_text;
         passed = NextLine(passed))
      never_tested(passed, "the information dialog of the text on " + At(line) + " shows the texts up to " +
                               At(last_text) + " and the section goes on after that one");
    line = NextLine(last_text);
  }
}

void Checker::CheckGoto(const Header& h, SectionFacts& f) {
  LineRef first = h.first;
  if (std::strlen(first) > kGotoLabelLimit) {
    Error(first, "too-long",
          "a [Goto] label has at most " + std::to_string(kGotoLabelLimit) + " characters; this one has " +
              std::to_string(std::strlen(first)) + ": the run ends with " + TooFewText(IDS_GOTO));
    return;
  }
  f.jumps.push_back({first, first});
  LostBlanks(first, "the label");
}

void Checker::CheckExit(const Header& h, SectionFacts& f) {
  f.ends_run = true;
  size_t total = 0;
  for (LineRef line = h.first; line; line = NextLine(line)) {
    if (std::strlen(line) > kTextLimit) {
      Error(line, "too-long",
            "the line has " + std::to_string(std::strlen(line)) + " characters, more than the " +
                std::to_string(kTextLimit) + " it may have: the run ends with " + SectionErrorText(IDS_EXIT));
      return;
    }
    std::string text = QuotedText(line);
    if (*line != '"')
      Warning(line, "unquoted-text",
              "the text is not in double quotes: it loses its first character and reads " + Quote(text));
    f.expansions.push_back({line, text});
    size_t length = Assume(text).size();
    if (total + 1 + length > kExitTextLimit)
      Warning(
          line, "too-long",
          "the closing box holds " + std::to_string(kExitTextLimit) + " characters: this line is left out");
    else
      total += 1 + length;
  }
}

void Checker::CheckGetData(const Header& h, SectionFacts& f) {
  int row = 0;
  int entries = 0;
  LineRef y_line = nullptr;
  for (LineRef line = h.first; line;) {
    if (*line == '"') {
      std::string text = QuotedText(line);
      f.expansions.push_back({line, text});
      LengthLimit(line, "the text", Assume(text), kShownTextLimit, "it does not fit the dialog's line");
      if (row == kGetDataRows + 1)
        Warning(line, "too-many-rows",
                "the dialog shows " + std::to_string(kGetDataRows) +
                    " text lines: this line is neither shown nor measured");
      else if (row == kGetDataRows)
        Warning(line, "too-many-rows",
                "the dialog shows " + std::to_string(kGetDataRows) +
                    " text lines: this sixth one is measured but not shown");
    } else {
      LowerCaseJumpLine(line, "ends the entry lines; this one is read as an entry line");
      if (++entries == 2)
        Warning(line, "second-entry-line",
                "a second entry line: the dialog enters this name too, and Continue stores the text under "
                "this one");
      std::optional<std::string> name = Field(line, 1);
      if (!name) {
        NeedField(line, 1, "the variable's name", IDS_GET_DATA);
      } else {
        if (f.defines.empty()) f.defines = *name;
        if (name->size() > kVariableNameLimit)
          Error(line, "too-long",
                "the variable's name " + Quote(*name) + " has more than " +
                    std::to_string(kVariableNameLimit) + " characters");
        std::optional<std::string> value = Field(line, 2);
        if (!value) {
          NeedField(line, 2, "the default value", IDS_GET_DATA);
        } else {
          f.expansions.push_back({line, *value});
          LengthLimit(line, "the default value", Assume(*value), kShownTextLimit,
                      "it does not fit the variable's value");
          std::string assumed = Assume(*value);
          std::string stored = Prepared(*value);
          if (stored != assumed)
            Warning(line, "shortened-path",
                    "Continue shortens what the field holds to 8.3: the default " + assumed +
                        " is stored as " + stored);
        }
      }
    }
    if (StepToY(&line, &y_line)) break;
    ++row;
  }
  if (entries == 0)
    Warning(h.first, "no-entry-line",
            "the section has no entry line (one that does not begin with a double quote): Continue stores "
            "the text in whatever variable was entered last");
  if (!y_line) {
    Error(LastLine(h.first), "missing-field",
          "the section has no Y line: Continue and Cancel end the run with " + TooFewText(IDS_GET_DATA));
    return;
  }
  YAndNextLine(y_line, "Cancel", "Cancel (the line after the Y line)", IDS_GET_DATA, f);
}

void Checker::CheckAsk(const Header& h, SectionFacts& f) {
  int shown = 0;
  LineRef y_line = nullptr;
  LineRef stop = nullptr;
  for (LineRef line = h.first; line;) {
    if (*line != '"') {
      stop = line;
      break;
    }
    std::string text = Field(line, 1).value_or("");
    f.expansions.push_back({line, text});
    LengthLimit(line, "the text", Assume(text), kShownTextLimit, "it does not fit the dialog's line");
    if (++shown == kAskRows + 1)
      Warning(line, "too-many-rows",
              "the dialog shows " + std::to_string(kAskRows) +
                  " text lines: this line and the ones after it are passed over");
    if (StepToY(&line, &y_line)) break;
  }
  if (!y_line) {
    LineRef at = stop ? stop : LastLine(h.first);
    if (stop) LowerCaseJumpLine(stop, "ends the question's texts and names YES's label");
    Error(at, "missing-field",
          "the dialog finds no Y line (a capital Y right after the quoted lines): YES and NO end the run "
          "with " +
              TooFewText(IDS_ASK));
    return;
  }
  YAndNextLine(y_line, "NO", "N", IDS_ASK, f);
}

void Checker::CheckOptions(const Header& h, SectionFacts& f) {
  LineRef first = h.first;
  f.expansions.push_back({first, first});
  std::string target = Assume(first);
  if (target.empty() || !IsLetter(target[0]))
    Warning(first, "no-drive", "the target line " + Quote(target) + " does not begin with a drive letter");
  LineRef y_line = nullptr;
  int options = 0;
  LineRef line = NextLine(first);
  while (line && options < kOptionRows) {
    ++options;
    bool complete = true;
    const char* names[] = {"",         "the option's name", "the label",       "the count",
                           "the unit", "the multiplier",    "Checked or empty"};
    for (int n = 1; n <= 6 && complete; ++n)
      if (!Field(line, n)) {
        NeedField(line, n, names[n], IDS_OPTIONS);
        complete = false;
      }
    LowerCaseJumpLine(line, "ends the option lines; this one is read as an option");
    if (complete) {
      std::string name = *Field(line, 1);
      if (name.size() > kOptionNameLimit)
        Error(line, "too-long",
              "the option's name " + Quote(name) + " has more than " + std::to_string(kOptionNameLimit) +
                  " characters");
      for (int n = 3; n <= 5; ++n) {
        std::string figure = *Field(line, n);
        if (figure.size() > kOptionFigureLimit)
          Error(line, "too-long",
                std::string(names[n]) + " " + Quote(figure) + " has more than " +
                    std::to_string(kOptionFigureLimit) + " characters");
      }
      std::string label = *Field(line, 2);
      f.expansions.push_back({line, label});
      std::string shown = Assume(label);
      std::string count = *Field(line, 3);
      if (!count.empty()) shown += " [" + count + " " + *Field(line, 4) + Keyword(IDS_BYTES) + "]";
      if (shown.size() > kChoiceLabelLimit)
        Error(line, "too-long",
              "the box's label " + Quote(shown) + " has more than " + std::to_string(kChoiceLabelLimit) +
                  " characters");
    }
    if (StepToY(&line, &y_line)) break;
  }
  if (!y_line) {
    LineRef at = line ? line : LastLine(first);
    Error(at, "missing-field",
          line
              ? "the dialog reads " + std::to_string(kOptionRows) +
                    " option lines and finds no Y line after them: Continue ends the run with " +
                    TooFewText(IDS_OPTIONS)
              : "the section has no Y line: Continue and Cancel end the run with " + TooFewText(IDS_OPTIONS));
    return;
  }
  YAndNextLine(y_line, "Cancel", "Cancel (the line after the Y line)", IDS_OPTIONS, f);
}

void Checker::CheckLanguages(const Header& h, SectionFacts& f) {
  int rows = 0;
  bool has_default = false;
  for (LineRef line = h.first; line; line = NextLine(line)) {
    ++rows;
    if (rows == kLanguageRows + 1) {
      Warning(line, "too-many-rows",
              "the dialog reads " + std::to_string(kLanguageRows) +
                  " language lines: this line and the ones after it are passed over");
      break;
    }
    if (rows == kLanguageButtons + 1)
      Warning(line, "too-many-rows",
              "the dialog has " + std::to_string(kLanguageButtons) + " buttons: lines " +
                  std::to_string(kLanguageButtons + 1) + " to " + std::to_string(kLanguageRows) +
                  " have no button to choose them");
    std::optional<std::string> code = Field(line, 1);
    std::optional<std::string> label = Field(line, 2);
    if (!code) {
      NeedField(line, 1, "the language code", IDS_LANG_OPTS);
      continue;
    }
    if (!label) {
      NeedField(line, 2, "the language's label", IDS_LANG_OPTS);
      continue;
    }
    if (code->size() > kLanguageCodeLimit)
      Error(line, "too-long",
            "the code " + Quote(*code) + " has more than " + std::to_string(kLanguageCodeLimit) +
                " characters");
    f.expansions.push_back({line, *label});
    LengthLimit(line, "the label", Assume(*label), kChoiceLabelLimit, "it does not fit the dialog");
    std::optional<std::string> mark = Field(line, 3);
    bool is_default = mark && PrefixCompare("Default", mark->c_str(), 7) == 0;
    has_default = has_default || is_default;
    // A line without a button is chosen only by its Default.
    if (rows <= kLanguageButtons || is_default) f.jumps.push_back({line, *code});
    LostBlanks(line, "the line");
  }
  if (!has_default)
    Warning(h.first, "no-default",
            "no line is marked Default: Continue without a click jumps to the empty label (or to the code an "
            "earlier [lang-opts] left)");
}

void Checker::CheckGroups(const Header& h, SectionFacts& f) {
  f.falls_through = true;
  for (LineRef line = h.first; line; line = NextLine(line)) {
    std::string group = Field(line, 1).value_or("");
    f.expansions.push_back({line, group});
    std::string name = Assume(group);
    LengthLimit(line, "the group name", name, kGroupNameLimit, "its commands do not fit");
    LineRef items = FindSection(nullptr, name.c_str());
    for (Header& other : headers_)
      if (other.kind == kSectionNone && SameText(other.name, name)) other.group_section = true;
    if (!items) {
      Warning(line, "no-items",
              "no section [" + name + "] with lines holds the group's items: the group stays empty");
      continue;
    }
    int count = 0;
    for (LineRef item = items; item; item = NextLine(item)) {
      ++count;
      std::string caption = Field(item, 1).value_or("");
      std::string command = Field(item, 2).value_or("");
      std::string icon = Field(item, 3).value_or("");
      bool has_command = Field(item, 2).has_value();
      if (!has_command)
        Warning(item, "missing-field",
                "field 2 (the command line) is missing: Program Manager refuses an item without a command, "
                "and the item is not added");
      f.expansions.push_back({item, caption});
      f.expansions.push_back({item, command});
      f.expansions.push_back({item, icon});
      std::string assumed = Assume(command);
      if (Assume(caption).size() + assumed.size() + Assume(icon).size() > kItemTextsLimit)
        Warning(item, "too-long",
                "caption, command and icon file hold more than " + std::to_string(kItemTextsLimit) +
                    " characters together: the item's command does not fit");
      // The item's command is the part after the command line's last
      // separator when the search finds a file of that name (with
      // arguments, that part is an argument's); the search looks on the
      // disk too, where the installer was started.
      std::string bare = Upper(FileNamePart(assumed.c_str()));
      bool on_path = !bare.empty() && search_path_files_.count(bare) > 0;
      bool on_disk = false;
      if (!bare.empty() && !on_path) {
        DosFindData data;
        std::string at = std::string(1, setup_.disk_drive) + ":\\" + bare;
        on_disk = DosFindFirst(at.c_str(), 0x07, &data) == DOS_OK;
      }
      std::string resolved = on_path || on_disk ? std::string(FileNamePart(assumed.c_str())) : assumed;
      std::string program = assumed.substr(0, assumed.find(' '));
      std::string program_name = Upper(FileNamePart(program.c_str()));
      if (!bare.empty() && bare == program_name) {
        // A command without arguments keeps working by its bare name when
        // the program is on the search path; on the disk it does not, once
        // the disk is taken out.
        if (on_disk && Upper(assumed) != bare)
          Warning(item, "bare-name",
                  "the search finds " + bare + " on the distribution disk: the item's command becomes " +
                      bare + " instead of " + Quote(assumed) +
                      ", which does not start once the disk is gone");
      } else if (on_path || on_disk) {
        Warning(item, "bare-name",
                "the search for the command's last name finds " + bare +
                    (on_path ? " on the search path" : " on the distribution disk") +
                    ": the item's command becomes " + bare + " instead of " + Quote(assumed));
      }
      if (!has_command) continue;
      // What Program Manager makes of the additem command the item gives.
      std::string text = "[additem(" + resolved + ",\"" + Assume(caption) + "\"," + Assume(icon) + "," +
                         std::to_string(GroupItemIconIndex(item)) + ")]";
      std::vector<ProgmanCommand> parsed;
      const char* refusal = nullptr;
      if (!ProgmanParseCommands(text.c_str(), &parsed) || parsed.size() != 1)
        refusal = "it cannot read the command (a double quote in the caption, or a ')' or ']' outside one)";
      else
        refusal = ProgmanItemArgumentsRefusal(parsed.front());
      if (!refusal && count > kMaxItemsPerGroup) refusal = "a group holds no more items";
      if (refusal)
        Warning(item, "refused-item",
                "Program Manager refuses " + text + ": " + refusal + "; the item is not added");
    }
  }
}

void Checker::CheckCaption() {
  char caption[kFieldSize];
  if (!GetSectionKeyValue(caption, sizeof caption, "caption", "dialog")) return;
  if (std::strlen(caption) <= kCaptionLimit) return;
  LineRef section = FindSection(nullptr, "dialog");
  LineRef at = section;
  for (LineRef line = section; line; line = NextLine(line))
    if (PrefixCompare("caption", line, 7) == 0) {
      at = line;
      break;
    }
  Warning(at, "too-long",
          "the caption has " + std::to_string(std::strlen(caption)) +
              " characters: the information, option and language dialogs measure " +
              std::to_string(kCaptionLimit));
}

void Checker::CheckSection(int index) {
  const Header& h = headers_[index];
  SectionFacts& f = facts_[index];
  if (!h.first) {
    f.ends_run = true;
    return;
  }
  switch (h.kind) {
    case kSectionDos:
      CheckDos(h, f);
      break;
    case kSectionMerge:
      CheckMerge(h, f);
      break;
    case kSectionMessage:
      CheckMessage(h, f);
      break;
    case kSectionInform:
      CheckInform(h, f);
      break;
    case kSectionVerify:
      CheckVerify(h, f);
      break;
    case kSectionGoto:
      CheckGoto(h, f);
      break;
    case kSectionExit:
      CheckExit(h, f);
      break;
    case kSectionGetData:
      CheckGetData(h, f);
      break;
    case kSectionAsk:
      CheckAsk(h, f);
      break;
    case kSectionOptions:
      CheckOptions(h, f);
      break;
    case kSectionLangOpts:
      CheckLanguages(h, f);
      break;
    case kSectionProgmanGroups:
      CheckGroups(h, f);
      break;
    default:
      break;
  }
}

void Checker::CheckLabels() {
  std::map<std::string, int> first_with;
  for (size_t i = 0; i < headers_.size(); ++i) {
    const Header& h = headers_[i];
    if (!h.has_label) continue;
    auto [it, fresh] = first_with.insert({Lower(h.label), static_cast<int>(i)});
    if (!fresh)
      Warning(h.line, "duplicate-label",
              "the label " + h.label + " is also on line " +
                  std::to_string(FileLine(headers_[it->second].line)) + ": jumps to it reach only that one");
  }
  for (const SectionFacts& f : facts_) {
    for (const Jump& jump : f.jumps) {
      LineRef found = nullptr;
      LineRef target = LookUpLabelLine(nullptr, jump.label.c_str(), &found);
      if (found) headers_[HeaderIndex(found)].jumped_to = true;
      if (!found) {
        Error(jump.line, "missing-label",
              "the label " + jump.label + " does not exist: the run ends with \"The label " + jump.label +
                  " does not exist\"");
        continue;
      }
      const Header& hit = headers_[HeaderIndex(found)];
      if (!target) {
        Error(jump.line, "missing-label",
              "the label " + jump.label + " is on a section without lines (line " +
                  std::to_string(FileLine(found)) + "), so it counts as missing and the run ends");
        continue;
      }
      if (SameText(hit.label, jump.label)) continue;
      for (const Header& other : headers_)
        if (other.has_label && SameText(other.label, jump.label)) {
          headers_[HeaderIndex(other.line)].jumped_to = true;
          Warning(jump.line, "shadowed-label",
                  "the label " + jump.label + " finds [" + hit.name + "]:" + hit.label + " on line " +
                      std::to_string(FileLine(found)) +
                      " first (a label is found by its beginning), not the one on line " +
                      std::to_string(FileLine(other.line)));
          break;
        }
    }
  }
}

// Suggests the keyword a header most likely meant.
std::string Suggestion(const std::string& name) {
  std::string squeezed;
  for (char c : Lower(name))
    if (c != ' ' && c != '\t') squeezed += c;
  std::string best;
  size_t best_distance = 3;
  for (const SectionKeyword& entry : kSectionKeywords) {
    std::string keyword = Keyword(entry.keyword);
    std::string k;
    for (char c : Lower(keyword))
      if (c != ' ') k += c;
    // Edit distance between the squeezed texts.
    std::vector<size_t> row(k.size() + 1);
    for (size_t j = 0; j <= k.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= squeezed.size(); ++i) {
      size_t diagonal = row[0];
      row[0] = i;
      for (size_t j = 1; j <= k.size(); ++j) {
        size_t up = row[j];
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (squeezed[i - 1] == k[j - 1] ? 0 : 1)});
        diagonal = up;
      }
    }
    if (row[k.size()] < best_distance) {
      best_distance = row[k.size()];
      best = keyword;
    }
  }
  return best;
}

// A text a dialog shows of the form SECTION.KEY is replaced by that key's
// value in the script when the dialog is placed: the section is read so.
void Checker::MarkDottedSections() {
  const SectionKind shown_in_dialogs[] = {kSectionInform,  kSectionVerify,  kSectionAsk,
                                          kSectionGetData, kSectionOptions, kSectionLangOpts};
  for (size_t i = 0; i < headers_.size(); ++i) {
    if (std::find(std::begin(shown_in_dialogs), std::end(shown_in_dialogs), headers_[i].kind) ==
        std::end(shown_in_dialogs))
      continue;
    for (const Expansion& e : facts_[i].expansions) {
      std::string text = Assume(e.text).substr(0, kSharedTextSize - 1);
      size_t dot = text.rfind('.');
      if (dot == std::string::npos) continue;
      std::vector<char> buffer(text.begin(), text.end());
      buffer.push_back('\0');
      char value[kSharedTextSize];
      if (!ResolveDottedRef(value, sizeof value, buffer.data())) continue;
      LineRef first = FindSection(nullptr, text.substr(0, dot).c_str());
      for (Header& h : headers_)
        if (first && h.first == first) h.dotted = true;
    }
  }
}

void Checker::CheckHeaders() {
  MarkDottedSections();
  for (const Header& h : headers_) {
    if (h.kind != kSectionNone) {
      if (!h.first)
        Error(h.line, "empty-section",
              "[" + h.name +
                  "] has no lines: when the loop reaches it, the run ends here as at the end of the script");
      continue;
    }
    if (h.jumped_to || h.group_section || h.dotted || SameText(h.name, "dialog")) continue;
    std::string message =
        "[" + h.name + "] is no section keyword and no jump target: it is passed over with its lines";
    std::string suggestion = Suggestion(h.name);
    if (!suggestion.empty()) message += " (did you mean [" + suggestion + "]?)";
    Warning(h.line, "unknown-section", message);
  }
}

void Checker::CheckReferences(const Expansion& e, const std::vector<std::string>& defined) {
  for (const Reference& r : References(e.text)) {
    std::string matched;
    for (UINT id : {IDS_WINDIR, IDS_DISKDRIVE})
      if (matched.empty() && NameMatches(r.name, Keyword(id))) matched = Keyword(id);
    for (const std::string& name : defined)
      if (matched.empty() && NameMatches(r.name, name)) matched = name;
    if (!matched.empty()) {
      if (!SameText(matched, r.name))
        Warning(e.line, "abbreviated-reference",
                "&" + r.name + " reaches the variable " + matched + " only by abbreviation");
      continue;
    }
    if (r.name.empty() || !IsLetter(r.name[0])) {
      Error(e.line, "literal-ampersand",
            "'&' always starts a variable reference: " + Quote(e.text) + " refers to the variable " +
                Quote(r.name) +
                ", which is not defined, and the run ends (a text cannot hold a literal '&')");
      continue;
    }
    bool somewhere = false;
    for (const auto& v : variables_) somewhere = somewhere || NameMatches(r.name, v.first);
    if (somewhere)
      Error(e.line, "undefined-on-path",
            "the variable " + r.name +
                " is not defined on every way to this line: a path reaches it before a [get data] enters " +
                r.name);
    else
      Error(e.line, "undefined-variable",
            "the variable " + r.name + " is not defined: no [get data] enters it");
  }
}

// Follows the loop over the sections: which sections a path reaches, and
// which variables every path to each section has entered.
void Checker::CheckFlow() {
  using Table = std::vector<std::string>;
  std::vector<std::optional<Table>> entry(headers_.size());
  std::vector<int> work;
  // A section waits in the work list at most once: it is followed with its
  // entry table as it is when taken.
  std::vector<bool> queued(headers_.size(), false);
  auto enqueue = [&](int node) {
    if (queued[node]) return;
    queued[node] = true;
    work.push_back(node);
  };
  int start = NodeAt(nullptr);
  if (start >= 0) {
    entry[start] = Table{};
    enqueue(start);
  }
  auto merge = [&](int node, const Table& in) {
    if (node < 0) return;
    if (!entry[node]) {
      entry[node] = in;
      enqueue(node);
      return;
    }
    Table kept;
    for (const std::string& name : *entry[node])
      if (std::find(in.begin(), in.end(), name) != in.end()) kept.push_back(name);
    if (kept != *entry[node]) {
      entry[node] = kept;
      enqueue(node);
    }
  };
  while (!work.empty()) {
    int node = work.back();
    work.pop_back();
    queued[node] = false;
    const Header& h = headers_[node];
    const SectionFacts& f = facts_[node];
    if (!h.first || f.ends_run) continue;
    Table out = *entry[node];
    if (!f.defines.empty()) {
      auto it = std::find_if(out.begin(), out.end(),
                             [&](const std::string& v) { return NameMatches(f.defines, v); });
      if (it != out.end())
        out.erase(it + 1, out.end());
      else
        out.push_back(f.defines);
    }
    if (f.falls_through) merge(NodeAt(h.first), out);
    for (const Jump& jump : f.jumps) {
      LineRef target = LookUpLabelLine(nullptr, jump.label.c_str());
      if (target) merge(NodeAt(target), out);
    }
  }
  for (size_t i = 0; i < headers_.size(); ++i) {
    const Header& h = headers_[i];
    if (h.kind == kSectionNone) continue;
    if (!entry[i]) {
      if (h.first)
        Warning(
            h.line, "unreachable-section",
            "no path of the run reaches [" + h.name + "]" + (h.has_label ? ":" + h.label : std::string()));
      continue;
    }
    Table defined = *entry[i];
    const SectionFacts& f = facts_[i];
    for (const Expansion& e : f.expansions) {
      // A [get data] enters its variable before its default is expanded.
      Table here = defined;
      if (!f.defines.empty() && *e.line != '"') here.push_back(f.defines);
      CheckReferences(e, here);
    }
  }
}

CheckReport Checker::Run() {
  ResetScriptLayer();
  KernelReset();
  DosReset();
  ResourcesReset();
  ArchiveReaderReset();
  RegisterModuleResources(kCheckInstance, &kInstallerResources);
  Installer.instance = kCheckInstance;
  if (Load()) {
    report_.loaded = true;
    ReadHeaders();
    CheckLexical();
    for (size_t i = 0; i < headers_.size(); ++i)
      if (headers_[i].kind != kSectionNone) CheckSection(static_cast<int>(i));
    CheckCaption();
    CheckLabels();
    CheckHeaders();
    CheckFlow();
  }
  std::stable_sort(report_.findings.begin(), report_.findings.end(),
                   [](const Finding& a, const Finding& b) { return a.line < b.line; });
  for (const Finding& finding : report_.findings)
    (finding.severity == Severity::Error ? report_.errors : report_.warnings) += 1;
  ArchiveReaderReset();
  DosReset();
  KernelReset();
  ResetScriptLayer();
  return report_;
}

}  // namespace

CheckReport CheckScript(const CheckSetup& setup) {
  CheckSetup normalised = setup;
  normalised.disk_drive = static_cast<char>(std::toupper(static_cast<unsigned char>(setup.disk_drive)));
  Checker checker(normalised);
  return checker.Run();
}
