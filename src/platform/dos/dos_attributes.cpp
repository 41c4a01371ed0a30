// Attributes and dates of files: what the host cannot hold is kept in
// extended attributes (or by file identity), and dates convert through the
// machine's time zone.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/dos/dos_faults.h"
#include "platform/dos/dos_state.h"
#include "platform/fat/directory.h"
#include "platform/transcript/transcript.h"

namespace dos {

// --- Kept attributes and dates ------------------------------------------------

namespace {

constexpr int kMinYear = 1980;
constexpr char kAttribXattr[] = "user.dos.attrib";
constexpr char kDateXattr[] = "user.dos.datetime";
constexpr uint8_t kDirKeptBits = DOS_ATTR_READONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE;
constexpr size_t kXattrListBuffer = 1024;
constexpr size_t kMaxKeptListings = 16384;

FileId IdOf(const struct stat& st) { return FileId{st.st_dev, st.st_ino}; }

// Extended attributes of a file by its open descriptor when there is one
// (fd >= 0), else by its host path.
ssize_t GetXattr(const std::string& host, int fd, const char* name, void* buf, size_t size) {
  return fd >= 0 ? fgetxattr(fd, name, buf, size) : getxattr(host.c_str(), name, buf, size);
}

int SetXattr(const std::string& host, int fd, const char* name, const void* buf, size_t size) {
  return fd >= 0 ? fsetxattr(fd, name, buf, size, 0) : setxattr(host.c_str(), name, buf, size, 0);
}

}  // namespace

KeptXattrs ListKeptXattrs(const std::string& host, const struct stat& st) {
  std::map<FileId, DosState::KeptListing>& listings = S().kept_listings;
  auto known = listings.find(IdOf(st));
  if (known != listings.end()) {
    if (known->second.ctime.tv_sec == st.st_ctim.tv_sec && known->second.ctime.tv_nsec == st.st_ctim.tv_nsec)
      return KeptXattrs{known->second.attrib, known->second.date};
    listings.erase(known);
  }
  char buf[kXattrListBuffer];
  ssize_t n = listxattr(host.c_str(), buf, sizeof buf);
  KeptXattrs k;
  if (n < 0) {
    if (errno == ERANGE) return k;  // a long list: read each
    k.attrib = k.date = false;
    return k;
  }
  k.attrib = k.date = false;
  for (ssize_t at = 0; at < n;) {
    const char* name = buf + at;
    size_t len = strnlen(name, static_cast<size_t>(n - at));
    if (std::strcmp(name, kAttribXattr) == 0) k.attrib = true;
    if (std::strcmp(name, kDateXattr) == 0) k.date = true;
    at += static_cast<ssize_t>(len) + 1;
  }
  // Only a settled change time shows every later change of the listing (a
  // change within the file system clock's step could hide otherwise).
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec - st.st_ctim.tv_sec > kReadCacheSettleSeconds) {
    if (listings.size() >= kMaxKeptListings) listings.clear();
    listings[IdOf(st)] = DosState::KeptListing{st.st_ctim, k.attrib, k.date};
  }
  return k;
}

namespace {

// False when a kept listing of the file, as it is now, shows no kept date.
bool MayHoldDate(const struct stat& st) {
  const std::map<FileId, DosState::KeptListing>& listings = S().kept_listings;
  auto known = listings.find(IdOf(st));
  return known == listings.end() || known->second.ctime.tv_sec != st.st_ctim.tv_sec ||
         known->second.ctime.tv_nsec != st.st_ctim.tv_nsec || known->second.date;
}

std::optional<uint8_t> LoadAttrib(const std::string& host, const struct stat& st, int fd = -1,
                                  bool may_hold = true) {
  auto it = S().kept.find(IdOf(st));
  if (it != S().kept.end() && it->second.attrib) return it->second.attrib;
  uint8_t v = 0;
  if (may_hold && GetXattr(host, fd, kAttribXattr, &v, 1) == 1) return v;
  return std::nullopt;
}

}  // namespace

void StoreAttrib(const std::string& host, const struct stat& st, uint8_t bits, int fd) {
  if (SetXattr(host, fd, kAttribXattr, &bits, 1) == 0) {
    auto it = S().kept.find(IdOf(st));
    if (it != S().kept.end()) it->second.attrib.reset();
    return;
  }
  S().kept[IdOf(st)].attrib = bits;
}

