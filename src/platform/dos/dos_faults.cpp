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

namespace {

struct KillPoints {
  bool set = false;  // by a call; else the environment is asked once
  int at = 0;
  int count = 0;
};
KillPoints g_kill;

}  // namespace

void DosKillAtCommitPoint(int n) {
  g_kill.set = true;
  g_kill.at = n > 0 ? n : 0;
  g_kill.count = 0;
}

int DosCommitPointCount() { return g_kill.count; }

void DosCommitPoint() {
  if (!g_kill.set) {
    g_kill.set = true;
    const char* text = std::getenv("INFSETUP_KILL_AT_COMMIT_POINT");
    if (text && *text) {
      char* end = nullptr;
      long n = std::strtol(text, &end, 10);
      if (*end == 0 && n > 0 && n < 1000000) g_kill.at = static_cast<int>(n);
    }
  }
  ++g_kill.count;
  if (g_kill.at != 0 && g_kill.count == g_kill.at) raise(SIGKILL);
}
