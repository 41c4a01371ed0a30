// Global and local memory blocks with 16-bit handles and the test hooks
// that refuse allocations.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_state.h"

namespace {

// Global handles are even selector-like values; local ones small offsets.
constexpr HGLOBAL kGlobalBase = 0x1000;
constexpr HGLOBAL kGlobalStep = 8;
constexpr HLOCAL kLocalBase = 0x0100;
constexpr HLOCAL kLocalStep = 4;

HGLOBAL GlobalHandleOf(int index) { return static_cast<HGLOBAL>(kGlobalBase + index * kGlobalStep); }
HLOCAL LocalHandleOf(int index) { return static_cast<HLOCAL>(kLocalBase + index * kLocalStep); }

MemBlock* FindGlobal(HGLOBAL h) {
  if (h < kGlobalBase || (h - kGlobalBase) % kGlobalStep) return nullptr;
  int i = (h - kGlobalBase) / kGlobalStep;
  if (i >= kMaxGlobalBlocks || !Kernel().global[i].used) return nullptr;
  return &Kernel().global[i];
}

MemBlock* FindLocal(HLOCAL h) {
  if (h < kLocalBase || (h - kLocalBase) % kLocalStep) return nullptr;
  int i = (h - kLocalBase) / kLocalStep;
  if (i >= kMaxLocalBlocks || !Kernel().local[i].used) return nullptr;
  return &Kernel().local[i];
}

// Counts the allocation and says whether a test hook refuses it.
bool Refused(DWORD bytes) {
  KernelState& k = Kernel();
  ++k.allocations;
  if (k.fail_number > 0 && k.allocations == k.fail_number) {
    k.fail_number = 0;
    return true;
  }
  return k.fail_above > 0 && bytes > k.fail_above;
}

std::unique_ptr<uint8_t[]> NewData(DWORD bytes, bool zero) {
  std::unique_ptr<uint8_t[]> p(new (std::nothrow) uint8_t[bytes ? bytes : 1]);
  if (p && zero) std::memset(p.get(), 0, bytes ? bytes : 1);
  return p;
}

}  // namespace

void KernelMemoryReset() {
  KernelState& k = Kernel();
  for (MemBlock& b : k.global) b = MemBlock{};
  for (MemBlock& b : k.local) b = MemBlock{};
  k.local_used = 0;
  k.allocations = 0;
  k.fail_number = 0;
  k.fail_above = 0;
}

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) {
  if (Refused(bytes) || bytes > kMaxGlobalBlock) return 0;
  KernelState& k = Kernel();
  for (int i = 0; i < kMaxGlobalBlocks; ++i) {
    MemBlock& b = k.global[i];
    if (b.used) continue;
    b.data = NewData(bytes, (flags & GMEM_ZEROINIT) != 0);
    if (!b.data) return 0;
    b.used = true;
    b.flags = flags;
    b.size = bytes;
    b.locks = 0;
    return GlobalHandleOf(i);
  }
  return 0;
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, DWORD bytes, UINT flags) {
  MemBlock* b = FindGlobal(mem);
  if (!b) return 0;
  if (flags & GMEM_MODIFY) {
    b->flags = (b->flags & ~(GMEM_DISCARDABLE)) | (flags & GMEM_DISCARDABLE);
    return mem;
  }
  if (Refused(bytes) || bytes > kMaxGlobalBlock) return 0;
  if (bytes <= b->size) {
    b->size = bytes;
    return mem;
  }
  // Growing moves the data: a locked block, or a fixed one without
  // GMEM_MOVEABLE in the request, stays where it is and the call fails.
  if (b->locks > 0 || (!(b->flags & GMEM_MOVEABLE) && !(flags & GMEM_MOVEABLE))) return 0;
  std::unique_ptr<uint8_t[]> data = NewData(bytes, true);
  if (!data) return 0;
  std::memcpy(data.get(), b->data.get(), b->size);
  b->data = std::move(data);
  b->size = bytes;
  return mem;
}

LPVOID GlobalLock(HGLOBAL mem) {
  MemBlock* b = FindGlobal(mem);
  if (!b) return nullptr;
  ++b->locks;
  return b->data.get();
}

BOOL GlobalUnlock(HGLOBAL mem) {
  MemBlock* b = FindGlobal(mem);
  if (!b || b->locks == 0) return FALSE;
  --b->locks;
  return b->locks > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
  MemBlock* b = FindGlobal(mem);
  if (!b) return mem;
  *b = MemBlock{};
  return 0;
}

DWORD GlobalSize(HGLOBAL mem) {
  MemBlock* b = FindGlobal(mem);
  return b ? b->size : 0;
}

UINT GlobalFlags(HGLOBAL mem) {
  MemBlock* b = FindGlobal(mem);
  if (!b) return 0;
  return static_cast<UINT>((b->flags & (GMEM_DISCARDABLE | GMEM_DDESHARE)) | (b->locks & 0xFF));
}

DWORD GlobalCompact(DWORD /*min_free*/) { return kCompactFree; }

HLOCAL LocalAlloc(UINT flags, UINT bytes) {
  KernelState& k = Kernel();
  if (Refused(bytes) || k.local_used + bytes > kLocalHeapSize) return 0;
  for (int i = 0; i < kMaxLocalBlocks; ++i) {
    MemBlock& b = k.local[i];
    if (b.used) continue;
    b.data = NewData(bytes, (flags & LMEM_ZEROINIT) != 0);
    if (!b.data) return 0;
    b.used = true;
    b.flags = flags;
    b.size = bytes;
    b.locks = 0;
    k.local_used += bytes;
    return LocalHandleOf(i);
  }
  return 0;
}

LPVOID LocalLock(HLOCAL mem) {
  MemBlock* b = FindLocal(mem);
  if (!b) return nullptr;
  ++b->locks;
  return b->data.get();
}

BOOL LocalUnlock(HLOCAL mem) {
  MemBlock* b = FindLocal(mem);
  if (!b || b->locks == 0) return FALSE;
  --b->locks;
  return b->locks > 0 ? TRUE : FALSE;
}

HLOCAL LocalFree(HLOCAL mem) {
  MemBlock* b = FindLocal(mem);
  if (!b) return mem;
  Kernel().local_used -= b->size;
  *b = MemBlock{};
  return 0;
}

UINT LocalSize(HLOCAL mem) {
  MemBlock* b = FindLocal(mem);
  return b ? static_cast<UINT>(b->size) : 0;
}

void FailAllocationNumber(int n) {
  Kernel().allocations = 0;
  Kernel().fail_number = n;
}

void FailAllocationsAbove(DWORD bytes) { Kernel().fail_above = bytes; }

void ResetAllocationFailures() {
  Kernel().fail_number = 0;
  Kernel().fail_above = 0;
  Kernel().allocations = 0;
}

int LiveGlobalBlocks() {
  int n = 0;
  for (const MemBlock& b : Kernel().global) n += b.used ? 1 : 0;
  return n;
}
