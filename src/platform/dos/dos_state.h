// The DOS services' own state and the helpers their parts share: drives
// over host directories, with path resolution and containment (dos_paths),
// the names of host directories (dos_names_cache), kept attributes and dates
// (dos_attributes), find first/next (dos_find), file handles (dos_handles),
// and drives, directories and free space (dos_drives).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_backend.h"
#include "platform/dos/host_dir_backend.h"
#include "platform/dos/journaling_backend.h"

class ContentHash;

namespace dos {

constexpr int kDriveCount = 26;
constexpr int kMaxHandles = 64;
constexpr int kMaxSearches = 128;
constexpr uint8_t kKeptBits = DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE;
// A handle reads ahead and gathers its writes in blocks of this size.
constexpr uint32_t kHandleBlock = 128 * 1024;
// A read of at least this many bytes (a file copy's transfer) that the
// handle's block does not serve goes to the caller's buffer directly;
// smaller ones (a stream's buffer of 32 KiB) go through the block.
constexpr uint32_t kDirectTransfer = 60 * 1024;
// A handle's first write, when it is of more bytes than a stream's buffer
// holds (a small file copied in one transfer), goes straight to the host:
// it would only be copied into the block and handed on at the close.
constexpr uint32_t kStreamWrite = 32 * 1024;
// Blocks of files read again and again (an archive whose headers are
// walked from the start for every member) are kept across handles, up to
// this many bytes, for files no larger than that.
constexpr uint64_t kReadCacheBytes = 6 * 1024 * 1024;
// Only a file whose change time is this many seconds old has its blocks
// kept (a change within the file system clock's step could hide otherwise).
constexpr int kReadCacheSettleSeconds = 2;
// Blocks of closed handles kept for the next handles (so a copy of many
// files does not ask the host for fresh memory for every file).
constexpr size_t kSpareBlocks = 4;

struct Drive {
  bool mapped = false;
  std::string host_root;  // real path, no trailing '/'
  std::optional<uint64_t> capacity;
  bool write_protected = false;  // every change fails with DOS_EWRITEPROTECT
  // Bytes under host_root, while known: counted once by a walk of the tree
  // and then kept up to date by every change made through the machine.
  std::optional<uint64_t> used;
  bool used_changed = false;     // adjusted since the last walk
  int64_t walked_at = 0;         // monotonic nanoseconds of the last walk
  int64_t walk_ns = 0;           // what it took
  std::vector<std::string> cwd;  // DOS components of the current directory
  // A disk of another kind (an image, an archive, a set): it answers for
  // every path of the drive, and host_root is empty.
  std::shared_ptr<DriveBackend> backend;
  // The host directory's own back-end, through which the DOS services
  // reach it (while no other back-end serves the drive).
  std::shared_ptr<HostDirBackend> host;
  // The journal's wrapper of the back-end that serves the drive (made
  // while a journal is open).
  std::shared_ptr<JournalingBackend> journaling;
};

struct OpenHandle {
  bool used = false;
  int fd = -1;
  int mode = DOS_OPEN_READ;
  std::string dos_path;
  std::string host_path;
  int drive = 0;
  bool wrote = false;
  uint64_t bytes_written = 0;
  int write_error = DOS_OK;
  bool date_set = false;
  bool wrote_after_date = false;
  uint16_t date = 0;
  uint16_t time = 0;
  bool make_readonly = false;  // created with the read-only attribute
  bool journaled = false;      // opened to change the file: its state after is journaled at close
  bool unnamed = false;        // a temporary file without a name: nothing of it shows until it is linked
  bool archived = false;       // its kept attribute is known to hold the archive bit
  bool date_recorded = true;   // it may hold a kept date
  // The hash of the file's bytes [0, hashed) while the file started empty
  // with this handle and every byte of it came through it in order, for
  // its journal (only while its changes are journaled); null once a write
  // elsewhere, a short or failed one or a change by path breaks that.
  std::shared_ptr<ContentHash> hash;
  uint64_t hashed = 0;
  uint64_t credit = 0;  // bytes of the file it is to replace, free for its writes
  dev_t dev = 0;
  ino_t ino = 0;
  uint64_t pos = 0;  // the file position; every host read and write names its offset
  // The handle's block, as a disk cache keeps it: the file's bytes
  // [block_start, block_start + block_len) as read, or, when dirty, bytes
  // written there that the host does not have yet. Allocated at first use.
  std::unique_ptr<uint8_t[]> block;
  uint64_t block_start = 0;
  uint32_t block_len = 0;
  bool dirty = false;
  bool block_ends_file = false;  // the read that filled the block reached the end of the file
  int flush_error = DOS_OK;      // the first gathered write the host refused
  // The open file of a back-end drive (fd is -1).
  std::unique_ptr<DriveFile> file;
  // A read-only handle of a file whose blocks may be kept: its blocks start
  // at multiples of kHandleBlock and are shared with the read cache, under
  // the identity, size and times the file had when the first was read.
  bool cacheable = false;
  bool cache_key_known = false;
  struct stat cache_key {};
  std::shared_ptr<const uint8_t[]> cached;  // the bytes of the block, when kept
};

// A block kept by the read cache: the file's bytes [start, start + len)
// while it has the identity, size and times of `key`.
struct CachedBlock {
  struct stat key {};
  uint64_t start = 0;
  uint32_t len = 0;
  bool ends_file = false;
  std::shared_ptr<const uint8_t[]> data;
  uint64_t last_use = 0;
};

struct Search {
  bool used = false;
  uint32_t serial = 0;
  std::vector<DosFindData> entries;
  size_t next = 0;
};

// What the host file system cannot hold, kept by file identity when it
// refuses extended attributes.
struct FileId {
  dev_t dev;
  ino_t ino;
  bool operator<(const FileId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

// A date as set, with the host time it was stored as: while the host time
// is unchanged, the date reads back exactly as set.
struct DateRecord {
  uint16_t date = 0;
  uint16_t time = 0;
  int64_t sec = 0;
  int64_t nsec = 0;
};

struct KeptInfo {
  std::optional<uint8_t> attrib;
  std::optional<DateRecord> date;
};

// A subdirectory of a watched directory as a lookup found it: its host name
// and lstat. It holds until the watch reports any change of the
// directory's names.
struct KnownSubdir {
  std::string host_name;
  struct stat st {};
};

// The DOS names of one host directory: DOS name -> its host names in host
// order.
struct DirNames {
  dev_t dev = 0;
  ino_t ino = 0;
  int watch = -1;  // inotify watch, or -1
  struct timespec mtime {};
  bool settled = false;
  bool filled = false;  // names read (a directory watched for its subdirectories alone has none)
  std::map<std::string, std::vector<std::string>> names;
  // Only while watched: by DOS name.
  std::map<std::string, KnownSubdir> subdirs;
  uint64_t last_use = 0;
  uint64_t born = 0;  // the cache's clock when the entry was made
};

struct NameCache {
  bool use_watches = true;
  bool tried = false;
  int fd = -1;                           // inotify instance, or -1
  std::map<std::string, DirNames> dirs;  // by host path
  std::map<int, std::string> by_watch;
  uint64_t clock = 0;
  // One DOS service takes in the watches' reports once, at its first
  // lookup (see ServiceScope).
  int service_depth = 0;
  uint64_t service_serial = 0;
  uint64_t drained_serial = 0;
};

// The machine's time zone as its offsets from UTC, read once when the zone
// is set: offsets[i] (seconds east) holds from host time starts[i] to the
// next start. Empty in UTC.
struct ZoneTable {
  std::vector<int64_t> starts;
  std::vector<int32_t> offsets;
};

// A replacement being written: its temporary file lies in the directory
// `dir` holds open (the one its target was resolved in, so putting it in
// place takes no new lookup of the path).
struct Replacement {
  std::string target;  // full DOS path of the file it replaces, the name its events show
  int dir = -1;        // O_PATH descriptor of the directory, or -1
  std::string dir_host;
  struct stat dir_st {};
  std::string temp_name;    // host names in that directory
  std::string target_name;  // the target's host name as resolved when the temporary was made
  // A temporary file without a name (O_TMPFILE): its descriptor, kept
  // after its handle closes, through which it is linked into place; -1 for
  // one made under temp_name.
  int file = -1;
  int drive = 0;
};

struct DosState {
  Drive drives[kDriveCount];
  int current = 2;  // 0 = A
  OpenHandle handles[kMaxHandles];
  int dirty_handles = 0;                                 // handles holding gathered writes
  std::vector<std::unique_ptr<uint8_t[]>> spare_blocks;  // at most kSpareBlocks
  std::vector<CachedBlock> read_cache;
  int read_cache_settle = kReadCacheSettleSeconds;
  uint64_t read_cache_clock = 0;
  Search searches[kMaxSearches];
  uint32_t next_serial = 1;
  std::map<FileId, KeptInfo> kept;
  std::string zone = "UTC";
  ZoneTable zone_table;
  int code_page = 437;
  NameCache names;
  // Replacements being written, by the full DOS path of each temporary file.
  std::map<std::string, Replacement> replacing;
  uint32_t next_temp = 0;
  // While above 0, the services write no events to the transcript: a caller
  // that makes one change of several services tells of it itself.
  int quiet = 0;
  int unnamed_links = -1;  // whether files without a name can be linked into place; -1 until known
  // Path lookups made so far; and the file that a search for one name has
  // just found, which the next open of that name may take without walking
  // the path again, as long as no other lookup came between.
  // Which kept extended attributes settled files hold, by identity and
  // change time (any change to a file's extended attributes moves it).
  struct KeptListing {
    struct timespec ctime {};
    bool attrib = true;
    bool date = true;
  };
  std::map<FileId, KeptListing> kept_listings;
  uint64_t lookups = 0;
  struct FoundFile {
    bool valid = false;
    uint64_t lookup = 0;  // the lookup it came from
    int drive = 0;
    std::vector<std::string> comps;
    std::string host;
    struct stat st {};
    struct stat parent_st {};
  } found;
};

// The one state every DOS service keeps its data in.
DosState& S();

// Paths.

struct Parsed {
  int drive = 0;                   // 0 = A
  std::vector<std::string> comps;  // normalized DOS components
  bool trailing_sep = false;
  bool names_drive = false;
  bool has_wildcards = false;
  bool whole = false;  // every component was read (a parse that failed part way leaves it false)
};

struct Resolved {
  int drive = 0;
  std::vector<std::string> comps;
  std::string host;  // host path of the named entry (existing or to be made)
  bool exists = false;
  bool link = false;  // the named entry is a symbolic link (one that stays inside the drive)
  struct stat st {};
  struct stat parent_st {};  // the directory that holds the named entry (zeroed for the root)
  bool is_root() const { return comps.empty(); }
  bool is_dir() const { return exists && S_ISDIR(st.st_mode); }
};

// Marks one DOS service that makes no change on a drive before its last
// lookup: the host's changes reach the names cache once, at its first
// lookup, instead of at each. Every service without one takes them in at
// each lookup.
class ServiceScope {
 public:
  ServiceScope();
  ~ServiceScope();
  ServiceScope(const ServiceScope&) = delete;
  ServiceScope& operator=(const ServiceScope&) = delete;
};

// Applies what the watches reported to the names cache (once per
// ServiceScope).
void TakeHostChanges();

int ParsePath(const char* path, bool allow_wild, Parsed* out);
// DOS_EWRITEPROTECT for a drive made write-protected, else DOS_OK: asked
// by every service right before it changes the drive.
int WriteAllowed(int drive);
std::string FullDosPath(int drive, const std::vector<std::string>& comps);
bool LinkContained(const std::string& root, const std::string& host_path);
// `known_dir_ok`: when the last component is a directory a watch still
// vouches for, its lstat as the lookup that found it saw it may stand (its
// identity and type hold; its times and mode may be older).
int Resolve(const Parsed& p, Resolved* r, bool known_dir_ok = false);
int ParseAndResolve(const char* path, Resolved* r, Parsed* parsed_out = nullptr);
// Remembers an existing file (not a link) that a search for its name has
// just looked up, for TakeFoundFile.
void KeepFoundFile(const Resolved& r);
// The file KeepFoundFile remembered, when p names it, no other lookup came
// between and the host still shows the same file there (one lstat); it is
// taken once.
bool TakeFoundFile(const Parsed& p, Resolved* r);
// Opens the resolved entry with flags (O_NOFOLLOW is added): a link that
// stays inside the drive is opened at its target, checked again; any other
// link, planted since the lookup or not, fails with ELOOP.
int OpenResolved(const Resolved& r, int flags, mode_t mode = 0);

// Names of host directories.

const DirNames* NamesOf(const std::string& host_dir, const struct stat& dir_st);
// The cache's entry of the host directory host_dir (whose stat is dir_st)
// while a watch reports its changes, made (with a watch, its names unread)
// when there is none; nullptr without watches.
DirNames* WatchedDir(const std::string& host_dir, const struct stat& dir_st);
std::optional<std::string> FindHostEntry(const std::string& host_dir, const struct stat& dir_st,
                                         const std::string& dos_name, struct stat* st);

// Kept attributes and dates.

// Which of the kept extended attributes a file may hold, from one listing
// (a file holding neither costs one call instead of two).
struct KeptXattrs {
  bool attrib = true;
  bool date = true;
};

// `st` is the file's stat: a listing of a file whose last change is
// settled (over kReadCacheSettleSeconds old) is kept for the next search.
KeptXattrs ListKeptXattrs(const std::string& host, const struct stat& st);
void StoreAttrib(const std::string& host, const struct stat& st, uint8_t bits, int fd = -1);
void ForgetKept(const struct stat& st);
uint8_t AttributesOf(const std::string& host, const struct stat& st, bool may_hold = true);
void MarkArchive(const std::string& host, int fd);
// The machine's present date and time as DOS packs them, in its time zone.
void DosDateTimeNow(uint16_t* date, uint16_t* time);
void DateOf(const std::string& host, const struct stat& st, uint16_t* date, uint16_t* time, int fd = -1,
            bool may_hold = true);
int ApplyDate(const std::string& host, uint16_t date, uint16_t time, int fd = -1, bool* recorded = nullptr);

// Free space.

uint64_t BytesUnder(const std::string& dir);
// Walks the drive's tree for its use.
void CountUsed(Drive& d);
// Whether the last walk is old enough, against what it cost, for another at
// a writer's first write (so what the host changed is seen in time).
bool UsedStale(const Drive& d);
// A change of `delta` bytes made through the machine on drive `drive`.
void AdjustUsed(int drive, int64_t delta);

// Handles.

void ForgetHandleKnowledge(const struct stat& st);
OpenHandle* HandleOf(int handle);
int NewHandle(int fd, int mode, const Resolved& r, const struct stat& st, int* handle);
// A handle of a file a back-end opened (`created`: by a create): a host
// directory's file is run by the handle with its descriptor, through its
// blocks; another's is asked for each read and write.
int AttachFile(const Parsed& p, int mode, std::unique_ptr<DriveFile> file, bool created, int* handle);
// A handle of a file that starts empty (made or truncated by it) hashes
// what it writes, for the journal, while the file's changes are journaled.
void StartContentHash(OpenHandle& h);
// Writes every handle's gathered bytes to the host: before anything that
// must see the files as the handles wrote them (paths, sizes, free space).
void FlushPendingWrites();
// After the file was changed by path (truncated): what its handles read of
// it before is gone.
void ForgetHandleBlocks(const struct stat& st);
// The read cache's blocks of a file go (it is being written).
void ForgetCachedBlocks(dev_t dev, ino_t ino);

// Searches.

// Starts a search over its matches (none: DOS_ENOENT) and fills the record
// with the first.
int StartSearch(std::vector<DosFindData> entries, DosFindData* data);
DosFindData MakeFindEntry(const std::string& name, uint8_t attrib, uint16_t date, uint16_t time,
                          uint32_t size);
// Whether an entry's attributes pass a search's attribute mask.
bool MaskAdmits(uint8_t attrib, uint8_t mask);

// Host directories as drive back-ends (host_dir_backend.cpp) share these
// steps with the DOS services.

// The entry a host directory shows for an existing file or directory
// (its lstat, or its target's stat for a link that stays inside).
DriveEntry HostEntryOf(const std::string& dos_name, const std::string& host, const struct stat& st);
// The entries of a resolved host directory whose DOS names match the
// pattern (in 11-character form) and whose attributes pass the mask, in
// DOS name order: files and directories only, links that stay inside the
// drive at their targets.
void ListHostDir(int drive, const Resolved& dir, const std::string& pattern11, uint8_t attr_mask,
                 std::vector<DriveEntry>* out);
// The label a host directory's drive shows ("DRIVE_C").
std::string HostVolumeLabel(int drive);
// Removes the resolved file (checked by the caller) and forgets what the
// machine knew of it.
int DeleteResolved(const Resolved& r);
// Makes or truncates the resolved file (checked by the caller), open for
// reading and writing, with the attribute bits DOS keeps: its descriptor
// and stat, and whether it is new.
int CreateResolved(const Resolved& r, uint8_t attr, int* fd, struct stat* st, bool* fresh);
// Sets the attributes or the date of the resolved entry, through a
// descriptor pinned to the entry the lookup found.
int SetAttributesResolved(const Resolved& r, uint8_t attr);
int SetDateResolved(const Resolved& r, uint16_t date, uint16_t time);
// The free space of a drive over a host directory.
int HostFreeSpace(Drive& d, DosDiskFree* out);

// Back-end drives (dos_backend_files.cpp): the services by path ask the drive's
// back-end; the services of handles and replacements ask first whether
// their path is on one, and hand it over.

// The back-end the DOS services ask for the drive's entries: its own, or
// the host directory's.
DriveBackend* ServedBy(int drive);
// Parses a path and finds the back-end that serves its drive
// (DOS_EINVALDRIVE when none does).
int ParseOn(const char* path, bool allow_wild, Parsed* p, DriveBackend** backend);
// The entry of a parsed path, as DOS sees it: its directories must exist
// (DOS_ENOPATH), the last component need not (exists stays false).
int LookupOn(DriveBackend* b, const Parsed& p, DriveEntry* e, bool* exists);

// The two paths of a rename or a replace, on one back-end drive.
struct Move {
  Parsed from, to;
  DriveBackend* backend = nullptr;
  DriveEntry source, target;
  bool target_exists = false;
};

// Parses and looks up the two paths of a move as DOS does: both on the same
// drive (DOS_EACCES otherwise: not the same device), then the source's
// entry, which `check_source` judges from its lookup's result (DOS_OK to go
// on, else the call's result), then the target's directories (DOS_ENOPATH
// when one is missing).
template <class CheckSource>
inline int LookupMove(const char* from, const char* to, Move* m, CheckSource check_source) {
  int rc = ParsePath(from, false, &m->from);
  if (rc != DOS_OK) return rc;
  rc = ParsePath(to, false, &m->to);
  if (rc != DOS_OK) return rc == DOS_ENOENT ? DOS_ENOPATH : rc;
  if (m->to.drive != m->from.drive) return DOS_EACCES;
  m->backend = ServedBy(m->from.drive);
  if (!m->backend) return DOS_EACCES;
  rc = check_source(m->backend->Lookup(m->from.comps, &m->source), *m);
  if (rc != DOS_OK) return rc;
  rc = LookupOn(m->backend, m->to, &m->target, &m->target_exists);
  return rc == DOS_ENOENT ? DOS_ENOPATH : rc;
}

// The back-end of the drive a path names (or of the current drive), or null.
DriveBackend* BackendFor(const char* path);
DriveBackend* BackendOfDrive(int drive);
int BackendCreateReplacement(const char* target, uint8_t attr, char* temp, int size, int* handle);
int BackendReplaceFile(const char* temp, const char* target);
int BackendDiscardReplacement(const char* temp);
// A handle of an open file of a back-end.
int NewBackendHandle(const Parsed& p, int mode, std::unique_ptr<DriveFile> file, int* handle);
int BackendClose(OpenHandle& h);
int BackendRead(OpenHandle& h, void* buf, uint32_t count, uint32_t* done);
int BackendWrite(OpenHandle& h, const void* buf, uint32_t count, uint32_t* done);
int BackendSeek(OpenHandle& h, int32_t offset, int origin, uint32_t* new_pos);
int BackendGetFileDateTime(OpenHandle& h, uint16_t* date, uint16_t* time);
int BackendSetFileDateTime(OpenHandle& h, uint16_t date, uint16_t time);

// The journal of the run's changes (dos_journal.cpp): the state of a host
// entry before the machine first changes it (with its content when
// `content`: a file about to be rewritten, truncated, deleted or renamed)
// and after each change. Nothing while no journal is open.
// JournalBefore returns DOS_OK, or DOS_EWRITE when the record (or the copy
// of the old content) could not be written and synced: the service then
// makes no change and fails with that error.

[[nodiscard]] int JournalBefore(int drive, const std::string& host, const std::string& dos_path,
                                bool content);
void JournalAfter(int drive, const std::string& host);
// The states after one change of two entries of a drive (a rename's), in
// one write; `first_gone`: the first is known to be gone (a name renamed
// away that no other spelling can name).
void JournalAfterBoth(int drive, const std::string& first, bool first_gone, const std::string& second);
// Whether the entry's changes are journaled now (a journal is open and has
// its state before).
bool JournalWatches(int drive, const std::string& host);
// Whether the changes of the drive are journaled.
bool JournalOn(int drive);
// A handle is closing, its descriptor still open: the file's state after,
// when the handle is journaled, taken through the descriptor while its
// path still names the file. When it wrote, its hash (see OpenHandle) is
// kept for the file's records when the file is of the length it hashed;
// else what was kept of the file's bytes goes.
void JournalAfterClose(const OpenHandle& h);
// The same for an entry of a drive that is not a host directory (an image),
// by its components from the drive's root, read through the back-end.
[[nodiscard]] int JournalBackendBefore(int drive, const std::vector<std::string>& comps, bool content);
void JournalBackendAfter(int drive, const std::vector<std::string>& comps);
// The same for an entry of any drive by its components: a host
// directory's entry is journaled by its host path, as resolved before the
// change.
[[nodiscard]] int JournalEntryBefore(int drive, const std::vector<std::string>& comps, bool content);
void JournalEntryAfter(int drive, const std::vector<std::string>& comps);
// A host file's handle takes its journaling over (its state after is
// taken at its close).
void JournalEntryHandedOver(int drive, const std::vector<std::string>& comps);
// After a rename: both entries' states in one write.
void JournalEntriesAfter(int drive, const std::vector<std::string>& from, const std::vector<std::string>& to);

// Events.

void FileEvent(const char* op, const std::string& path, int result);
// A replacement refused because the journal could not keep the state of
// the file it replaces: the file's write fails (a `write` event of the
// target with DOS_EWRITE), as any file the run could not write.
void JournalRefused(const std::string& target);
// The path events show for a full DOS path: a replacement being written
// shows as the file it replaces.
std::string EventName(const std::string& full_dos_path);
std::string EventPath(const char* raw, const Parsed& p, int parse_rc);

}  // namespace dos
