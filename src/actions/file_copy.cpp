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

}  // namespace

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

    // A match that is there but cannot be opened or dated cannot be
    // copied: that is a failure of the copy, never a copy done.
    HFILE in = _lopen(path, READ);
    if (in == HFILE_ERROR) {
      result = COPY_READ_FAULT;
      break;
    }
    int in_handle = in;
    uint16_t date = 0;
    uint16_t time = 0;
    if (DosGetFileDateTime(in_handle, &date, &time) != DOS_OK) {
      _lclose(in);
      result = COPY_READ_FAULT;
      break;
    }
    // The copy goes to a file of its own beside the destination and takes
    // its place only when complete: a failed copy leaves an existing
    // destination as it was.
    char temp[kCopyPathSize];
    int out_handle = 0;
    if (DosCreateUnnamedReplacement(destination, 0, temp, sizeof temp, &out_handle) != DOS_OK) {
      _lclose(in);
      continue;
    }
    HFILE out = static_cast<HFILE>(out_handle);
    for (;;) {
      UINT got = _lread(in, block, CopyBuffer.size);
      if (got == static_cast<UINT>(-1)) {
        // A read error ends this file's copy; it is never a byte count.
        result = COPY_READ_FAULT;
        _lclose(out);
        break;
      }
      if (got == 0) {
        // A copy without the source's date is not the copy asked for.
        bool dated = DosSetFileDateTime(out, date, time) == DOS_OK;
        if (_lclose(out) == HFILE_ERROR || !dated || DosReplaceFile(temp, destination) != DOS_OK) {
          result = COPY_WRITE_FAULT;
        }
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
    if (result != COPY_OK) DosDiscardReplacement(temp);
    _lclose(in);
  } while (result == COPY_OK && DosFindNext(&search) == DOS_OK);
  GlobalUnlock(CopyBuffer.block);

  ReleaseCopyBuffer();
  return result;
}
