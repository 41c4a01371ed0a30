#include "lzh/member_header.h"

#include <cstring>

#include "lzh/lzh_codes.h"
#include "platform/bytes.h"

uint8_t HeaderChecksum(const uint8_t* header) {
  unsigned size = header[LZH_HDR_SIZE];
  uint8_t sum = 0;
  for (unsigned i = 2; i < size + 2; ++i) sum = static_cast<uint8_t>(sum + header[i]);
  return sum;
}

namespace {

void PutLE(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

int BuildMemberHeader(const LzhHeaderFields& f, uint8_t* out) {
  if (f.name_length < 0 || f.name_length > LZH_MAX_STORED_NAME) return 0;
  const int size =
      LZH_HDR_NAME + f.name_length;  // S: the fields, the name and the CRC after the checksum byte
  out[LZH_HDR_SIZE] = static_cast<uint8_t>(size);
  std::memcpy(out + LZH_HDR_METHOD, f.method, 5);
  PutLE(out + LZH_HDR_PACKED, f.packed_size, 4);
  PutLE(out + LZH_HDR_ORIGINAL, f.original_size, 4);
  PutLE(out + LZH_HDR_TIME, f.time, 2);
  PutLE(out + LZH_HDR_DATE, f.date, 2);
  out[LZH_HDR_ATTR] = f.attributes;
  out[LZH_HDR_LEVEL] = 0;
  out[LZH_HDR_NAME_LENGTH] = static_cast<uint8_t>(f.name_length);
  std::memcpy(out + LZH_HDR_NAME, f.name, static_cast<size_t>(f.name_length));
  PutLE(out + LZH_HDR_NAME + f.name_length, f.crc, 2);
  out[LZH_HDR_CHECKSUM] = HeaderChecksum(out);
  return size + 2;
}

namespace {

// The header's own S + 2 bytes.
std::span<const uint8_t> HeaderBytes(const uint8_t* header) {
  return {header, static_cast<size_t>(header[LZH_HDR_SIZE]) + 2};
}

}  // namespace

uint16_t HeaderWord(const uint8_t* header, int offset) {
  return LE16At(HeaderBytes(header), static_cast<size_t>(offset));
}

uint32_t HeaderLong(const uint8_t* header, int offset) {
  return LE32At(HeaderBytes(header), static_cast<size_t>(offset));
}

bool HeaderFieldsFit(const uint8_t* header) {
  int size = header[LZH_HDR_SIZE];
  return size >= LZH_MIN_HEADER_SIZE && header[LZH_HDR_NAME_LENGTH] <= size - LZH_MIN_HEADER_SIZE;
}

bool HeaderHasCrc(const uint8_t* header) {
  return header[LZH_HDR_SIZE] >= LZH_HDR_NAME + header[LZH_HDR_NAME_LENGTH];
}

uint16_t HeaderCrc(const uint8_t* header) {
  return HeaderWord(header, LZH_HDR_NAME + header[LZH_HDR_NAME_LENGTH]);
}

const uint8_t* StoredNamePart(const uint8_t* name, int name_length, int* length) {
  int start = 0;
  for (int i = name_length - 2; i >= 0; --i) {
    if (IsPathSeparator(name[i])) {
      start = i + 1;
      break;
    }
  }
  *length = name_length - start;
  return name + start;
}

int16_t BuildMemberPath(const char* directory, const uint8_t* header, char* out, int size) {
  int part_length = 0;
  const uint8_t* part = StoredNamePart(header + LZH_HDR_NAME, header[LZH_HDR_NAME_LENGTH], &part_length);
  // A NUL ends the name, as it would end the text of a path.
  const void* nul = std::memchr(part, 0, part_length);
  if (nul) part_length = static_cast<int>(static_cast<const uint8_t*>(nul) - part);
  if (part_length == 0 || IsPathSeparator(part[part_length - 1]) || (part_length == 1 && part[0] == '.') ||
      (part_length == 2 && part[0] == '.' && part[1] == '.')) {
    return LZH_E_BAD_NAME;
  }
  size_t dir_length = std::strlen(directory);
  bool add_backslash =
      dir_length > 0 && !(directory[dir_length - 1] == '\\' || directory[dir_length - 1] == ':');
  size_t total = dir_length + (add_backslash ? 1 : 0) + static_cast<size_t>(part_length);
  if (total > static_cast<size_t>(LZH_MAX_PATH) || total + 1 > static_cast<size_t>(size))
    return LZH_E_PATH_LONG;
  std::memcpy(out, directory, dir_length);
  size_t n = dir_length;
  if (add_backslash) out[n++] = '\\';
  std::memcpy(out + n, part, static_cast<size_t>(part_length));
  out[total] = '\0';
  return LZH_OK;
}

bool StoredNameMatches(const uint8_t* header, const char* request_part, int request_length) {
  int n = header[LZH_HDR_NAME_LENGTH];
  if (n != request_length) return false;
  const uint8_t* name = header + LZH_HDR_NAME;
  int si = n - 1;
  if (si >= 0 && name[si] == 0) --si;
  auto upper = [](unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 0x20) : c;
  };
  for (int ri = request_length - 1; ri >= 0 && si >= 0; --ri, --si) {
    if (upper(name[si]) != upper(static_cast<unsigned char>(request_part[ri]))) return false;
  }
  return true;
}
