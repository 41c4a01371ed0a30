// The global atom table: reference-counted string atoms 0xC000-0xFFFF and
// integer atoms below 0xC000 ("#123" or MAKEINTATOM(123)).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/user/user.h"

namespace {

constexpr ATOM kFirstStringAtom = 0xC000;
constexpr int kMaxAtoms = 0x10000 - kFirstStringAtom;
constexpr size_t kMaxAtomName = 255;

struct AtomEntry {
  std::string name;
  int count = 0;
};

struct AtomState {
  std::vector<AtomEntry> entries = std::vector<AtomEntry>(kMaxAtoms);
};

AtomState& A() {
  static AtomState state;
  return state;
}

bool SameName(const std::string& a, const char* b) { return lstrcmpi(a.c_str(), b) == 0; }

// The integer atom a name stands for: MAKEINTATOM(n) or "#n"; 0 when none,
// -1 when the name is not an integer atom.
int IntegerAtom(LPCSTR name) {
  if (IS_INTRESOURCE(name)) {
    WORD v = INTRESOURCE_ID(name);
    return v < kFirstStringAtom ? v : 0;
  }
  if (name[0] != '#') return -1;
  if (!name[1]) return 0;
  unsigned long v = 0;
  for (const char* p = name + 1; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    v = v * 10 + static_cast<unsigned long>(*p - '0');
    if (v >= kFirstStringAtom) return 0;
  }
  return static_cast<int>(v);
}

int FindIndex(LPCSTR name) {
  for (int i = 0; i < kMaxAtoms; ++i) {
    const AtomEntry& e = A().entries[i];
    if (e.count > 0 && SameName(e.name, name)) return i;
  }
  return -1;
}

}  // namespace

ATOM GlobalAddAtom(LPCSTR name) {
  if (!name) return 0;
  int integer = IntegerAtom(name);
  if (integer >= 0) return static_cast<ATOM>(integer);
  if (!*name || std::strlen(name) > kMaxAtomName) return 0;
  int i = FindIndex(name);
  if (i >= 0) {
    ++A().entries[i].count;
    return static_cast<ATOM>(kFirstStringAtom + i);
  }
  for (i = 0; i < kMaxAtoms; ++i) {
    AtomEntry& e = A().entries[i];
    if (e.count == 0) {
      e.name = name;
      e.count = 1;
      return static_cast<ATOM>(kFirstStringAtom + i);
    }
  }
  return 0;
}

ATOM GlobalDeleteAtom(ATOM atom) {
  if (atom < kFirstStringAtom) return 0;
  AtomEntry& e = A().entries[atom - kFirstStringAtom];
  if (e.count == 0) return atom;
  if (--e.count == 0) e.name.clear();
  return 0;
}

ATOM GlobalFindAtom(LPCSTR name) {
  if (!name) return 0;
  int integer = IntegerAtom(name);
  if (integer >= 0) return static_cast<ATOM>(integer);
  int i = FindIndex(name);
  return i >= 0 ? static_cast<ATOM>(kFirstStringAtom + i) : 0;
}

UINT GlobalGetAtomName(ATOM atom, LPSTR buf, int16_t size) {
  if (!buf || size <= 0 || atom == 0) return 0;
  std::string name;
  if (atom < kFirstStringAtom) {
    name = "#" + std::to_string(atom);
  } else {
    const AtomEntry& e = A().entries[atom - kFirstStringAtom];
    if (e.count == 0) return 0;
    name = e.name;
  }
  size_t n = std::min(name.size(), static_cast<size_t>(size - 1));
  std::memcpy(buf, name.data(), n);
  buf[n] = 0;
  return static_cast<UINT>(n);
}

void AtomsReset() {
  for (AtomEntry& e : A().entries) e = AtomEntry{};
}
