// The checker's run: the layers it uses reset, the script loaded, each
// pass in turn and the findings in line order; and what the passes share
// (texts, fields, limits, assumed values).
#include "check/check.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "check/checker.h"
#include "lzh/archive_reader.h"
#include "platform/dos/dos.h"
#include "platform/kernel/kernel.h"
#include "platform/resources/resource.h"
#include "resources/installer_resources.h"
#include "run/run_state.h"
#include "run/text_ids.h"

namespace checker {

namespace {

constexpr HINSTANCE kCheckInstance = 0x0100;

}  // namespace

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

// The message the section error shows for a missing field.
std::string TooFewText(UINT section) {
  return "\"There were either too few, or invalid parameters in section [" + Upper(Keyword(section)) + "]\"";
}

std::string SectionErrorText(UINT section) {
  return "\"There was an error in the " + Upper(Keyword(section)) + " section\"";
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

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

}  // namespace checker

CheckReport CheckScript(const CheckSetup& setup) {
  CheckSetup normalised = setup;
  normalised.disk_drive = static_cast<char>(std::toupper(static_cast<unsigned char>(setup.disk_drive)));
  checker::Checker check(normalised);
  return check.Run();
}
