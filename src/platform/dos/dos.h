// DOS services of the machine: drives A: to Z: over host directories.
//
// Every path here is a DOS path ("C:\APP\FILE.TXT", "APP/FILE.TXT",
// "\APP", "FILE.TXT"), resolved against the current drive and the current
// directory of its drive. No DOS path reaches outside the host directory of
// its drive. Results are DOS error codes: 0 for success.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/win16.h"

// DOS error codes the services report.
constexpr int DOS_OK = 0;
constexpr int DOS_EINVALFUNC = 1;
constexpr int DOS_ENOENT = 2;   // file not found
constexpr int DOS_ENOPATH = 3;  // path not found
constexpr int DOS_EMFILE = 4;   // too many open files
constexpr int DOS_EACCES = 5;   // access denied (read-only, directory, ...)
constexpr int DOS_EBADF = 6;    // invalid handle
constexpr int DOS_ENOMEM = 8;
constexpr int DOS_EINVALDRIVE = 15;  // invalid drive
constexpr int DOS_ECURDIR = 16;      // cannot remove the current directory
constexpr int DOS_ENOMOREFILES = 18;
constexpr int DOS_EWRITEPROTECT = 19;  // the disk is write-protected
constexpr int DOS_EWRITE = 29;         // write fault
constexpr int DOS_EREAD = 30;          // read fault
constexpr int DOS_EDISKFULL = 39;      // disk full
constexpr int DOS_EEXIST = 80;         // file exists
constexpr int DOS_EINVALNAME = 123;    // invalid name

// File attributes.
constexpr uint8_t DOS_ATTR_NORMAL = 0x00;
constexpr uint8_t DOS_ATTR_READONLY = 0x01;
constexpr uint8_t DOS_ATTR_HIDDEN = 0x02;
constexpr uint8_t DOS_ATTR_SYSTEM = 0x04;
constexpr uint8_t DOS_ATTR_VOLUME = 0x08;
constexpr uint8_t DOS_ATTR_DIRECTORY = 0x10;
constexpr uint8_t DOS_ATTR_ARCHIVE = 0x20;

constexpr int DOS_MAX_PATH = 144;

// Search record of find first / find next. It belongs to the caller, so
// searches can be nested; `reserved` carries the search's own position.
struct DosFindData {
  uint8_t reserved[21] = {};
  uint8_t attrib = 0;
  uint16_t wr_time = 0;  // DOS packed time
  uint16_t wr_date = 0;  // DOS packed date
  uint32_t size = 0;
  char name[13] = {};  // 8.3 name, upper case as the host name maps to DOS
};

struct DosDiskFree {
  uint16_t total_clusters = 0;
  uint16_t avail_clusters = 0;
  uint16_t sectors_per_cluster = 0;
  uint16_t bytes_per_sector = 0;
};

// --- Drive mapping (set up by the machine before the installer runs) ---------

// Maps drive letter ('A'..'Z') to a host directory. capacity: the drive's
// size in bytes, after which writes fail as on a full disk.
int DosMapDrive(char letter, const std::string& host_dir, std::optional<uint64_t> capacity = std::nullopt);
// Makes a drive mapped to a host directory write-protected, as a floppy
// with its tab open: it reads as before, and every change (a create, an
// open for writing, a delete, a rename, a make or remove directory, a
// change of attributes or of a date, a replacement) fails with
// DOS_EWRITEPROTECT. Mapping the letter again lifts it.
int DosWriteProtectDrive(char letter);
// Whether the drive is a host directory made write-protected.
bool DosDriveWriteProtected(char letter);
void DosUnmapAll();
// Whether the drive is a host directory (DosHostPath answers for its paths)
// rather than a disk of another kind (see dos_backend.h).
bool DosDriveIsHostDirectory(char letter);
// Forgets every mapping, open handle, search and kept attribute, and brings
// the current drive, time zone and code page back to their defaults.
void DosReset();
// How old (in seconds) a file's last change must be for the blocks read of
// it to be kept for later handles (2 by default; DosReset restores it).
// Tests that make their files just before reading them lower it.
void DosSetReadCacheSettle(int seconds);
bool DosDriveMapped(char letter);
// The host path for a DOS path, when it resolves inside its drive
// (the file itself need not exist; its directory must, for `must_exist_dir`).
std::optional<std::string> DosHostPath(const char* dos_path);
// The full DOS path (drive, root, components; existing components spelled
// as DOS shows them) of a DOS path relative to the current drive/directory.
std::optional<std::string> DosFullPath(const char* dos_path);

// --- Drives and directories ---------------------------------------------------

int DosGetDrive();                                     // current drive: 1 = A
int DosSetDrive(int drive);                            // 1 = A; DOS_EINVALDRIVE when unmapped
int DosGetCurrentDir(int drive, char* buf, int size);  // drive 0 = current; "\APP" form
int DosChangeDir(const char* path);                    // selects the drive first when the path names one
int DosMakeDir(const char* path);
int DosRemoveDir(const char* path);

