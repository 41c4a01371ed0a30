// Little-endian words and double words in byte buffers, the way the
// machine's structures and files hold them, with every access checked
// against the end of the buffer. A load that does not fit returns false
// and leaves *out as it was; a store that does not fit returns false and
// writes nothing. Offsets near SIZE_MAX do not wrap round.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Whether n bytes from offset lie inside a buffer of size bytes.
constexpr bool BytesFit(size_t size, size_t offset, size_t n) { return offset <= size && n <= size - offset; }

constexpr bool LoadLE16(std::span<const uint8_t> bytes, size_t offset, uint16_t* out) {
  if (!BytesFit(bytes.size(), offset, 2)) return false;
  *out = static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
  return true;
}

constexpr bool LoadLE32(std::span<const uint8_t> bytes, size_t offset, uint32_t* out) {
  if (!BytesFit(bytes.size(), offset, 4)) return false;
  *out = static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
  return true;
}

// The word or double word at offset, or 0 when it does not fit.
constexpr uint16_t LE16At(std::span<const uint8_t> bytes, size_t offset) {
  uint16_t v = 0;
  LoadLE16(bytes, offset, &v);
  return v;
}

constexpr uint32_t LE32At(std::span<const uint8_t> bytes, size_t offset) {
  uint32_t v = 0;
  LoadLE32(bytes, offset, &v);
  return v;
}

constexpr bool StoreLE16(std::span<uint8_t> bytes, size_t offset, uint16_t value) {
  if (!BytesFit(bytes.size(), offset, 2)) return false;
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
  return true;
}

constexpr bool StoreLE32(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
  if (!BytesFit(bytes.size(), offset, 4)) return false;
  for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  return true;
}