namespace {

std::optional<DateRecord> LoadDate(const std::string& host, const struct stat& st, int fd = -1,
                                   bool may_hold = true) {
  auto it = S().kept.find(IdOf(st));
  if (it != S().kept.end() && it->second.date) return it->second.date;
  uint8_t buf[20];
  if (!may_hold || GetXattr(host, fd, kDateXattr, buf, sizeof buf) != static_cast<ssize_t>(sizeof buf)) {
    return std::nullopt;
  }
  DateRecord r;
  std::memcpy(&r.date, buf, 2);
  std::memcpy(&r.time, buf + 2, 2);
  std::memcpy(&r.sec, buf + 4, 8);
  std::memcpy(&r.nsec, buf + 12, 8);
  return r;
}

void StoreDate(const std::string& host, const struct stat& st, const DateRecord& r, int fd = -1) {
  uint8_t buf[20];
  std::memcpy(buf, &r.date, 2);
  std::memcpy(buf + 2, &r.time, 2);
  std::memcpy(buf + 4, &r.sec, 8);
  std::memcpy(buf + 12, &r.nsec, 8);
  if (SetXattr(host, fd, kDateXattr, buf, sizeof buf) == 0) {
    auto it = S().kept.find(IdOf(st));
    if (it != S().kept.end()) it->second.date.reset();
    return;
  }
  S().kept[IdOf(st)].date = r;
}

}  // namespace

void ForgetKept(const struct stat& st) { S().kept.erase(IdOf(st)); }

uint8_t AttributesOf(const std::string& host, const struct stat& st, bool may_hold) {
  std::optional<uint8_t> kept = LoadAttrib(host, st, -1, may_hold);
  if (S_ISDIR(st.st_mode)) return DOS_ATTR_DIRECTORY | (kept.value_or(0) & kDirKeptBits);
  uint8_t a = kept.value_or(DOS_ATTR_ARCHIVE) & kKeptBits;
  if (!(st.st_mode & S_IWUSR)) a |= DOS_ATTR_READONLY;
  return a;
}

// Sets the archive bit of an open file; nothing is written when it is set.
void MarkArchive(const std::string& host, int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  uint8_t bits = LoadAttrib(host, st, fd).value_or(DOS_ATTR_ARCHIVE);
  if (bits & DOS_ATTR_ARCHIVE) return;
  StoreAttrib(host, st, static_cast<uint8_t>((bits & kKeptBits) | DOS_ATTR_ARCHIVE), fd);
}

namespace {

// Converts between broken-down time in the machine's zone and host time.
bool ZoneIsUtc() {
  const std::string& z = S().zone;
  return z.empty() || z == "UTC" || z == "GMT" || z == "UTC0" || z == "Z";
}

// The span the table covers: every DOS date, with a day to spare for the
// widest offsets. Outside it the nearest offset holds.
constexpr int kTableFirstYear = 1979;
constexpr int kTableLastYear = 2108;
constexpr int64_t kLongestOffset = 26 * 3600;
constexpr size_t kMaxZoneFile = 1u << 20;

uint32_t Big32(const std::string& d, size_t at) {
  auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(d[at + k])); };
  return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

int64_t Big64(const std::string& d, size_t at) {
  return static_cast<int64_t>((static_cast<uint64_t>(Big32(d, at)) << 32) | Big32(d, at + 4));
}

// Days from 1970-01-01 to the first of month m (1-12) of year y.
int64_t DaysFromEpoch(int64_t y, int m) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// A zone's rule for every year, as a TZ string writes it
// ("CET-1CEST,M3.5.0,M10.5.0/3"): standard and summer offsets (seconds east
// of UTC) and the days and local times the clocks change.
struct ZoneRule {
  int32_t standard = 0;
  bool summer = false;
  int32_t daylight = 0;
  struct Change {
    char kind = 'M';  // 'M' month.week.day, 'J' day 1-365 without Feb 29, 'N' day 0-365
    int month = 0, week = 0, day = 0;
    int32_t time = 7200;  // local seconds after midnight
  } start, end;

