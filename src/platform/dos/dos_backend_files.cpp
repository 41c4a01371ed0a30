// The DOS services of handles and replacements on drives served by a
// back-end other than a host directory (the services by path ask every
// drive's back-end: dos_drives, dos_find, dos_attributes): the paths are
// parsed and checked here as for a host directory, the handles and the
// current directories are the machine's own, and the back-end answers for
// its entries.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/dos/dos_faults.h"
#include "platform/dos/dos_journal.h"
#include "platform/fat/names.h"
#include "platform/dos/dos_state.h"
#include "platform/transcript/transcript.h"

namespace dos {

namespace {

// Gives the drive index a path names: "c:\X" gives 2, a path without a letter gives the current
// drive, and a non-letter before the colon gives -1, which BackendOfDrive turns into a null
// back-end.
int DriveIndexOf(const char* path) {
  if (path && path[0] && path[1] == ':') {
    char letter = path[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return -1;
    return letter - 'A';
  }
  return S().current;
}

}  // namespace

// Parses a path on a back-end drive. The back-end is the drive's.
int ParseOn(const char* path, bool allow_wild, Parsed* p, DriveBackend** backend) {
  int rc = ParsePath(path, allow_wild, p);
  if (rc != DOS_OK) return rc;
  *backend = ServedBy(p->drive);
  return *backend ? DOS_OK : DOS_EINVALDRIVE;
}

// The entry of a parsed path, as DOS sees it: its directories must exist
// (DOS_ENOPATH), the last component need not (exists stays false).
int LookupOn(DriveBackend* b, const Parsed& p, DriveEntry* e, bool* exists) {
  *exists = false;
  int rc = b->Lookup(p.comps, e);
  // A missing last component is an answer, not a failure, so a caller can tell a free name from an
  // error. `e` only counts when `exists` is true.
  if (rc == DOS_ENOENT) return DOS_OK;
  if (rc != DOS_OK) return rc;
  *exists = true;
  return DOS_OK;
}

// Takes ownership of `file`. The handle has no host descriptor, hence the -1 and the zeroed stat.
// If no handle can be made, the file is closed here, so the caller must not close it again.
int NewBackendHandle(const Parsed& p, int mode, std::unique_ptr<DriveFile> file, int* handle) {
  Resolved r;
  r.drive = p.drive;
  r.comps = p.comps;
  struct stat st {};
  int rc = NewHandle(-1, mode, r, st, handle);
  if (rc != DOS_OK) {
    file->Close();
    return rc;
  }
  HandleOf(*handle)->file = std::move(file);
  return DOS_OK;
}

// Answers only with a back-end set on the drive itself: null for a plain host directory, and never
// the journaling wrapper that ServedBy may return.
DriveBackend* BackendOfDrive(int drive) {
  if (drive < 0 || drive >= kDriveCount) return nullptr;
  return S().drives[drive].backend.get();
}

DriveBackend* ServedBy(int drive) {
  if (drive < 0 || drive >= kDriveCount) return nullptr;
  Drive& d = S().drives[drive];
  // A back-end set on the drive comes before the host directory beneath it; a drive with neither
  // gives null.
  DriveBackend* b = d.backend ? d.backend.get() : d.mapped ? d.host.get() : nullptr;
  if (!b || !DosJournalActive()) return b;
  // While a journal is open, every change is journaled on its way.
  if (!d.journaling || d.journaling->inner() != b)
    d.journaling = std::make_shared<JournalingBackend>(drive, b);
  return d.journaling.get();
}

DriveBackend* BackendFor(const char* path) { return BackendOfDrive(DriveIndexOf(path)); }

// Creates a temporary file beside the target, to be put in its place by BackendReplaceFile or
// dropped by BackendDiscardReplacement. `temp` stays an empty string unless everything succeeds.
int BackendCreateReplacement(const char* target, uint8_t attr, char* temp, int size, int* handle) {
  temp[0] = '\0';
  Parsed p;
  DriveBackend* b = nullptr;
  int rc = ParseOn(target, false, &p, &b);
  DriveEntry e;
  bool exists = false;
  // Besides refusing the root, this guarantees the last component that the loop below overwrites.
  if (rc == DOS_OK && (p.trailing_sep || p.comps.empty())) rc = DOS_ENOENT;
  if (rc == DOS_OK) rc = LookupOn(b, p, &e, &exists);
  if (rc == DOS_OK && exists && (e.is_dir() || (e.attrib & DOS_ATTR_READONLY))) rc = DOS_EACCES;
  if (rc == DOS_OK && (attr & (DOS_ATTR_VOLUME | DOS_ATTR_DIRECTORY))) rc = DOS_EACCES;
  std::string target_path = EventPath(target, p, rc == DOS_EINVALDRIVE ? rc : DOS_OK);
  std::unique_ptr<DriveFile> file;
  std::string temp_path;
  Parsed tp = p;
  // Tries up to 4096 names. A taken name goes round again; a failed lookup also reaches the
  // `continue`, but the loop condition then ends the search with its error.
  for (uint32_t i = 0; rc == DOS_OK && !file; ++i) {
    if (i == 4096) {
      rc = DOS_EACCES;
      break;
    }
    char name[16];
    // The counter is shared by the whole machine, so successive calls start from different names:
    // a counter of 25 gives "~1A.TMP".
    std::snprintf(name, sizeof name, "~%X.TMP", (S().next_temp++ & 0x0FFFFFFF) + 1);
    tp.comps.back() = name;
    temp_path = FullDosPath(tp.drive, tp.comps);
    // The path must fit the caller's buffer with its terminator: a size of 13 takes at most 12
    // characters.
    if (temp_path.size() >= static_cast<size_t>(DOS_MAX_PATH) ||
        temp_path.size() >= static_cast<size_t>(size)) {
      rc = DOS_ENOPATH;
      break;
    }
    bool taken = false;
    DriveEntry te;
    rc = LookupOn(b, tp, &te, &taken);
    if (rc != DOS_OK || taken) continue;
    rc = b->Create(tp.comps, attr, &file);
    if (rc != DOS_OK) break;
  }
  if (rc == DOS_OK) {
    S().replacing[temp_path] = Replacement{.target = target_path};
    rc = NewBackendHandle(tp, DOS_OPEN_READWRITE, std::move(file), handle);
    if (rc == DOS_OK) {
      std::snprintf(temp, static_cast<size_t>(size), "%s", temp_path.c_str());
    } else {
      // NewBackendHandle has already closed the file, so what is left to undo is the registration
      // and the file on the disk.
      S().replacing.erase(temp_path);
      b->Delete(tp.comps);
    }
  }
  FileEvent("create", target_path, rc);
  return rc;
}

int BackendReplaceFile(const char* temp, const char* target) {
  Move m;
  // Any failed lookup of the temporary file, the root or a directory as source comes out as
  // DOS_ENOENT.
  int rc = LookupMove(temp, target, &m, [](int found, const Move& move) {
    return found != DOS_OK || move.from.comps.empty() || move.source.is_dir() ? DOS_ENOENT : DOS_OK;
  });
  if (rc != DOS_OK) return rc;
  if (m.to.trailing_sep || m.to.comps.empty()) return DOS_ENOENT;
  if (m.target_exists && (m.target.is_dir() || (m.target.attrib & DOS_ATTR_READONLY))) return DOS_EACCES;
  rc = m.backend->Replace(m.from.comps, m.to.comps);
  // A replacement the journal could not keep the old file of is a write
  // of the file that failed.
  if (rc == DOS_EWRITE) JournalRefused(EventName(FullDosPath(m.to.drive, m.to.comps)));
  // Unregistered only on success: after a failed replacement the temporary file can still be
  // discarded.
  if (rc == DOS_OK) S().replacing.erase(FullDosPath(m.from.drive, m.from.comps));
  return rc;
}

int BackendDiscardReplacement(const char* temp) {
  Parsed p;
  DriveBackend* b = nullptr;
  int rc = ParseOn(temp, false, &p, &b);
  if (rc != DOS_OK) return rc;
  std::string full = FullDosPath(p.drive, p.comps);
  // Only a path registered by BackendCreateReplacement may be deleted this way; any other file is
  // refused with DOS_EACCES.
  if (S().replacing.count(full) == 0) return DOS_EACCES;
  S().replacing.erase(full);
  return b->Delete(p.comps);
}

// Frees the handle whatever the result. The writes are recorded once, as a total, and before the
// reset that clears the fields the record reads.
int BackendClose(OpenHandle& h) {
  int rc = h.file->Close();
  if (rc == DOS_OK) rc = DosFaultCheck(DosFault::kClose);
  if (h.wrote && !S().quiet) {
    TranscriptRecord("file")
        .Add("op", "write")
        .Add("path", h.dos_path)
        .Add("bytes", h.bytes_written)
        .Add("result", h.write_error)
        .Write();
  }
  h = OpenHandle{};
  return rc;
}

int BackendRead(OpenHandle& h, void* buf, uint32_t count, uint32_t* done) {
  uint32_t got = 0;
  int rc = h.file->ReadAt(h.pos, buf, count, &got);
  // The position moves by what was really read, even when the read reports an error.
  h.pos += got;
  if (done) *done = got;
  return rc;
}

int BackendWrite(OpenHandle& h, const void* buf, uint32_t count, uint32_t* done) {
  h.wrote = true;
  h.wrote_after_date = true;
  uint32_t put = 0;
  // Writing no bytes cuts or extends the file to the current position.
  int rc =
      count == 0 ? h.file->Truncate(h.pos) : h.file->WriteAt(h.pos, buf, DosFaultWriteLimit(count), &put);
  // A short write counts as a full disk: 200 of 512 bytes written gives DOS_EDISKFULL, yet the
  // position and `done` still advance by 200.
  if (rc == DOS_OK && put < count) rc = DOS_EDISKFULL;
  h.pos += put;
  h.bytes_written += put;
  // Keeps the latest failure for the record made at close; a later good write does not clear it.
  if (rc != DOS_OK) h.write_error = rc;
  if (done) *done = put;
  return rc;
}

// Origin 1 counts from the position, 2 from the end, any other value from the start. In a 100-byte
// file, -30 from the end gives 70, while -101 gives DOS_EINVALFUNC and leaves the position alone.
int BackendSeek(OpenHandle& h, int32_t offset, int origin, uint32_t* new_pos) {
  int64_t base = 0;
  if (origin == 1) base = static_cast<int64_t>(h.pos);
  if (origin == 2) base = static_cast<int64_t>(h.file->Size());
  int64_t r = base + offset;
  if (r < 0) return DOS_EINVALFUNC;
  h.pos = static_cast<uint64_t>(r);
  if (new_pos) *new_pos = static_cast<uint32_t>(r);
  return DOS_OK;
}

int BackendGetFileDateTime(OpenHandle& h, uint16_t* date, uint16_t* time) {
  uint16_t d = 0, t = 0;
  h.file->GetDateTime(&d, &t);
  if (date) *date = d;
  if (time) *time = t;
  return DOS_OK;
}

int BackendSetFileDateTime(OpenHandle& h, uint16_t date, uint16_t time) {
  int rc = h.file->SetDateTime(date, time);
  if (rc == DOS_OK) {
    h.date_set = true;
    // BackendWrite sets this again, so the flag tells whether a write came after the date was set.
    h.wrote_after_date = false;
    h.date = date;
    h.time = time;
  }
  FileEvent("date", h.dos_path, rc);
  return rc;
}

bool BackendHoldsFile(DriveBackend& backend, const std::string& dos_path) {
  std::string rest = dos_path.size() >= 2 && dos_path[1] == ':' ? dos_path.substr(2) : dos_path;
  DosComponents comps;
  std::string cur;
  // Runs one step past the end so the last component is handled like those before a separator:
  // "C:\WINDOWS\INSTALL.INF" gives {"WINDOWS", "INSTALL.INF"}. Repeated separators add nothing,
  // and ".." makes the answer false.
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && rest[i] != '\\' && rest[i] != '/') {
      cur += rest[i];
      continue;
    }
    if (!cur.empty()) {
      std::optional<std::string> n = dosnames::NormalizeComponent(cur, false);
      if (!n || cur == "..") return false;
      if (cur != ".") comps.push_back(*n);
    }
    cur.clear();
  }
  DriveEntry e;
  return !comps.empty() && backend.Lookup(comps, &e) == DOS_OK && !e.is_dir();
}

}  // namespace dos

using namespace dos;

int DosMapDriveBackend(char letter, std::shared_ptr<DriveBackend> backend) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z' || !backend) return DOS_EINVALDRIVE;
  Drive& d = S().drives[letter - 'A'];
  // Starts from a fresh drive, so nothing of an earlier mapping remains, including its journaling
  // wrapper.
  d = Drive{};
  d.mapped = true;
  d.backend = std::move(backend);
  return DOS_OK;
}

int DosServeHostDriveBy(char letter, std::shared_ptr<DriveBackend> backend) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z' || !backend) return DOS_EINVALDRIVE;
  Drive& d = S().drives[letter - 'A'];
  // A drive that already has a back-end is refused, so a second call for the same letter fails.
  if (!d.mapped || d.backend) return DOS_EINVALDRIVE;
  // The rest of the drive is kept. ServedBy sees that the back-end differs from the one its
  // wrapper holds and makes a new wrapper when a journal is open.
  d.backend = std::move(backend);
  return DOS_OK;
}
