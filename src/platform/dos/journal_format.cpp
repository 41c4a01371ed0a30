// The hashes and hex texts of a run's journal (see journal_format.h).
#include "platform/dos/journal_format.h"

#include <unistd.h>
#include <xxhash.h>

#include "platform/blockdev/file_io.h"
#if defined(__x86_64__) || defined(__i386__)
// The library picks the widest vector unit the processor has at run time
// (the same hash, about twice as fast where AVX2 is there).
#include <xxh_x86dispatch.h>
#endif

#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>

std::string JournalHex(const void* data, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const uint8_t* p = static_cast<const uint8_t*>(data);
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // The high half goes first, so byte 0xA7 becomes "a7".
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool JournalBytesOfHex(const std::string& hex, std::string* out) {
  // Odd text fails before the output is touched, while a bad digit later leaves the bytes decoded
  // so far in it.
  if (hex.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    // For "4f" this is 4 * 16 + 15 = 79.
    out->push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

ContentHash::ContentHash() : state_(XXH3_createState()) {
  // The library returns null when it has no memory, and every later call needs the state.
  if (!state_) throw std::bad_alloc();
  XXH3_128bits_reset(state_);
}

ContentHash::~ContentHash() { XXH3_freeState(state_); }

void ContentHash::Update(const void* data, size_t size) { XXH3_128bits_update(state_, data, size); }

std::string ContentHash::HexDigest() {
  XXH128_canonical_t out;
  // The canonical form is big-endian, so the text is the same on every processor. Taking the
  // digest leaves the state as it was, so more bytes may follow.
  XXH128_canonicalFromHash(&out, XXH3_128bits_digest(state_));
  return JournalHex(out.digest, sizeof out.digest);
}

std::optional<std::string> DosJournalHashFd(int fd) {
  ContentHash sha;
  bool read = dos::ReadPieces(fd, journal::kCopyBuffer, [&sha](const uint8_t* data, size_t n, uint64_t) {
    sha.Update(data, n);
    return true;
  });
  // A failed read gives no hash at all, since one of only part of the file would look like a
  // changed file.
  if (!read) return std::nullopt;
  return sha.HexDigest();
}
