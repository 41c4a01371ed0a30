// Test hooks of the DOS layer: an operation of a kind that fails in turn.
// DosFailOperation(kind, n) makes the n-th call of that kind (counted from
// this call on) fail with a DOS error, as a failing disk would:
//   open        DosOpen and DosCreate return DOS_EACCES
//   read        DosRead returns DOS_EREAD, nothing read
//   write       DosWrite writes half of its bytes and returns DOS_EDISKFULL
//   close       DosClose closes the file and returns DOS_EWRITE
//   date        the get and set of a file's date and time (by handle or
//               by path) return DOS_EACCES
//   attributes  DosGetAttributes and DosSetAttributes return DOS_EACCES
// and, while a run's journal is open (dos_journal.h), of the journal's own
// writes, which refuse the change they would tell of with DOS_EWRITE:
//   journal_copy   the copy of a file's old content: half of its first
//                  piece is written, then the disk is full
//   journal_write  the write of a record: half of its bytes, then the disk
//                  is full
//   journal_sync   a sync: of a record, of a saved copy, or of the
//                  directory that holds the saved copies
// The counts and the fault stay across DosReset (a test sets them from
// inside a run); DosResetFaults clears them all.
#pragma once

#include <cstdint>

enum class DosFault {
  kOpen,
  kRead,
  kWrite,
  kClose,
  kDate,
  kAttributes,
  kJournalCopy,
  kJournalWrite,
  kJournalSync
};
constexpr int kDosFaultKinds = 9;

void DosFailOperation(DosFault kind, int n);
// Calls of the kind counted since DosFailOperation or DosResetFaults.
int DosOperationCount(DosFault kind);
// Whether a fault set was due and taken.
bool DosFaultTaken(DosFault kind);
void DosResetFaults();

// Counts a call of the kind: the error it must return, or DOS_OK (0).
int DosFaultCheck(DosFault kind);
// The bytes a write of `count` may write: half of them when a write fault
// is due (the caller then reports the disk full), else all.
uint32_t DosFaultWriteLimit(uint32_t count);