  // The host time of a change in year y, read in the offset before it.
  int64_t At(const Change& c, int64_t y, int32_t offset_before) const {
    int64_t day = 0;
    if (c.kind == 'J') {
      day = DaysFromEpoch(y, 1) + c.day - 1 + (IsLeap(y) && c.day > 59);
    } else if (c.kind == 'N') {
      day = DaysFromEpoch(y, 1) + c.day;
    } else {
      int64_t first = DaysFromEpoch(y, c.month);
      int64_t weekday = ((first + 4) % 7 + 7) % 7;  // 1970-01-01 was a Thursday
      day = first + (c.day - weekday + 7) % 7 + 7 * (c.week - 1);
      int64_t next = c.month == 12 ? DaysFromEpoch(y + 1, 1) : DaysFromEpoch(y, c.month + 1);
      while (day >= next) day -= 7;
    }
    return day * 86400 + c.time - offset_before;
  }
};

class RuleParser {
 public:
  explicit RuleParser(const std::string& text) : s_(text) {}

  bool Parse(ZoneRule* r) {
    if (!Name()) return false;
    int32_t west = 0;
    if (!Offset(&west)) return false;
    r->standard = -west;
    if (i_ == s_.size()) return true;
    if (!Name()) return false;
    r->summer = true;
    r->daylight = r->standard + 3600;
    if (i_ < s_.size() && s_[i_] != ',') {
      if (!Offset(&west)) return false;
      r->daylight = -west;
    }
    if (i_ == s_.size()) {
      // No days given: the C library's default, the United States' rule.
      r->start = {'M', 3, 2, 0, 7200};
      r->end = {'M', 11, 1, 0, 7200};
      return true;
    }
    return Take(',') && Change(&r->start) && Take(',') && Change(&r->end) && i_ == s_.size();
  }

 private:
  bool Take(char c) {
    if (i_ >= s_.size() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  bool Name() {
    size_t begin = i_;
    if (Take('<')) {
      while (i_ < s_.size() && s_[i_] != '>') ++i_;
      return i_ - begin >= 4 && Take('>');
    }
    while (i_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[i_]))) ++i_;
    return i_ - begin >= 3;
  }
  bool Number(int* n, int most) {
    size_t begin = i_;
    *n = 0;
    while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_])) && i_ - begin < 3)
      *n = *n * 10 + (s_[i_++] - '0');
    return i_ > begin && *n <= most;
  }
  // [+-]hh[:mm[:ss]], hours up to 167.
  bool Offset(int32_t* out) {
    int sign = 1;
    if (Take('-')) {
      sign = -1;
    } else {
      Take('+');
    }
    int h = 0, m = 0, sec = 0;
    if (!Number(&h, 167)) return false;
    if (Take(':')) {
      if (!Number(&m, 59)) return false;
      if (Take(':') && !Number(&sec, 59)) return false;
    }
    *out = sign * (h * 3600 + m * 60 + sec);
    return true;
  }
  bool Change(ZoneRule::Change* c) {
    if (Take('M')) {
      c->kind = 'M';
      if (!Number(&c->month, 12) || c->month < 1 || !Take('.') || !Number(&c->week, 5) || c->week < 1 ||
          !Take('.') || !Number(&c->day, 6))
        return false;
    } else if (Take('J')) {
      c->kind = 'J';
      if (!Number(&c->day, 365) || c->day < 1) return false;
    } else {
      c->kind = 'N';
      if (!Number(&c->day, 365)) return false;
    }
    c->time = 7200;
    return !Take('/') || Offset(&c->time);
  }

  const std::string& s_;
  size_t i_ = 0;
};

// The zone file the C library reads for zone: an absolute path or a name
// under TZDIR (/usr/share/zoneinfo), a leading ':' dropped.
std::string ZoneFilePath(std::string zone) {
  if (!zone.empty() && zone[0] == ':') zone.erase(0, 1);
  if (!zone.empty() && zone[0] == '/') return zone;
  const char* dir = std::getenv("TZDIR");
  return std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + zone;
}

