// KERNEL file services: OpenFile with its search for a bare name, and the
// _l* functions on DOS handles.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_state.h"

namespace {

bool HasDirectoryPart(const char* name) { return std::strpbrk(name, "\\/:") != nullptr; }

bool IsExistingFile(const std::string& dos_path) {
  uint8_t attr = 0;
  return DosGetAttributes(dos_path.c_str(), &attr) == DOS_OK &&
         !(attr & (DOS_ATTR_DIRECTORY | DOS_ATTR_VOLUME));
}

std::string JoinDos(const std::string& dir, const char* name) {
  if (dir.empty()) return name;
  char last = dir.back();
  if (last == '\\' || last == '/' || last == ':') return dir + name;
  return dir + "\\" + name;
}

void FillOf(OFSTRUCT* of, const std::string& path, int error) {
  if (!of) return;
  of->cBytes = static_cast<BYTE>(sizeof(OFSTRUCT));
  of->nErrCode = static_cast<WORD>(error);
  std::optional<std::string> full = DosFullPath(path.c_str());
  std::snprintf(of->szPathName, sizeof of->szPathName, "%s", full ? full->c_str() : path.c_str());
  char drive = of->szPathName[0];
  of->fFixedDisk = (drive != 'A' && drive != 'B') ? 1 : 0;
}

}  // namespace

std::vector<std::string> KernelSearchDirs() {
  const KernelState& k = Kernel();
  std::vector<std::string> dirs;
  dirs.push_back("");  // the current directory
  dirs.push_back(k.windows_dir);
  dirs.push_back(JoinDos(k.windows_dir, "SYSTEM"));
  dirs.push_back(k.program_dir);
  std::string path = k.dos_path;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(';', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (!dir.empty()) dirs.push_back(dir);
    start = end + 1;
  }
  return dirs;
}

std::optional<std::string> KernelFindFile(const char* name) {
  if (!name || !*name) return std::nullopt;
  if (HasDirectoryPart(name)) {
    if (IsExistingFile(name)) return std::string(name);
    return std::nullopt;
  }
  for (const std::string& dir : KernelSearchDirs()) {
    std::string candidate = JoinDos(dir, name);
    if (IsExistingFile(candidate)) return candidate;
  }
  return std::nullopt;
}

HFILE OpenFile(LPCSTR name, OFSTRUCT* of, UINT style) {
  if (!name) return HFILE_ERROR;
  if (style & OF_PARSE) {
    FillOf(of, name, 0);
    return 0;
  }
  int handle = 0;
  if (style & OF_CREATE) {
    int rc = DosCreate(name, DOS_ATTR_NORMAL, &handle);
    FillOf(of, name, rc);
    if (rc != DOS_OK) return HFILE_ERROR;
    if (style & OF_EXIST) {
      DosClose(handle);
    }
    return static_cast<HFILE>(handle);
  }
  std::optional<std::string> found = KernelFindFile(name);
  if (!found) {
    FillOf(of, name, DOS_ENOENT);
    return HFILE_ERROR;
  }
  if (style & OF_DELETE) {
    int rc = DosDeleteFile(found->c_str());
    FillOf(of, *found, rc);
    return rc == DOS_OK ? 1 : HFILE_ERROR;
  }
  int mode = (style & 3) == OF_WRITE       ? DOS_OPEN_WRITE
             : (style & 3) == OF_READWRITE ? DOS_OPEN_READWRITE
                                           : DOS_OPEN_READ;
  int rc = DosOpen(found->c_str(), mode, &handle);
  FillOf(of, *found, rc);
  if (rc != DOS_OK) return HFILE_ERROR;
  if (style & OF_EXIST) DosClose(handle);
  return static_cast<HFILE>(handle);
}

HFILE _lopen(LPCSTR path, int16_t mode) {
  int handle = 0;
  int m = (mode & 3) == WRITE        ? DOS_OPEN_WRITE
          : (mode & 3) == READ_WRITE ? DOS_OPEN_READWRITE
                                     : DOS_OPEN_READ;
  if (DosOpen(path, m, &handle) != DOS_OK) return HFILE_ERROR;
  return static_cast<HFILE>(handle);
}

HFILE _lcreat(LPCSTR path, int16_t attr) {
  int handle = 0;
  if (DosCreate(path, static_cast<uint8_t>(attr & 0x07), &handle) != DOS_OK) return HFILE_ERROR;
  return static_cast<HFILE>(handle);
}

UINT _lread(HFILE file, LPVOID buf, UINT count) {
  uint32_t done = 0;
  if (DosRead(file, buf, count, &done) != DOS_OK) return static_cast<UINT>(-1);
  return static_cast<UINT>(done);
}

UINT _lwrite(HFILE file, const void* buf, UINT count) {
  uint32_t done = 0;
  int rc = DosWrite(file, buf, count, &done);
  // A full disk gives a short count, as DOS reports it; other faults are errors.
  if (rc != DOS_OK && rc != DOS_EDISKFULL) return static_cast<UINT>(-1);
  return static_cast<UINT>(done);
}

LONG _llseek(HFILE file, LONG offset, int16_t origin) {
  uint32_t pos = 0;
  if (DosSeek(file, offset, origin, &pos) != DOS_OK) return -1;
  return static_cast<LONG>(pos);
}

HFILE _lclose(HFILE file) { return DosClose(file) == DOS_OK ? 0 : HFILE_ERROR; }
