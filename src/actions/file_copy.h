// File copy of the installer: the shared transfer buffer and CopyFiles.
#pragma once

#include <cstdint>

#include "platform/win16.h"
#include "run/dos_paths.h"
#include "run/limits.h"

// DOS error numbers that CopyFiles reports.
constexpr uint16_t COPY_OK = 0;
constexpr uint16_t COPY_NOT_FOUND = 2;     // nothing matches the source
constexpr uint16_t COPY_NO_BUFFER = 8;     // no transfer buffer
constexpr uint16_t COPY_WRITE_FAULT = 29;  // a write came short, or the copy could not be dated or finished
constexpr uint16_t COPY_READ_FAULT = 30;   // a source found could not be opened, dated or read

constexpr uint16_t kCopyBufferFirstSize = 61440;
constexpr int kCopySourceMax = 143;     // characters of a source path
constexpr int kSysCandidateSize = 148;  // the '$' candidate's buffer
constexpr int kCopyPathSize = 144;      // the full path of the file being copied

// The shared transfer buffer, held by counts.
struct CopyBufferState {
  int16_t holders = 0;
  HGLOBAL block = 0;
  uint16_t size = 0;
};
extern CopyBufferState CopyBuffer;

void AcquireCopyBuffer();
void ReleaseCopyBuffer();

// Copies the file (or each file matching the pattern in turn) at `source` to
// `destination`, with the source's date and time. Returns a COPY_ code.
uint16_t CopyFiles(const char* source, const char* destination);
