// Level-0 member headers of LZH archives: field access, the header
// checksum, the file-name part of a stored name and the output path.
#pragma once

#include <cstdint>

// Header byte offsets (the header held byte for byte as read).
constexpr int LZH_HDR_SIZE = 0;  // S: bytes after the checksum byte
constexpr int LZH_HDR_CHECKSUM = 1;
constexpr int LZH_HDR_METHOD = 2;  // five characters, "-lh1-"
constexpr int LZH_HDR_PACKED = 7;
constexpr int LZH_HDR_ORIGINAL = 11;
constexpr int LZH_HDR_TIME = 15;
constexpr int LZH_HDR_DATE = 17;
constexpr int LZH_HDR_ATTR = 19;
constexpr int LZH_HDR_LEVEL = 20;
constexpr int LZH_HDR_NAME_LENGTH = 21;
constexpr int LZH_HDR_NAME = 22;
constexpr int LZH_MIN_HEADER_SIZE = 20;        // smallest S whose fields fit
constexpr int LZH_MAX_HEADER_BYTES = 255 + 2;  // S + 2 with S a byte
// Longest stored name of a header with the CRC after the name (S = 22 + N).
constexpr int LZH_MAX_STORED_NAME = 255 - LZH_HDR_NAME;

// The 8-bit sum of header bytes 2 to S + 1.
uint8_t HeaderChecksum(const uint8_t* header);

// The fields of a member header to write.
struct LzhHeaderFields {
  const char* method = "-lh0-";  // five characters
  uint32_t packed_size = 0;
  uint32_t original_size = 0;
  uint16_t time = 0;  // DOS packed
  uint16_t date = 0;  // DOS packed
  uint8_t attributes = 0;
  const char* name = "";  // stored name, at most LZH_MAX_STORED_NAME characters
  int name_length = 0;
  uint16_t crc = 0;
};
// Writes a level-0 header with the CRC after the name and its checksum
// into out (LZH_MAX_HEADER_BYTES bytes); returns its size in bytes (S + 2),
// or 0 when the name is too long.
int BuildMemberHeader(const LzhHeaderFields& fields, uint8_t* out);

// Little-endian fields of the header; a field that does not lie inside
// the header's S + 2 bytes reads as 0.
uint16_t HeaderWord(const uint8_t* header, int offset);
uint32_t HeaderLong(const uint8_t* header, int offset);

// Whether the header's fields fit in its S + 2 bytes (S at least 20, the
// name inside the header).
bool HeaderFieldsFit(const uint8_t* header);
// Whether the CRC-16 of the data follows the name (S >= 22 + N), and its value.
bool HeaderHasCrc(const uint8_t* header);
uint16_t HeaderCrc(const uint8_t* header);

// The file-name part of a stored name: after the last backslash, colon or
// slash before its last character. Returns its start and sets *length.
const uint8_t* StoredNamePart(const uint8_t* name, int name_length, int* length);

// True for the separators of DOS paths.
inline bool IsPathSeparator(unsigned char c) { return c == '\\' || c == ':' || c == '/'; }

// Writes directory + (a backslash when needed) + the file-name part of the
// header's stored name into out (size bytes). Returns LZH_OK,
// LZH_E_BAD_NAME (empty, ".", ".." or ending in a separator) or
// LZH_E_PATH_LONG (more than LZH_MAX_PATH characters).
int16_t BuildMemberPath(const char* directory, const uint8_t* header, char* out, int size);

// Whether the stored name of the header is the file-name part of the
// request: same length, compared from the end without regard to case.
bool StoredNameMatches(const uint8_t* header, const char* request_part, int request_length);
