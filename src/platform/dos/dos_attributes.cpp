// Attributes and dates of files: what the host cannot hold is kept in
// extended attributes (or by file identity), and dates convert through the
// machine's time zone.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/dos/dos_state.h"
#include "platform/transcript/transcript.h"

namespace dos {

// --- Kept attributes and dates ------------------------------------------------

namespace {

constexpr int kMinYear = 1980;
constexpr int kMaxYear = 1980 + 127;
constexpr char kAttribXattr[] = "user.dos.attrib";
constexpr char kDateXattr[] = "user.dos.datetime";
constexpr uint8_t kDirKeptBits = DOS_ATTR_READONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE;
constexpr size_t kXattrListBuffer = 1024;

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

KeptXattrs ListKeptXattrs(const std::string& host) {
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
  return k;
}

namespace {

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

class ZoneScope {
 public:
  ZoneScope() {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", S().zone.c_str(), 1);
    tzset();
  }
  ~ZoneScope() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

time_t ToHostTime(uint16_t date, uint16_t time) {
  struct tm tm {};
  tm.tm_year = kMinYear + (date >> 9) - 1900;
  tm.tm_mon = ((date >> 5) & 0x0F) - 1;
  tm.tm_mday = date & 0x1F;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 0x3F;
  tm.tm_sec = (time & 0x1F) * 2;
  tm.tm_isdst = -1;
  if (ZoneIsUtc()) return timegm(&tm);
  ZoneScope zone;
  return mktime(&tm);
}

void FromHostTime(time_t t, uint16_t* date, uint16_t* time) {
  struct tm tm {};
  if (ZoneIsUtc()) {
    gmtime_r(&t, &tm);
  } else {
    ZoneScope zone;
    localtime_r(&t, &tm);
  }
  int year = tm.tm_year + 1900;
  if (year < kMinYear) {
    *date = (1 << 5) | 1;
    *time = 0;
    return;
  }
  if (year > kMaxYear) {
    *date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    *time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    return;
  }
  *date = static_cast<uint16_t>(((year - kMinYear) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  *time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

}  // namespace

void DateOf(const std::string& host, const struct stat& st, uint16_t* date, uint16_t* time, int fd,
            bool may_hold) {
  std::optional<DateRecord> r = LoadDate(host, st, fd, may_hold);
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

}  // namespace dos

using namespace dos;

int DosGetAttributes(const char* path, uint8_t* attr) {
  Parsed p;
  Resolved r;
  int rc = ParseAndResolve(path, &r, &p);
  if (rc != DOS_OK) return rc;
  if (p.trailing_sep) return DOS_ENOENT;
  if (r.is_root()) return DOS_ENOPATH;
  if (!r.exists) return DOS_ENOENT;
  if (attr) *attr = AttributesOf(r.host, r.st);
  return DOS_OK;
}

int DosSetAttributes(const char* path, uint8_t attr) {
  Parsed p;
  Resolved r;
  int rc = ParseAndResolve(path, &r, &p);
  if (rc == DOS_OK && p.trailing_sep) rc = DOS_ENOENT;
  if (rc == DOS_OK && r.is_root()) rc = DOS_ENOPATH;
  if (rc == DOS_OK && !r.exists) rc = DOS_ENOENT;
  if (rc == DOS_OK && (attr & DOS_ATTR_VOLUME)) rc = DOS_EACCES;
  if (rc == DOS_OK && (attr & DOS_ATTR_DIRECTORY) && !r.is_dir()) rc = DOS_EACCES;
  if (rc == DOS_OK) {
    ForgetHandleKnowledge(r.st);
    if (r.is_dir()) {
      StoreAttrib(r.host, r.st, attr & kDirKeptBits);
    } else {
      mode_t mode = r.st.st_mode & 07777;
      mode = (attr & DOS_ATTR_READONLY) ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
      if (chmod(r.host.c_str(), mode) != 0) {
        rc = DOS_EACCES;
      } else {
        StoreAttrib(r.host, r.st, attr & kKeptBits);
      }
    }
  }
  TranscriptEvent({{"event", "file"},
                   {"op", "attrib"},
                   {"path", rc == DOS_OK ? FullDosPath(r.drive, r.comps) : std::string(path ? path : "")},
                   {"attrib", attr},
                   {"result", rc}});
  return rc;
}

int DosGetFileDateTimeByPath(const char* path, uint16_t* date, uint16_t* time) {
  Resolved r;
  int rc = ParseAndResolve(path, &r);
  if (rc != DOS_OK) return rc;
  if (!r.exists || r.is_root()) return DOS_ENOENT;
  uint16_t d, t;
  DateOf(r.host, r.st, &d, &t);
  if (date) *date = d;
  if (time) *time = t;
  return DOS_OK;
}

int DosSetFileDateTimeByPath(const char* path, uint16_t date, uint16_t time) {
  Resolved r;
  int rc = ParseAndResolve(path, &r);
  if (rc == DOS_OK && (!r.exists || r.is_root())) rc = DOS_ENOENT;
  if (rc == DOS_OK) {
    ForgetHandleKnowledge(r.st);
    rc = ApplyDate(r.host, date, time);
  }
  FileEvent("date", rc == DOS_OK ? FullDosPath(r.drive, r.comps) : std::string(path ? path : ""), rc);
  return rc;
}

void DosSetTimeZone(const std::string& zone) { S().zone = zone.empty() ? "UTC" : zone; }
