// Loading: the script read as the installer reads it, from a host
// directory or a disk of another kind, with the file line of every line of
// its image; its headers and what later passes look up across sections;
// and what the loader drops from the file's own lines.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <sstream>

#include "check/checker.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_backend.h"
#include "platform/fat/names.h"

namespace checker {

bool Checker::OpenImage(const std::string& dos_path) {
  Script.line_origins = &origins_;
  char* image = OpenScript(dos_path.c_str());
  // OpenScript fills origins_ through this pointer. It is cleared before the result is tested, so
  // a failed load does not leave Script pointing into this checker either.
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
  // The disk stays mapped, but the script is a host file from elsewhere. The empty disk argument
  // sends LoadHostScript to its drive Z branch.
  if (!setup_.script_file.empty()) return LoadHostScript(setup_.script_file, "");
  std::string dos_path = std::string(1, setup_.disk_drive) + ":\\INSTALL.INF";
  int handle = -1;
  if (DosOpen(dos_path.c_str(), 0, &handle) != DOS_OK) {
    report_.error = "the disk has no install.inf";
    return false;
  }
  // The script is read twice: here for its bytes as stored, then by OpenImage through the loader.
  // The handle is closed before the loader opens the same path.
  std::string bytes;
  char buffer[4096];
  uint32_t done = 0;
  while (DosRead(handle, buffer, sizeof buffer, &done) == DOS_OK && done > 0) bytes.append(buffer, done);
  DosClose(handle);
  if (!OpenImage(dos_path)) return false;
  std::istringstream in(bytes);
  KeepRawLines(in);
  return true;
}

void Checker::KeepRawLines(std::istream& in) {
  std::string line;
  // Blank lines are kept too, because file line n must stay at raw_[n - 1] for RawLine and
  // CheckLexical. The callers' streams do no newline translation, so a CR LF file leaves its CR
  // here.
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    raw_.push_back(line);
  }
}

bool Checker::Load() {
  namespace fs = std::filesystem;
  if (setup_.disk_backend) return LoadFromBackend();
  std::error_code ec;
  // The canonical form matters beyond the existence test: LoadHostScript compares this path with
  // the script's parent directory, itself canonical, so links or ".." in either cannot make them
  // differ.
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
  // Only a script directly in the disk's root keeps the disk's drive letter; one in a subdirectory
  // goes through Z like a script from outside.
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
  KeepRawLines(in);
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
    // Without a ']' the name runs to the end of the line. "[dos]:again" gives the name "dos" and
    // the label "again"; a ':' counts only directly after the bracket.
    h.name = close ? std::string(line + 1, close) : std::string(line + 1);
    if (close && close[1] == ':') {
      h.has_label = true;
      h.label = close + 2;
    }
    LineRef after = SkipToNextLine(line);
    // A header followed at once by another header or the end mark has no lines. The null here is
    // what the passes test or loop on, so they never take the next header for a line of this
    // section.
    h.first = (*after == '[' || *after == kScriptEndMark) ? nullptr : after;
    // Taken before the push, so the size is the index this header is about to get. facts_ is later
    // sized to match, and the same index serves both.
    header_index_[line] = static_cast<int>(headers_.size());
    headers_.push_back(h);
  }
  // The scans of the loop and of the label search end at the first 0x1A
  // where a line would begin; the headers after it are never read.
  if (line) {
    DWORD stop = static_cast<DWORD>(line - image_);
    int mark_line = 0;
    for (const ImageLineOrigin& o : origins_) {
      // Each origin up to the mark overwrites mark_line, so the last one leaves the mark's own
      // file line. Origins beyond it are tested for a '[' instead; if there are none, nothing is
      // reported.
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
        // Quoted lines are passed over, and the first other line decides: it names the section's
        // one variable, or, with an empty or missing name, the section enters none.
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
      // The names start on the section's second line and end before the first line that begins
      // with a capital 'Y'.
      for (LineRef line = NextLine(h.first); line && *line != 'Y'; line = NextLine(line))
        if (std::optional<std::string> name = Field(line, 1)) option_names_.push_back(*name);
    }
  }
  // A second pass over the headers, so that variables_ and option_names_ are complete before
  // Prepared works out any destination.
  for (const Header& h : headers_) {
    if (h.kind != kSectionDos || !h.first) continue;
    for (LineRef line = h.first; line; line = NextLine(line)) {
      std::string text = *line == '"' ? QuotedText(line) : std::string(line);
      DosCommand command = FindDosCommand(text.c_str());
      std::optional<std::string> destination;
      // The destination is field 3 of a copy and field 2 of an unarc; other commands leave it
      // unset and are skipped.
      if (command == DosCommand::Copy) destination = Field(line, 3);
      if (command == DosCommand::Unarc) destination = Field(line, 2);
      if (!destination) continue;
      std::string path = Upper(Prepared(*destination));
      std::string windir = Upper(setup_.windows_dir);
      std::string name = FileNamePart(path.c_str());
      std::string dir = path.substr(0, path.size() - name.size());
      while (!dir.empty() && dir.back() == '\\') dir.pop_back();
      // With C:\WINDOWS as the Windows directory, C:\WINDOWS\SYSTEM\FOO.DLL splits into FOO.DLL
      // and C:\WINDOWS\SYSTEM and is recorded. Deeper directories do not count, and a destination
      // ending in '\' has no name to record.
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
      // Lines that left nothing in the image are not reported. raw_ counts from 0 and file lines
      // from 1, hence the i + 1.
      if (quotes && image_lines.count(static_cast<int>(i + 1))) {
        std::string kept;
        for (char d : raw.substr(0, k))
          if (d != ' ' && d != '\t') kept += d;
        size_t open = raw.substr(0, k).find('"');
        // The text is shown from its first quote up to the semicolon: "Insert disk; press OK" is
        // reported as cut to "Insert disk.
        std::string shown = open == std::string::npos ? kept : raw.substr(open, k - open);
        Add(static_cast<int>(i + 1), Severity::Warning, "semicolon-in-quotes",
            "the ';' starts a comment even inside quotes: the text is cut to " + shown);
      }
      // Whether reported or not, the first ';' settles the line: what follows is comment, and its
      // quotes mean nothing.
      break;
    }
  }
}

}  // namespace checker
