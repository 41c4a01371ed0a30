#include "actions/file_copy.h"

#include <cstring>

#include "platform/dos/dos.h"
#include "platform/kernel/kernel.h"
#include "ui/busy_cursor.h"

CopyBufferState CopyBuffer;

void AcquireCopyBuffer() {
  CopyBufferState& b = CopyBuffer;
  if (b.holders++ != 0) return;
  b.size = kCopyBufferFirstSize;
  b.block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, b.size);
  while (b.block == 0 && b.size != 1) {
    b.size /= 2;
    b.block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, b.size);
  }
  if (b.block == 0) {
    b.holders--;
    b.size = 0;
  }
}

void ReleaseCopyBuffer() {
  CopyBufferState& b = CopyBuffer;
  if (b.holders <= 0) return;
  if (--b.holders == 0 && b.block != 0) {
    GlobalFree(b.block);
    b.block = 0;
    b.size = 0;
  }
}

namespace {

// Copies `src` into `dst` of `size` bytes; false when it had to be cut.
bool CopyBounded(char* dst, int size, const char* src) {
  size_t len = std::strlen(src);
  if (len + 1 > static_cast<size_t>(size)) {
    std::memcpy(dst, src, static_cast<size_t>(size) - 1);
    dst[size - 1] = '\0';
    return false;
  }
  std::memcpy(dst, src, len + 1);
  return true;
}

bool IsSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

}  // namespace

int SysAlternateName(char* out, int out_size, const char* source) {
  CopyBounded(out, out_size, source);
  char* dot = std::strchr(out, '.');
  if (dot == nullptr || lstrcmpi(dot + 1, "sys") != 0) return 0;
  out[std::strlen(out) - 1] = '$';
  return 1;
}

uint16_t CopyFiles(const char* source, const char* destination) {
  AcquireCopyBuffer();
  if (CopyBuffer.block == 0) return COPY_NO_BUFFER;

  uint16_t result = COPY_OK;
  DosFindData search;
  char candidate[kSysCandidateSize];
  bool found = false;
  if (SysAlternateName(candidate, sizeof candidate, source) &&
      DosFindFirst(candidate, kCopySearchMask, &search) == DOS_OK) {
    found = true;
  } else if (DosFindFirst(source, kCopySearchMask, &search) == DOS_OK) {
    found = true;
  }
  if (!found) {
    ReleaseCopyBuffer();
    return COPY_NOT_FOUND;
  }

  auto* block = static_cast<uint8_t*>(GlobalLock(CopyBuffer.block));
  do {
    char path[kCopyPathSize];
    CopyBounded(path, sizeof path, source);
    DirectoryPart(path);
    if (!AppendPathComponent(path, sizeof path, search.name)) break;

    HFILE in = _lopen(path, READ);
    if (in == HFILE_ERROR) break;
    int in_handle = in;
    uint16_t date = 0;
    uint16_t time = 0;
    if (DosGetFileDateTime(in_handle, &date, &time) != DOS_OK) {
      _lclose(in);
      continue;
    }
    HFILE out = _lcreat(destination, 0);
    if (out == HFILE_ERROR) {
      _lclose(in);
      continue;
    }
    for (;;) {
      UINT got = _lread(in, block, CopyBuffer.size);
      if (got == static_cast<UINT>(-1)) {
        // A read error ends this file's copy; it is never a byte count.
        result = COPY_READ_FAULT;
        _lclose(out);
        break;
      }
      if (got == 0) {
        DosSetFileDateTime(out, date, time);
        if (_lclose(out) == HFILE_ERROR) result = COPY_WRITE_FAULT;
        break;
      }
      StepBusyCursor();
      UINT put = _lwrite(out, block, got);
      if (put != got) {
        result = COPY_WRITE_FAULT;
        _lclose(out);
        break;
      }
    }
    _lclose(in);
  } while (result == COPY_OK && DosFindNext(&search) == DOS_OK);
  GlobalUnlock(CopyBuffer.block);

  ReleaseCopyBuffer();
  return result;
}

bool AppendPathComponent(char* path, int path_size, const char* component) {
  if (component[0] != '\0' && component[1] == ':') component += 2;
  while (component[0] == '.' && (component[1] == '/' || component[1] == '\\')) component += 2;
  if (component[0] == '\0' || std::strcmp(component, ".") == 0) return true;
  size_t len = std::strlen(path);
  bool need_separator = len != 0 && !IsSeparator(path[len - 1]);
  size_t total = len + (need_separator ? 1 : 0) + std::strlen(component);
  if (total + 1 > static_cast<size_t>(path_size)) return false;
  if (need_separator) path[len++] = '\\';
  std::memcpy(path + len, component, std::strlen(component) + 1);
  return true;
}

const char* FileNamePart(const char* path) {
  const char* after = path;
  for (const char* p = path; *p; ++p) {
    if (IsSeparator(*p)) after = p + 1;
  }
  return after;
}

char* FileNamePart(char* path) { return const_cast<char*>(FileNamePart(static_cast<const char*>(path))); }

char* DirectoryPart(char* path) {
  size_t k = static_cast<size_t>(FileNamePart(path) - path);
  if (k >= 2 && (path[k - 1] == '/' || path[k - 1] == '\\') && path[k - 2] != ':') {
    path[k - 1] = '\0';
  } else {
    path[k] = '\0';
  }
  return path;
}

void TruncateTo83(char* path) {
  char* p = path;
  if (p[0] != '\0' && p[1] == ':') p += (p[2] == '\\') ? 3 : 2;
  bool in_extension = false;
  char* part = p;  // first character of the current part
  for (;;) {
    char c = *p;
    bool at_end = c == '\0';
    if (at_end || c == '\\' || c == '.') {
      size_t limit = in_extension ? 3 : 8;
      size_t n = static_cast<size_t>(p - part);
      if (n > limit) {
        if (at_end) {
          part[limit] = '\0';
          return;
        }
        std::memmove(part + limit, p, std::strlen(p) + 1);
        p = part + limit;
      }
      if (at_end) return;
      in_extension = (c == '.');
      part = p + 1;
    }
    ++p;
  }
}
