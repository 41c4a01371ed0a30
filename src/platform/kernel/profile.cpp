// INI files: GetPrivateProfileString and WritePrivateProfileString.
//
// An edit changes only the lines it must: every other byte of the file,
// line ends included, stays as it was. The new file is written beside the
// old one and put in its place by the DOS services, so a failed write
// leaves the old file whole.
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_journal.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_state.h"
#include "platform/transcript/transcript.h"

namespace {

constexpr uint32_t kMaxProfileFile = 1u << 20;
constexpr char kNewLine[] = "\r\n";

struct Line {
  std::string text;
  std::string eol;
};

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

bool SameName(const std::string& a, const char* b) { return lstrcmpi(a.c_str(), b) == 0; }

std::string ProfilePath(const char* file) {
  if (std::strpbrk(file, "\\/:")) return file;
  const std::string& w = Kernel().windows_dir;
  return w + (w.back() == '\\' ? "" : "\\") + file;
}

// Reads the whole file; nullopt when it does not exist or cannot be read,
// and then *unreadable tells which (a file that is there but fails to open
// or to read, or is too long, must not be taken for an empty one).
std::optional<std::string> ReadWhole(const std::string& dos_path, bool* unreadable = nullptr) {
  if (unreadable) *unreadable = false;
  int h = 0;
  int rc = DosOpen(dos_path.c_str(), DOS_OPEN_READ, &h);
  if (rc != DOS_OK) {
    if (unreadable) *unreadable = rc != DOS_ENOENT && rc != DOS_ENOPATH;
    return std::nullopt;
  }
  std::string data;
  char buf[4096];
  bool whole = true;
  for (;;) {
    uint32_t done = 0;
    if (DosRead(h, buf, sizeof buf, &done) != DOS_OK) {
      whole = false;
      break;
    }
    if (done == 0) break;
    data.append(buf, done);
    if (data.size() > kMaxProfileFile) {
      whole = false;
      break;
    }
  }
  DosClose(h);
  if (!whole) {
    if (unreadable) *unreadable = true;
    return std::nullopt;
  }
  return data;
}

// A file's text ends at its first end mark (0x1A, as DOS editors left it);
// the mark and whatever follows it are kept, after the text, as they were.
constexpr char kEndMark = 0x1A;

std::string TextPart(const std::string& data) { return data.substr(0, data.find(kEndMark)); }

std::string EndPart(const std::string& data) {
  size_t at = data.find(kEndMark);
  return at == std::string::npos ? "" : data.substr(at);
}

std::vector<Line> SplitLines(const std::string& data) {
  std::vector<Line> lines;
  size_t i = 0;
  while (i < data.size()) {
    size_t nl = data.find('\n', i);
    Line l;
    if (nl == std::string::npos) {
      l.text = data.substr(i);
      i = data.size();
    } else {
      size_t end = nl;
      if (end > i && data[end - 1] == '\r') --end;
      l.text = data.substr(i, end - i);
      l.eol = data.substr(end, nl + 1 - end);
      i = nl + 1;
    }
    lines.push_back(l);
  }
  return lines;
}

std::string JoinLines(const std::vector<Line>& lines) {
  std::string out;
  for (const Line& l : lines) out += l.text + l.eol;
  return out;
}

bool IsHeader(const Line& l, std::string* name) {
  std::string t = Trim(l.text);
  if (t.empty() || t[0] != '[') return false;
  size_t close = t.find(']');
  if (name) *name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
  return true;
}

bool IsKeyLine(const Line& l, std::string* key, std::string* value) {
  std::string t = Trim(l.text);
  if (t.empty() || t[0] == ';') return false;
  size_t eq = l.text.find('=');
  if (eq == std::string::npos) return false;
  if (key) *key = Trim(l.text.substr(0, eq));
  if (value) *value = Trim(l.text.substr(eq + 1));
  return true;
}

// The lines [first, end) of the first section of that name; first is the header.
bool FindSection(const std::vector<Line>& lines, const char* section, size_t* first, size_t* end) {
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name;
    if (!IsHeader(lines[i], &name) || !SameName(name, section)) continue;
    size_t j = i + 1;
    while (j < lines.size() && !IsHeader(lines[j], nullptr)) ++j;
    *first = i;
    *end = j;
    return true;
  }
  return false;
}

