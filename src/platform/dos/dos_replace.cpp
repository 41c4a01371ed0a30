// Replacing a file: its new content is written to a temporary file in the
// same directory, which takes the file's place in one rename(2) once it is
// complete, so a failed write never costs the old file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos_state.h"

namespace dos {

namespace {

// Names tried for a temporary file before giving up: "~1.TMP", "~2.TMP", ...
constexpr uint32_t kTempTries = 4096;
constexpr uint32_t kTempCounterMask = 0x0FFFFFFF;  // seven hex digits after '~'

// A file a replacement may take the place of: absent, or a file DOS may
// write (not a directory, not read-only).
int CheckReplaceable(const Parsed& p, const Resolved& r) {
  if (p.trailing_sep || r.is_root()) return DOS_ENOENT;
  if (r.exists && (r.is_dir() || (AttributesOf(r.host, r.st) & DOS_ATTR_READONLY))) return DOS_EACCES;
  return DOS_OK;
}

// The room a file takes on its drive (a symbolic link takes none).
int64_t OwnBytes(const std::string& host) {
  struct stat st {};
  if (lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace

}  // namespace dos

using namespace dos;

int DosCreateReplacement(const char* target, uint8_t attr, char* temp, int size, int* handle) {
  if (!handle || !temp || size <= 0) return DOS_EINVALFUNC;
  if (BackendFor(target)) return BackendCreateReplacement(target, attr, temp, size, handle);
  temp[0] = '\0';
  Parsed p;
  int rc = ParsePath(target, false, &p);
  Resolved r;
  if (rc == DOS_OK) rc = Resolve(p, &r);
  if (rc == DOS_OK) rc = CheckReplaceable(p, r);
  if (rc == DOS_OK && (attr & (DOS_ATTR_VOLUME | DOS_ATTR_DIRECTORY))) rc = DOS_EACCES;
  std::string target_path = EventPath(target, p, rc == DOS_EINVALDRIVE ? rc : DOS_OK);
  int fd = -1;
  Resolved tr;
  std::string temp_path;
  for (uint32_t i = 0; rc == DOS_OK && fd < 0; ++i) {
    if (i == kTempTries) {
      rc = DOS_EACCES;
      break;
    }
    char name[16];
    std::snprintf(name, sizeof name, "~%X.TMP", (S().next_temp++ & kTempCounterMask) + 1);
    Parsed tp = p;
    tp.comps.back() = name;
    temp_path = FullDosPath(tp.drive, tp.comps);
    if (temp_path.size() >= static_cast<size_t>(DOS_MAX_PATH) ||
        temp_path.size() >= static_cast<size_t>(size)) {
      rc = DOS_ENOPATH;  // no room for the temporary file's path
      break;
    }
    int found = Resolve(tp, &tr);
    if (found != DOS_OK) {
      rc = found == DOS_ENOENT ? DOS_ENOPATH : found;
      break;
    }
    if (tr.exists) continue;
    fd = open(tr.host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) rc = errno == ENOSPC ? DOS_EDISKFULL : DOS_EACCES;
  }
  if (rc == DOS_OK) {
    struct stat st {};
    uint8_t bits = static_cast<uint8_t>((attr & kKeptBits) | DOS_ATTR_ARCHIVE);
    if (fstat(fd, &st) == 0) {
      ForgetKept(st);
      if (bits != DOS_ATTR_ARCHIVE) StoreAttrib(tr.host, st, bits, fd);
    }
    S().replacing[temp_path] = target_path;
    rc = NewHandle(fd, DOS_OPEN_READWRITE, tr, st, handle);
    if (rc == DOS_OK) {
      OpenHandle* h = HandleOf(*handle);
      h->make_readonly = (attr & DOS_ATTR_READONLY) != 0;
      h->archived = true;
      h->date_recorded = false;
      h->credit = r.exists ? static_cast<uint64_t>(OwnBytes(r.host)) : 0;
      std::snprintf(temp, static_cast<size_t>(size), "%s", temp_path.c_str());
    } else {
      S().replacing.erase(temp_path);
      unlink(tr.host.c_str());
    }
  }
  FileEvent("create", target_path, rc);
  return rc;
}

int DosReplaceFile(const char* temp, const char* target) {
  if (BackendFor(temp) || BackendFor(target)) return BackendReplaceFile(temp, target);
  Parsed pf, pt;
  Resolved rf, rt;
  int rc = ParseAndResolve(temp, &rf, &pf);
  if (rc != DOS_OK) return rc;
  if (!rf.exists || rf.is_root() || rf.is_dir()) return DOS_ENOENT;
  rc = ParseAndResolve(target, &rt, &pt);
  if (rc != DOS_OK) return rc == DOS_ENOENT ? DOS_ENOPATH : rc;
  if (pt.drive != pf.drive) return DOS_EACCES;  // not the same device
  rc = CheckReplaceable(pt, rt);
  if (rc != DOS_OK) return rc;
  int64_t replaced = rt.exists ? OwnBytes(rt.host) : 0;
  if (rename(rf.host.c_str(), rt.host.c_str()) != 0) return DOS_EACCES;
  if (rt.exists) {
    ForgetKept(rt.st);
    ForgetHandleBlocks(rt.st);
    AdjustUsed(rt.drive, -replaced);
  }
  S().replacing.erase(FullDosPath(pf.drive, pf.comps));
  return DOS_OK;
}

int DosDiscardReplacement(const char* temp) {
  if (BackendFor(temp)) return BackendDiscardReplacement(temp);
  Parsed p;
  Resolved r;
  int rc = ParseAndResolve(temp, &r, &p);
  if (rc != DOS_OK) return rc;
  std::string full = FullDosPath(p.drive, p.comps);
  // Only a temporary file of a replacement, never another file.
  if (S().replacing.count(full) == 0) return DOS_EACCES;
  S().replacing.erase(full);
  if (!r.exists) return DOS_ENOENT;
  if (r.is_dir()) return DOS_EACCES;
  int64_t bytes = OwnBytes(r.host);
  if (unlink(r.host.c_str()) != 0) return DOS_EACCES;
  ForgetKept(r.st);
  ForgetHandleBlocks(r.st);
  AdjustUsed(r.drive, -bytes);
  return DOS_OK;
}

void DosDiscardAllReplacements() {
  std::vector<std::string> pending;
  for (const auto& entry : S().replacing) pending.push_back(entry.first);
  for (const std::string& temp : pending) DosDiscardReplacement(temp.c_str());
  S().replacing.clear();
}