// The changes a zone file (TZif, RFC 8536) lists, into table; *last is the
// time of the last one and *rule the file's rule for the years after it.
// False when there is no such file or it is not one this reads.
bool ReadZoneFile(const std::string& zone, ZoneTable* table, int64_t* last, std::string* rule) {
  int fd = open(ZoneFilePath(zone).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string d;
  char buf[4096];
  ssize_t n;
  while (d.size() <= kMaxZoneFile && (n = read(fd, buf, sizeof buf)) > 0)
    d.append(buf, static_cast<size_t>(n));
  close(fd);
  constexpr size_t kHeader = 44;
  if (d.size() < kHeader || d.compare(0, 4, "TZif") != 0) return false;
  size_t at = 0;
  size_t time_size = 4;
  auto block = [&](size_t t) {
    return Big32(d, at + 32) * t + Big32(d, at + 32) + Big32(d, at + 36) * 6 + Big32(d, at + 40) +
           Big32(d, at + 28) * (t + 4) + Big32(d, at + 24) + Big32(d, at + 20);
  };
  if (d[4] != '\0') {
    // Version 2 and later: the second header and its 64-bit times.
    at = kHeader + block(4);
    time_size = 8;
    if (d.size() < at + kHeader || d.compare(at, 4, "TZif") != 0) return false;
  }
  uint32_t leaps = Big32(d, at + 28), count = Big32(d, at + 32), types = Big32(d, at + 36);
  if (leaps != 0 || types == 0 || types > 256 || count > 100000 || d.size() < at + kHeader + block(time_size))
    return false;
  size_t times = at + kHeader, indexes = times + count * time_size, infos = indexes + count;
  auto utoff = [&](size_t type) { return static_cast<int32_t>(Big32(d, infos + type * 6)); };
  table->starts.assign(1, INT64_MIN);
  table->offsets.assign(1, utoff(0));
  *last = INT64_MIN;
  for (size_t i = 0; i < count; ++i) {
    int64_t t = time_size == 8 ? Big64(d, times + i * 8) : static_cast<int32_t>(Big32(d, times + i * 4));
    size_t type = static_cast<unsigned char>(d[indexes + i]);
    if (type >= types || t <= *last) return false;
    *last = t;
    if (utoff(type) == table->offsets.back()) continue;
    table->starts.push_back(t);
    table->offsets.push_back(utoff(type));
  }
  rule->clear();
  size_t footer = at + kHeader + block(time_size);
  if (time_size == 8 && footer < d.size() && d[footer] == '\n') {
    size_t end = d.find('\n', footer + 1);
    if (end != std::string::npos) *rule = d.substr(footer + 1, end - footer - 1);
  }
  return true;
}

// Appends the changes rule makes after host time `after`.
void AddRuleChanges(const ZoneRule& rule, int64_t after, ZoneTable* table) {
  auto add = [&](int64_t t, int32_t offset) {
    if (t <= after || offset == table->offsets.back()) return;
    table->starts.push_back(t);
    table->offsets.push_back(offset);
  };
  if (!rule.summer) {
    add(std::max(after + 1, table->starts.back() + 1), rule.standard);
    return;
  }
  for (int64_t y = kTableFirstYear; y <= kTableLastYear; ++y) {
    int64_t on = rule.At(rule.start, y, rule.standard);
    int64_t off = rule.At(rule.end, y, rule.daylight);
    if (on < off) {
      add(on, rule.daylight);
      add(off, rule.standard);
    } else {
      add(off, rule.standard);
      add(on, rule.daylight);
    }
  }
}

// The zone's offsets: what its file lists, then its rule for the years after
// (or the zone given as a rule itself). A zone that is neither is UTC, as
// the C library reads it.
ZoneTable MakeZoneTable(const std::string& zone) {
  ZoneTable table;
  int64_t last = INT64_MIN;
  std::string rule_text;
  if (!ReadZoneFile(zone, &table, &last, &rule_text)) {
    table = ZoneTable{{INT64_MIN}, {0}};
    rule_text = zone;
  }
  ZoneRule rule;
  if (!rule_text.empty() && RuleParser(rule_text).Parse(&rule)) {
    if (last == INT64_MIN) {
      // Before the rule's first change: summer time only where it spans the new year.
      bool southern = rule.summer && rule.At(rule.start, kTableFirstYear, rule.standard) >
                                         rule.At(rule.end, kTableFirstYear, rule.daylight);
      table.offsets.assign(1, southern ? rule.daylight : rule.standard);
    }
    AddRuleChanges(rule, last, &table);
  }
  return table;
}

// The index of the span that holds host time t.
size_t SpanOf(const ZoneTable& z, int64_t t) {
  auto it = std::upper_bound(z.starts.begin(), z.starts.end(), t);
  return static_cast<size_t>(it - z.starts.begin()) - 1;
}

time_t ToHostTime(uint16_t date, uint16_t time) {
  struct tm tm {};
  tm.tm_year = kMinYear + (date >> 9) - 1900;
  tm.tm_mon = ((date >> 5) & 0x0F) - 1;
  tm.tm_mday = date & 0x1F;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 0x3F;
  tm.tm_sec = (time & 0x1F) * 2;
  tm.tm_isdst = -1;
  int64_t local = timegm(&tm);  // the local time read as UTC
  if (ZoneIsUtc()) return static_cast<time_t>(local);
  const ZoneTable& z = S().zone_table;
  size_t first = SpanOf(z, local - kLongestOffset);
  size_t last = SpanOf(z, local + kLongestOffset);
  // A local time that occurs twice (the hour the clocks go back) is the
  // earlier instant.
  for (size_t i = first; i <= last; ++i) {
    int64_t t = local - z.offsets[i];
    if (SpanOf(z, t) == i) return static_cast<time_t>(t);
  }
  // One skipped when the clocks went forward is read with the offset before
  // the change: as many seconds after it as it lies after its start.
  for (size_t i = first; i < last; ++i) {
    int64_t change = z.starts[i + 1];
    if (local - z.offsets[i] >= change && local - z.offsets[i + 1] < change)
      return static_cast<time_t>(local - z.offsets[i]);
  }
  return static_cast<time_t>(local - z.offsets[SpanOf(z, local)]);
}

void FromHostTime(time_t t, uint16_t* date, uint16_t* time) {
  time_t local = t;
  if (!ZoneIsUtc()) local = static_cast<time_t>(t + S().zone_table.offsets[SpanOf(S().zone_table, t)]);
  PackDosDateTime(local, date, time);
}

}  // namespace

