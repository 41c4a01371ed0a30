// The journal of a run: every change the machine makes to a writable drive,
// written as it happens, so that the run can be undone later (docs/undo.md).
//
// The journal is a directory of the prefix (journal_format.h tells its
// layout and records): `journal.jsonl`, one JSON object per line, each line
// written and synced before the change it tells of takes effect, and
// `saved/N`, the old content of each file the run replaced, truncated or
// deleted. A change whose record
// or saved copy cannot be written and synced is not made: the DOS service
// fails with DOS_EWRITE (a write fault), and the journal and saved/ are
// left as they were. A run killed at any point leaves a journal that still
// reads: a reader ignores a last line that was cut short.
//
// Paths in a journal name host entries below the prefix ("drive_c/WINDOWS/
// WIN.INI"), or, for a drive mapped outside the prefix, below the drive's
// host root, which the record names ("root"). The DOS services call the
// hooks (dos_state.h).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/journal_format.h"
#include "platform/dos/journal_read.h"

// --- Writing ------------------------------------------------------------------

// Starts the journal in the run's directory `run_dir` (made by the caller,
// empty) for the prefix `prefix` (a host directory; paths below it are
// kept relative to it). `header` becomes the first record. False and a
// message when the journal cannot be made.
bool DosJournalOpen(const std::string& run_dir, const std::string& prefix, nlohmann::json header,
                    std::string* error);
// Appends one record and syncs it. Records get "seq", their number. False
// when it could not be written and synced (the journal is left as it was).
bool DosJournalAppend(nlohmann::json record);
void DosJournalClose();
bool DosJournalActive();
// The records of changes written so far (entries of "before" kind), for
// the run's own count.
int DosJournalChanges();

// Files read back to hash them for a record since the journal opened (a
// file written from its start through one handle is hashed as it is
// written, and is not read again).
int DosJournalReadBacks();

// A test setting: the process kills itself with SIGKILL right after the
// N-th record of changes is written (N from 1). 0: off. The environment
// variable INFSETUP_JOURNAL_KILL_AT sets it when the journal opens.
void DosJournalKillAt(int n);