// --- Files --------------------------------------------------------------------

int DosDeleteFile(const char* path);  // refuses read-only files and wildcards
int DosRename(const char* from, const char* to);
int DosFindFirst(const char* pattern, uint8_t attr_mask, DosFindData* data);
int DosFindNext(DosFindData* data);
int DosGetAttributes(const char* path, uint8_t* attr);
int DosSetAttributes(const char* path, uint8_t attr);
int DosGetFileDateTimeByPath(const char* path, uint16_t* date, uint16_t* time);
int DosSetFileDateTimeByPath(const char* path, uint16_t date, uint16_t time);
int DosGetFreeSpace(int drive, DosDiskFree* out);  // drive 0 = current

// --- Replacing a file ------------------------------------------------------------
//
// A file is replaced without ever being lost: the new content goes to a
// temporary file beside it, which takes its place in one step only once it
// is complete. Until then the events of the transcript show the temporary
// file under the name of the file it replaces, and on a drive with a
// capacity the room of that file counts as free for its writes.

// Creates the temporary file for `target` (which need not exist; its
// directory must) under an unused 8.3 name of its own in target's
// directory, open for reading and writing as DosCreate opens a file, with
// the attributes `attr`. Refuses what DosCreate refuses (a read-only or
// directory target, ...). Its full DOS path goes to `temp` (`size` bytes).
int DosCreateReplacement(const char* target, uint8_t attr, char* temp, int size, int* handle);
// As DosCreateReplacement, but where the host allows it the temporary file
// has no name on the drive until DosReplaceFile links it in the place of
// `target`, the only place it goes: only its handle, DosReplaceFile and
// DosDiscardReplacement reach it, by the name in `temp`. Nothing of it
// shows, nor is left behind when the run is killed, until then.
int DosCreateUnnamedReplacement(const char* target, uint8_t attr, char* temp, int size, int* handle);
// Puts the closed temporary file `temp` in the place of `target`, replacing
// the file there in one step. A read-only or directory target is refused.
int DosReplaceFile(const char* temp, const char* target);
// Removes a temporary file made by DosCreateReplacement that is not to be
// used (after its handle is closed); the target stays as it is.
int DosDiscardReplacement(const char* temp);
// Replaces the content of the file at `path` (made when absent, with the
// attributes `attr`) by `size` bytes in one step: they are written to a
// temporary file made as DosCreateUnnamedReplacement makes it, which takes
// the file's place once complete, or goes again when any step fails (the
// file stays as it was). Refuses what DosCreateReplacement refuses; a write
// cut short is DOS_EDISKFULL. It writes no events of its own to the
// transcript: the caller tells of the change as it sees it.
int DosReplaceContent(const char* path, uint8_t attr, const void* data, size_t size);
// Removes the temporary file of every replacement not put in place (a run
// or a command stopped while writing one); DosReset does it first.
void DosDiscardAllReplacements();
// The name the transcript gives a file: the target of the replacement it
// is the temporary file of, else the full DOS path itself.
std::string DosReplacedName(const std::string& full_dos_path);

// --- Handles (shared by _lopen and the buffered streams) -------------------------

// Open modes for DosOpen.
constexpr int DOS_OPEN_READ = 0;
constexpr int DOS_OPEN_WRITE = 1;
constexpr int DOS_OPEN_READWRITE = 2;

int DosOpen(const char* path, int mode, int* handle);
int DosCreate(const char* path, uint8_t attr, int* handle);  // truncates an existing file
int DosClose(int handle);
int DosRead(int handle, void* buf, uint32_t count, uint32_t* done);
int DosWrite(int handle, const void* buf, uint32_t count, uint32_t* done);  // short on a full disk
int DosSeek(int handle, int32_t offset, int origin, uint32_t* new_pos);     // origin 0, 1, 2
int DosGetFileDateTime(int handle, uint16_t* date, uint16_t* time);
int DosSetFileDateTime(int handle, uint16_t date, uint16_t time);

// --- Dates ---------------------------------------------------------------------

// The zone in which file dates are kept ("UTC" by default).
void DosSetTimeZone(const std::string& zone);
// Code page for bytes 0x80-0xFF of DOS names (437 by default).
void DosSetCodePage(int code_page);

// Whether the names of host directories are kept current through inotify
// (on by default). Off, a directory's names are reread whenever its mtime
// has changed or is too recent to show a later change. DosReset turns it on.
void DosUseNameWatches(bool on);
// Whether DosCreateUnnamedReplacement may make files without a name (on by
// default, where the host allows it). Off, it makes them as
// DosCreateReplacement does, as on a host file system without them.
// DosReset turns it on.
void DosUseUnnamedFiles(bool on);

// The full DOS path ("C:\\APP\\FILE.TXT") of an open handle, or "".
std::string DosHandlePath(int handle);