void DosDateTimeNow(uint16_t* date, uint16_t* time) { FromHostTime(std::time(nullptr), date, time); }

void DateOf(const std::string& host, const struct stat& st, uint16_t* date, uint16_t* time, int fd,
            bool may_hold) {
  std::optional<DateRecord> r = LoadDate(host, st, fd, may_hold && MayHoldDate(st));
  if (r && r->sec == st.st_mtim.tv_sec && r->nsec == st.st_mtim.tv_nsec) {
    *date = r->date;
    *time = r->time;
    return;
  }
  FromHostTime(st.st_mtim.tv_sec, date, time);
}

// Sets the host time of a file (by fd when fd >= 0) and keeps the date as
// given. `*recorded` says whether the file may hold a kept date: when it
// holds none and the host time reads back as exactly this date, none is
// needed.
int ApplyDate(const std::string& host, uint16_t date, uint16_t time, int fd, bool* recorded) {
  struct timespec ts[2];
  ts[0].tv_sec = ToHostTime(date, time);
  ts[0].tv_nsec = 0;
  ts[1] = ts[0];
  int set = fd >= 0 ? futimens(fd, ts) : utimensat(AT_FDCWD, host.c_str(), ts, 0);
  if (set != 0) return DOS_EACCES;
  struct stat st;
  if ((fd >= 0 ? fstat(fd, &st) : stat(host.c_str(), &st)) != 0) return DOS_EACCES;
  if (recorded && !*recorded && st.st_mtim.tv_sec == ts[0].tv_sec && st.st_mtim.tv_nsec == 0) {
    uint16_t d = 0, t = 0;
    FromHostTime(st.st_mtim.tv_sec, &d, &t);
    if (d == date && t == time) return DOS_OK;
  }
  StoreDate(host, st, DateRecord{date, time, st.st_mtim.tv_sec, st.st_mtim.tv_nsec}, fd);
  if (recorded) *recorded = true;
  return DOS_OK;
}

// A descriptor (O_PATH) of the file a lookup found, opened without
// following a link at its name, and checked to be that same file: -1 when
// the name no longer leads there (a link or another file put in its place
// since). Changes made through `/proc/self/fd/N` reach that file alone.
int PinResolved(const Resolved& r) {
  int fd = OpenResolved(r, O_PATH);
  if (fd < 0) return -1;
  struct stat now {};
  if (fstat(fd, &now) != 0 || now.st_dev != r.st.st_dev || now.st_ino != r.st.st_ino) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string PinnedPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

int SetAttributesResolved(const Resolved& r, uint8_t attr) {
  int pin = PinResolved(r);
  if (pin < 0) return DOS_EACCES;
  ForgetHandleKnowledge(r.st);
  std::string at = PinnedPath(pin);
  int rc = DOS_OK;
  if (r.is_dir()) {
    StoreAttrib(at, r.st, attr & kDirKeptBits);
  } else {
    mode_t mode = r.st.st_mode & 07777;
    mode = (attr & DOS_ATTR_READONLY) ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
    if (chmod(at.c_str(), mode) != 0) {
      rc = DOS_EACCES;
    } else {
      StoreAttrib(at, r.st, attr & kKeptBits);
    }
  }
  close(pin);
  return rc;
}

int SetDateResolved(const Resolved& r, uint16_t date, uint16_t time) {
  int pin = PinResolved(r);
  if (pin < 0) return DOS_EACCES;
  ForgetHandleKnowledge(r.st);
  int rc = ApplyDate(PinnedPath(pin), date, time);
  close(pin);
  return rc;
}

}  // namespace dos

