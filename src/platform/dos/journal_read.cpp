// The reader of a run's journal (see journal_read.h).
#include "platform/dos/journal_read.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <map>

#include "platform/blockdev/file_io.h"

using namespace journal;

// Tests the type before get, since nlohmann's get<std::string> throws on a value that is not a
// string.
std::string journal::Text(const nlohmann::json& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A missing field, a null, a number or a text all give false; only a stored true gives true.
bool journal::Flag(const nlohmann::json& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && it->is_boolean() && it->get<bool>();
}

// Reads the whole file into memory first and then splits it at line feeds, one JSON object to a
// line. Parsing stops at the first line that does not read, so records[i] is what line i + 1 held.
// JournalProblem counts its lines on that.
JournalRead DosJournalRead(const std::string& journal_path) {
  JournalRead out;
  bool not_regular = false;
  int fd = dos::OpenRegularFile(journal_path.c_str(), O_NOFOLLOW, &not_regular);
  if (not_regular) {
    out.not_a_file = true;
    return out;
  }
  if (fd < 0) {
    out.missing = true;
    return out;
  }
  // The shared lock cannot be had while the run holds its exclusive one, and LOCK_NB makes flock
  // return EWOULDBLOCK instead of waiting. The journal is read in either case, so records may come
  // back together with running set.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) out.running = true;
  std::string data;
  char buf[kCopyBuffer];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    // A signal that interrupts the read has lost nothing, so the read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  // Closing also gives up the shared lock; what follows works on the copy in memory.
  close(fd);
  size_t at = 0;
  int line = 0;
  // After a final line feed `at` equals the size, so a complete file does not yield an empty extra
  // line.
  while (at < data.size()) {
    ++line;
    size_t end = data.find('\n', at);
    bool last = end == std::string::npos;
    std::string text = data.substr(at, last ? std::string::npos : end - at);
    at = last ? data.size() : end + 1;
    // With exceptions turned off, text that is not JSON gives a discarded value instead of a
    // throw.
    nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
    // A number or an array is valid JSON but has no fields, so it does not count as a record.
    bool good = !record.is_discarded() && record.is_object();
    // Such a line is dropped even if it parses, because nothing shows that it is whole.
    if (last) {
      // A line without its line feed was being written when the run ended.
      out.cut = true;
      break;
    }
    if (!good) {
      // A bad line that ends the file counts as cut, although it has its line feed. With three
      // lines of which the second is bad, text remains after it: damaged_line becomes 2 and
      // records holds just the first.
      if (at >= data.size()) {
        out.cut = true;
      } else {
        out.damaged_line = line;
      }
      break;
    }
    out.records.push_back(std::move(record));
  }
  return out;
}

// Checks the bytes of the whole path first, then its components one by one. "a/b" gives "a" at 0
// and "b" at 2 and passes; "a//b" gives an empty component at 2 and is refused.
bool DosJournalPathSafe(const std::string& path) {
  if (path.empty()) return true;
  if (path.front() == '/' || path.back() == '/') return false;
  // The bytes are taken as unsigned, since a signed char would make those from 0x80 up, as in
  // UTF-8 names, negative and so less than 0x20.
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7F) return false;
  size_t start = 0;
  bool first = true;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    // Just the first component is compared, byte for byte; the same name deeper in the path is
    // allowed.
    if (first && part == kOwnDir) return false;
    first = false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

// Accepts the saved directory, a slash and 1 to 12 decimal digits. As nothing but digits may
// follow the slash, the name cannot lead into another directory: "saved/12" fits, "saved/1/2" does
// not.
bool DosJournalSavedNameSafe(const std::string& name) {
  std::string head = std::string(kSavedDir) + "/";
  // The size test refuses the bare directory with its slash, which has no number.
  if (name.size() <= head.size() || name.compare(0, head.size(), head) != 0) return false;
  if (name.size() - head.size() > 12) return false;
  for (size_t i = head.size(); i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

namespace {

// --- Checking its records --------------------------------------

// What a field of a record may hold.
enum class Kind {
  kText,
  kTextOrNull,
  kFlag,
  kCount,    // a whole number, 0 or more
  kInteger,  // a whole number of 64 bits
  kLetter,   // a drive letter
  kPath,     // a path below the prefix or a drive's root
  kRoot,     // an absolute host path
  kState,    // of a host entry
  // As kState, but without links and other kinds of entry.
  kImageState,
  // From 1 to 32 digits; an empty text does not fit.
  kHash,
  kSaved,
  // The permission bits with set-user-ID, set-group-ID and sticky, 07777 in octal.
  kMode,
  kByte,
  kWord,
  kXattrs,
};

// One row of the tables in RulesOf. A field that is not required may be absent, but once present
// it must fit its kind like the others.
struct FieldRule {
  const char* name;
  Kind kind;
  bool required;
};

// What a field of the kind must be, for the line that refuses a journal.
const char* KindText(Kind kind) {
  switch (kind) {
    case Kind::kText:
      return "a text";
    case Kind::kTextOrNull:
      return "a text or null";
    case Kind::kFlag:
      return "true or false";
    case Kind::kCount:
      return "a whole number of 0 or more";
    case Kind::kInteger:
      return "a whole number";
    case Kind::kLetter:
      return "a drive letter";
    case Kind::kPath:
      return "a relative path without \"..\" or control characters";
    case Kind::kRoot:
      return "an absolute path";
    case Kind::kState:
      return "one of \"absent\", \"file\", \"dir\", \"link\", \"other\"";
    case Kind::kImageState:
      return "one of \"absent\", \"file\", \"dir\"";
    case Kind::kHash:
      return "lower-case hex digits (at most 32)";
    case Kind::kSaved:
      return "a saved copy's name (saved/N)";
    case Kind::kMode:
      return "a mode from 0 to 4095";
    case Kind::kByte:
      return "a number from 0 to 255";
    case Kind::kWord:
      return "a number from 0 to 65535";
    case Kind::kXattrs:
      return "an object of user.* names and hex values";
  }
  return "?";
}

// An empty text passes, so a caller that needs digits must test for that itself, as kHash does.
bool IsHex(const std::string& text, bool lower_only) {
  for (char c : text) {
    bool digit = c >= '0' && c <= '9';
    bool lower = c >= 'a' && c <= 'f';
    bool upper = c >= 'A' && c <= 'F';
    if (!digit && !lower && !(upper && !lower_only)) return false;
  }
  return true;
}

// A whole number of at most `max` (and none below 0).
bool CountUpTo(const nlohmann::json& v, uint64_t max) {
  // The parser stores whole numbers of 0 or more as unsigned, so a parsed -1 comes to the signed
  // test and fails there. 1.0 is a floating-point number and fails both.
  return v.is_number_unsigned() ? v.get<uint64_t>() <= max : v.is_number_integer() && v.get<int64_t>() >= 0;
}

// Each case tests the JSON type before it takes the value out, because get and get_ref throw on a
// type that does not match.
bool FieldFits(const nlohmann::json& v, Kind kind) {
  switch (kind) {
    case Kind::kText:
      return v.is_string();
    case Kind::kTextOrNull:
      return v.is_string() || v.is_null();
    case Kind::kFlag:
      return v.is_boolean();
    case Kind::kCount:
      return CountUpTo(v, UINT64_MAX);
    case Kind::kInteger:
      // is_number_integer is true for unsigned values too, so those above INT64_MAX are refused
      // here; read as a signed number they would turn negative.
      return v.is_number_integer() && (!v.is_number_unsigned() || v.get<uint64_t>() <= INT64_MAX);
    case Kind::kLetter:
      // The cast is needed because isalpha is undefined for a negative char.
      return v.is_string() && v.get<std::string>().size() == 1 &&
             std::isalpha(static_cast<unsigned char>(v.get<std::string>()[0]));
    case Kind::kPath:
      return v.is_string() && DosJournalPathSafe(v.get<std::string>());
    case Kind::kRoot:
      return v.is_string() && !v.get<std::string>().empty() && v.get<std::string>()[0] == '/';
    case Kind::kState:
    case Kind::kImageState: {
      if (!v.is_string()) return false;
      const std::string& state = v.get_ref<const std::string&>();
      if (state == states::kAbsent || state == states::kFile || state == states::kDir) return true;
      // A link or another kind of entry can be in a host directory but not in a drive image.
      return kind == Kind::kState && (state == states::kLink || state == states::kOther);
    }
    case Kind::kHash:
      return v.is_string() && !v.get<std::string>().empty() && v.get<std::string>().size() <= 32 &&
             IsHex(v.get<std::string>(), true);
    case Kind::kSaved:
      return v.is_string() && DosJournalSavedNameSafe(v.get<std::string>());
    case Kind::kMode:
      return CountUpTo(v, 07777);
    case Kind::kByte:
      return CountUpTo(v, 0xFF);
    case Kind::kWord:
      return CountUpTo(v, 0xFFFF);
    case Kind::kXattrs:
      // An empty object fits: the loop then finds nothing to refuse.
      if (!v.is_object()) return false;
      for (const auto& [name, value] : v.items()) {
        if (name.compare(0, kXattrPrefixSize, kXattrPrefix) != 0 || name.size() == kXattrPrefixSize ||
            !value.is_string())
          return false;
        const std::string& hex = value.get_ref<const std::string&>();
        // Two digits make one byte, so "0aF" is refused for its three digits. Upper case is
        // allowed here, unlike in a hash, and so is an empty value.
        if (hex.size() % 2 != 0 || !IsHex(hex, false)) return false;
      }
      return true;
  }
  return false;
}

// A record's fields in a row: `rows` joined in their order.
std::vector<FieldRule> Join(std::initializer_list<std::vector<FieldRule>> rows) {
  std::vector<FieldRule> out;
  for (const std::vector<FieldRule>& row : rows) out.insert(out.end(), row.begin(), row.end());
  return out;
}

// The fields each type of record may have: those the undo reads, with what
// they must hold, in the order they are checked. A record of a type not
// here is passed over.
const std::vector<FieldRule>* RulesOf(const std::string& type) {
  // An entry of a host directory: where it is, and its state (which a
  // record of its state after a change must tell).
  static const std::vector<FieldRule> kHostPlace = {{fields::kSeq, Kind::kCount, true},
                                                    {fields::kDrive, Kind::kLetter, true},
                                                    {fields::kPath, Kind::kPath, true},
                                                    {fields::kRoot, Kind::kRoot, false},
                                                    {fields::kDos, Kind::kText, false}};
  // Builds the rows for an entry's state; `required` affects the state field alone. The record
  // before a change passes false and the one after it true.
  auto host_state = [](bool required) {
    return std::vector<FieldRule>{
        {fields::kState, Kind::kState, required},  {fields::kMode, Kind::kMode, false},
        {fields::kMtimeNs, Kind::kInteger, false}, {fields::kXattrs, Kind::kXattrs, false},
        {fields::kSize, Kind::kCount, false},      {fields::kHash, Kind::kHash, false}};
  };
  // An entry of a drive image, by its DOS path.
  static const std::vector<FieldRule> kImageEntry = {
      {fields::kSeq, Kind::kCount, true},    {fields::kDrive, Kind::kLetter, true},
      {fields::kDos, Kind::kText, true},     {fields::kState, Kind::kImageState, true},
      {fields::kAttrib, Kind::kByte, false}, {fields::kDate, Kind::kWord, false},
      {fields::kTime, Kind::kWord, false},   {fields::kSize, Kind::kCount, false},
      {fields::kHash, Kind::kHash, false}};
  // The copy of the old content a state before a change keeps.
  static const std::vector<FieldRule> kKept = {{fields::kSaved, Kind::kSaved, false},
                                               {fields::kSavedError, Kind::kText, false}};
  static const std::vector<FieldRule> kAgain = {{fields::kAgain, Kind::kFlag, false}};
  // Built at the first call and kept for the life of the program, so the pointer returned into it
  // stays valid.
  static const std::map<std::string, std::vector<FieldRule>> kRules = {
      {types::kRun,
       {{fields::kSeq, Kind::kCount, false},
        {fields::kVersion, Kind::kCount, false},
        {fields::kStarted, Kind::kText, false},
        {fields::kDisk, Kind::kText, false}}},
      {types::kBefore,
       Join({kHostPlace, host_state(false), kKept, {{fields::kParent, Kind::kFlag, false}}, kAgain})},
      {types::kAfter, Join({kHostPlace, host_state(true)})},
      {types::kImageBefore, Join({kImageEntry, kKept, kAgain})},
      {types::kImageAfter, kImageEntry},
      {types::kIni,
       {{fields::kSeq, Kind::kCount, false},
        {fields::kFile, Kind::kText, true},
        {fields::kSection, Kind::kText, true},
        {fields::kKey, Kind::kTextOrNull, true},
        {fields::kOld, Kind::kTextOrNull, true},
        {fields::kNew, Kind::kTextOrNull, true}}},
      {types::kProgram, {{fields::kSeq, Kind::kCount, false}, {fields::kCommand, Kind::kText, false}}},
      {types::kCommitted, {{fields::kSeq, Kind::kCount, false}, {fields::kDrive, Kind::kLetter, true}}},
      {types::kEnd,
       {{fields::kSeq, Kind::kCount, false},
        {fields::kEnding, Kind::kText, false},
        {fields::kStatus, Kind::kInteger, false}}},
      {types::kUndone,
       {{fields::kSeq, Kind::kCount, false},
        {fields::kWhen, Kind::kText, false},
        {fields::kKept, Kind::kCount, false},
        {fields::kRollback, Kind::kFlag, false},
        {fields::kForce, Kind::kFlag, false}}},
  };
  // Null tells JournalProblem to pass over a record of an unknown type instead of refusing the
  // journal.
  auto found = kRules.find(type);
  return found == kRules.end() ? nullptr : &found->second;
}

}  // namespace

// Checks records in file order and each one's fields in the order of its rules, and returns at the
// first that fails with *line left at that record. It looks at the records alone: cut,
// damaged_line and the other flags are the caller's to test.
std::string JournalProblem(const JournalRead& journal, int* line) {
  *line = 0;
  for (size_t i = 0; i < journal.records.size(); ++i) {
    // The reader keeps every line up to the first that does not read.
    *line = static_cast<int>(i) + 1;
    const nlohmann::json& r = journal.records[i];
    auto type = r.find(fields::kType);
    if (type == r.end()) return "a record without \"type\"";
    if (!type->is_string()) return "\"type\" must be a text";
    const std::vector<FieldRule>* rules = RulesOf(type->get<std::string>());
    if (!rules) continue;
    // Fields that have no rule are not looked at, so extra ones do not make a journal fail.
    for (const FieldRule& rule : *rules) {
      auto v = r.find(rule.name);
      std::string what = "a \"" + type->get<std::string>() + "\" record's \"" + rule.name + "\"";
      if (v == r.end()) {
        if (rule.required) return what + " is missing";
        continue;
      }
      if (!FieldFits(*v, rule.kind)) return what + " must be " + KindText(rule.kind);
    }
  }
  *line = 0;
  // Reached when no record failed, with *line back at 0.
  return "";
}
