// The DOS layer's fault hooks (see dos_faults.h).
#include "platform/dos/dos_faults.h"

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/dos/dos.h"

namespace {

struct Faults {
  int count[kDosFaultKinds] = {};
  int fail_at[kDosFaultKinds] = {};  // 0: off
  bool taken[kDosFaultKinds] = {};
};
Faults g_faults;

int Index(DosFault kind) { return static_cast<int>(kind); }

// Counts the call; true when it is the one to fail.
bool Due(DosFault kind) {
  int i = Index(kind);
  ++g_faults.count[i];
  if (g_faults.fail_at[i] == 0 || g_faults.count[i] != g_faults.fail_at[i]) return false;
  g_faults.fail_at[i] = 0;
  g_faults.taken[i] = true;
  return true;
}

}  // namespace

void DosFailOperation(DosFault kind, int n) {
  int i = Index(kind);
  g_faults.count[i] = 0;
  g_faults.fail_at[i] = n > 0 ? n : 0;
  g_faults.taken[i] = false;
}

int DosOperationCount(DosFault kind) { return g_faults.count[Index(kind)]; }

bool DosFaultTaken(DosFault kind) { return g_faults.taken[Index(kind)]; }

void DosResetFaults() { g_faults = Faults{}; }

int DosFaultCheck(DosFault kind) {
  if (!Due(kind)) return DOS_OK;
  switch (kind) {
    case DosFault::kRead:
      return DOS_EREAD;
    case DosFault::kWrite:
      return DOS_EDISKFULL;
    case DosFault::kClose:
    case DosFault::kJournalCopy:
    case DosFault::kJournalWrite:
    case DosFault::kJournalSync:
      return DOS_EWRITE;
    default:
      return DOS_EACCES;
  }
}

uint32_t DosFaultWriteLimit(uint32_t count) { return Due(DosFault::kWrite) ? count / 2 : count; }