using namespace dos;

int DosGetAttributes(const char* path, uint8_t* attr) {
  if (int fault = DosFaultCheck(DosFault::kAttributes)) return fault;
  Parsed p;
  DriveBackend* b = nullptr;
  int rc = ParseOn(path, false, &p, &b);
  if (rc != DOS_OK) return rc;
  if (p.trailing_sep) return DOS_ENOENT;
  DriveEntry e;
  rc = b->Lookup(p.comps, &e);
  if (rc != DOS_OK) return rc;
  if (p.comps.empty()) return DOS_ENOPATH;
  if (attr) *attr = e.attrib;
  return DOS_OK;
}

int DosSetAttributes(const char* path, uint8_t attr) {
  if (int fault = DosFaultCheck(DosFault::kAttributes)) return fault;
  Parsed p;
  DriveBackend* b = nullptr;
  int rc = ParseOn(path, false, &p, &b);
  if (rc == DOS_OK && p.trailing_sep) rc = DOS_ENOENT;
  DriveEntry e;
  if (rc == DOS_OK) rc = b->Lookup(p.comps, &e);
  if (rc == DOS_OK && p.comps.empty()) rc = DOS_ENOPATH;
  if (rc == DOS_OK && (attr & DOS_ATTR_VOLUME)) rc = DOS_EACCES;
  if (rc == DOS_OK && (attr & DOS_ATTR_DIRECTORY) && !e.is_dir()) rc = DOS_EACCES;
  if (rc == DOS_OK && b->WriteProtected()) rc = DOS_EWRITEPROTECT;
  if (rc == DOS_OK) rc = b->SetAttributes(p.comps, attr);
  TranscriptEvent({{"event", "file"},
                   {"op", "attrib"},
                   {"path", rc == DOS_OK || rc == DOS_EWRITEPROTECT ? EventName(FullDosPath(p.drive, p.comps))
                                                                    : std::string(path ? path : "")},
                   {"attrib", attr},
                   {"result", rc}});
  return rc;
}

int DosGetFileDateTimeByPath(const char* path, uint16_t* date, uint16_t* time) {
  if (int fault = DosFaultCheck(DosFault::kDate)) return fault;
  Parsed p;
  DriveBackend* b = nullptr;
  int rc = ParseOn(path, false, &p, &b);
  if (rc != DOS_OK) return rc;
  DriveEntry e;
  rc = b->Lookup(p.comps, &e);
  if (rc != DOS_OK) return rc;
  if (p.comps.empty()) return DOS_ENOENT;
  if (date) *date = e.date;
  if (time) *time = e.time;
  return DOS_OK;
}

int DosSetFileDateTimeByPath(const char* path, uint16_t date, uint16_t time) {
  if (int fault = DosFaultCheck(DosFault::kDate)) return fault;
  Parsed p;
  DriveBackend* b = nullptr;
  int rc = ParseOn(path, false, &p, &b);
  DriveEntry e;
  if (rc == DOS_OK) rc = b->Lookup(p.comps, &e);
  if (rc == DOS_OK && p.comps.empty()) rc = DOS_ENOENT;
  if (rc == DOS_OK && b->WriteProtected()) rc = DOS_EWRITEPROTECT;
  if (rc == DOS_OK) rc = b->SetDateTime(p.comps, date, time);
  FileEvent(
      "date",
      rc == DOS_OK || rc == DOS_EWRITEPROTECT ? FullDosPath(p.drive, p.comps) : std::string(path ? path : ""),
      rc);
  return rc;
}

void DosSetTimeZone(const std::string& zone) {
  S().zone = zone.empty() ? "UTC" : zone;
  S().zone_table = ZoneIsUtc() ? ZoneTable{} : MakeZoneTable(S().zone);
}