std::optional<size_t> FindKey(const std::vector<Line>& lines, size_t first, size_t end, const char* key,
                              std::string* value) {
  for (size_t i = first + 1; i < end; ++i) {
    std::string k;
    if (IsKeyLine(lines[i], &k, value) && SameName(k, key)) return i;
  }
  return std::nullopt;
}

// Writes data as the new content of the file at dos_path, through the DOS
// services' replacement: DOS_OK, or the DOS error; the old file stays.
// *existed tells whether there was a file to replace.
int WriteReplacement(const std::string& dos_path, const std::string& data, size_t old_size, bool* existed,
                     uint8_t* attr_out) {
  uint8_t attr = 0;
  *existed = DosGetAttributes(dos_path.c_str(), &attr) == DOS_OK;
  if (*existed && (attr & (DOS_ATTR_READONLY | DOS_ATTR_DIRECTORY))) return DOS_EACCES;
  std::optional<std::string> full = DosFullPath(dos_path.c_str());
  if (full && full->size() >= 2 && DosDriveWriteProtected((*full)[0])) return DOS_EWRITEPROTECT;
  if (data.size() > old_size) {
    DosDiskFree f;
    int drive = std::toupper(static_cast<unsigned char>(dos_path[0])) - 'A' + 1;
    if (dos_path.size() < 2 || dos_path[1] != ':') drive = 0;
    if (int rc = DosGetFreeSpace(drive, &f); rc != DOS_OK) return rc;
    uint64_t free_bytes =
        static_cast<uint64_t>(f.avail_clusters) * f.sectors_per_cluster * f.bytes_per_sector;
    if (data.size() - old_size > free_bytes) return DOS_EDISKFULL;
  }
  *attr_out = attr;
  uint8_t keep = *existed ? attr & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM) : 0;
  return DosReplaceContent(dos_path.c_str(), keep, data.data(), data.size());
}

// Replaces the file and records it as the DOS services record a file they
// write: a new file is created and then written, an old one written.
bool ReplaceFile(const std::string& dos_path, const std::string& full_path, const std::string& data,
                 size_t old_size) {
  bool existed = false;
  uint8_t attr = 0;
  int rc = WriteReplacement(dos_path, data, old_size, &existed, &attr);
  // A copy edited beside the file it will replace is named as that file.
  const std::string shown = DosReplacedName(full_path);
  if (!existed) {
    TranscriptEvent({{"event", "file"}, {"op", "create"}, {"path", shown}, {"result", rc}});
    if (rc != DOS_OK) return false;
  }
  TranscriptEvent({{"event", "file"},
                   {"op", "write"},
                   {"path", shown},
                   {"bytes", rc == DOS_OK ? data.size() : 0},
                   {"result", rc}});
  if (rc != DOS_OK) return false;
  uint8_t keep = attr & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM);
  DosSetAttributes(dos_path.c_str(), static_cast<uint8_t>(keep | DOS_ATTR_ARCHIVE));
  return true;
}

nlohmann::json TextOrNull(const char* s) { return s ? nlohmann::json(s) : nlohmann::json(nullptr); }

nlohmann::json TextOrNull(const std::optional<std::string>& s) {
  return s ? nlohmann::json(*s) : nlohmann::json(nullptr);
}

int16_t CopyBounded(const std::string& text, LPSTR buf, int16_t size) {
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buf, text.data(), n);
  buf[n] = 0;
  return static_cast<int16_t>(n);
}

// Names as a list of NUL-terminated texts ended by one more NUL.
int16_t CopyList(const std::vector<std::string>& names, LPSTR buf, int16_t size) {
  size_t at = 0;
  size_t limit = static_cast<size_t>(size);
  for (const std::string& n : names) {
    if (at + n.size() + 2 > limit) {
      size_t room = limit >= at + 2 ? limit - at - 2 : 0;
      std::memcpy(buf + at, n.data(), std::min(room, n.size()));
      at += std::min(room, n.size());
      buf[at] = 0;
      if (at + 1 < limit) buf[at + 1] = 0;
      return static_cast<int16_t>(size - 2 > 0 ? size - 2 : 0);
    }
    std::memcpy(buf + at, n.data(), n.size());
    at += n.size();
    buf[at++] = 0;
  }
  buf[at] = 0;
  return static_cast<int16_t>(at);
}

}  // namespace

BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  if (!section || !file || !*file) return FALSE;
  std::string path = ProfilePath(file);
  std::optional<std::string> full = DosFullPath(path.c_str());
  if (!full) return FALSE;
  bool unreadable = false;
  std::optional<std::string> data = ReadWhole(path, &unreadable);
  if (unreadable) return FALSE;  // rewriting it from what was read would lose the rest
  std::string old_data = data.value_or("");
  std::vector<Line> lines = SplitLines(TextPart(old_data));
  size_t first = 0, end = 0;
  bool have_section = FindSection(lines, section, &first, &end);
  std::optional<std::string> old_value;

  if (!key) {
    if (!have_section) return TRUE;
    // Every section of the name goes, so that no later one is read instead.
    do {
      lines.erase(lines.begin() + static_cast<long>(first), lines.begin() + static_cast<long>(end));
    } while (FindSection(lines, section, &first, &end));
  } else if (!value) {
    if (!have_section) return TRUE;
    std::string v;
    std::optional<size_t> at = FindKey(lines, first, end, key, &v);
    if (!at) return TRUE;
    old_value = v;
    // Every line of the key goes, so that no later copy of it is read instead.
    for (size_t i = end; i-- > *at;) {
      std::string k;
      if (IsKeyLine(lines[i], &k, nullptr) && SameName(k, key))
        lines.erase(lines.begin() + static_cast<long>(i));
    }
  } else {
    Line entry{std::string(key) + "=" + value, kNewLine};
    if (have_section) {
      std::string v;
      std::optional<size_t> at = FindKey(lines, first, end, key, &v);
      if (at) {
        old_value = v;
        if (v == value) return TRUE;
        lines[*at].text = entry.text;
        if (lines[*at].eol.empty()) lines[*at].eol = kNewLine;
      } else {
        size_t insert = first + 1;
        for (size_t i = first; i < end; ++i) {
          if (!Trim(lines[i].text).empty()) insert = i + 1;
        }
        if (lines[insert - 1].eol.empty()) lines[insert - 1].eol = kNewLine;
        lines.insert(lines.begin() + static_cast<long>(insert), entry);
      }
    } else {
      if (!lines.empty()) {
        if (lines.back().eol.empty()) lines.back().eol = kNewLine;
        if (!Trim(lines.back().text).empty()) lines.push_back(Line{"", kNewLine});
      }
      lines.push_back(Line{"[" + std::string(section) + "]", kNewLine});
      lines.push_back(entry);
    }
  }
  if (!ReplaceFile(path, *full, JoinLines(lines) + EndPart(old_data), old_data.size())) return FALSE;
  TranscriptEvent({{"event", "profile"},
                   {"file", DosReplacedName(*full)},
                   {"section", section},
                   {"key", TextOrNull(key)},
                   {"old", TextOrNull(old_value)},
                   {"new", TextOrNull(key ? value : nullptr)}});
  if (DosJournalActive())
    DosJournalAppend({{journal::fields::kType, journal::types::kIni},
                      {journal::fields::kFile, DosReplacedName(*full)},
                      {journal::fields::kSection, section},
                      {journal::fields::kKey, TextOrNull(key)},
                      {journal::fields::kOld, TextOrNull(old_value)},
                      {journal::fields::kNew, TextOrNull(key ? value : nullptr)}});
  return TRUE;
}

int16_t GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buf, int16_t size,
                                LPCSTR file) {
  if (!buf || size <= 0) return 0;
  buf[0] = 0;
  if (!file || !*file) return 0;
  std::vector<Line> lines = SplitLines(TextPart(ReadWhole(ProfilePath(file)).value_or("")));
  if (!section) {
    std::vector<std::string> names;
    for (const Line& l : lines) {
      std::string name;
      if (IsHeader(l, &name)) names.push_back(name);
    }
    return CopyList(names, buf, size);
  }
  size_t first = 0, end = 0;
  bool have_section = FindSection(lines, section, &first, &end);
  if (!key) {
    std::vector<std::string> keys;
    if (have_section) {
      for (size_t i = first + 1; i < end; ++i) {
        std::string k;
        if (IsKeyLine(lines[i], &k, nullptr)) keys.push_back(k);
      }
    }
    return CopyList(keys, buf, size);
  }
  std::string value;
  if (have_section && FindKey(lines, first, end, key, &value)) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    return CopyBounded(value, buf, size);
  }
  std::string d = def ? def : "";
  while (!d.empty() && (d.back() == ' ' || d.back() == '\t')) d.pop_back();
  return CopyBounded(d, buf, size);
}
