// The LZH archive reader: level-0 members stored (-lh0-) or compressed
// with -lh1-, read and written through the machine's DOS file services, so
// every path is a DOS path and stays inside its mapped drive. Each entry
// point opens the archive, walks the member headers from its first byte and
// closes it again before it returns. Results: see lzh/lzh_codes.h.
#pragma once

#include <cstdint>

#include "lzh/lzh_codes.h"
#include "lzh/member_header.h"

struct RtStream;

// Number of members, or a negative code (a damaged header anywhere fails
// the whole count).
int16_t CountArchiveMembers(const char* archive);
// Extracts member `number` (1 = first) into `directory` under the
// file-name part of its stored name. LZH_NOTHING when there is no such member.
int16_t ExtractMemberByNumber(const char* archive, const char* directory, int number);
// Target empty or ending in '\' or ':': every member into that directory
// (the first failure ends the call). Otherwise the member whose stored name
// is the target's file-name part, written to the target path.
int16_t ExtractToPath(const char* archive, const char* target);

// What the reader shows for an error while decoding: by default the box
// "ERROR" / "TEST" through MessageBox. A host without a display sets its
// own; nullptr brings back the default.
using ArchiveErrorHook = void (*)(int16_t code);
void SetArchiveErrorHook(ArchiveErrorHook hook);
// Stores the code in ArchiveStatus and calls the hook.
void ReportArchiveError(int16_t code);
// Called with the size of every block of member data written or tested
// (for a progress display); nullptr: none.
using ArchiveProgressHook = void (*)(uint32_t bytes);
void SetArchiveProgressHook(ArchiveProgressHook hook);
int16_t ArchiveStatus();

// A member header as the walk finds it.
struct LzhMemberInfo {
  int number = 0;       // 1 = first
  uint32_t offset = 0;  // of the header in the archive
  int header_size = 0;  // S
  char method[6] = {};  // "-lh1-"
  uint32_t packed_size = 0;
  uint32_t original_size = 0;
  uint16_t time = 0;  // DOS packed
  uint16_t date = 0;  // DOS packed
  uint8_t attributes = 0;
  uint8_t level = 0;
  bool has_crc = false;
  uint16_t crc = 0;
  int name_length = 0;
  char name[256] = {};              // stored name, NUL-terminated (it may hold a NUL itself)
  const uint8_t* header = nullptr;  // the header bytes, valid during the visit
};

// Called for every member in archive order; return false to stop the walk.
using LzhMemberVisitor = bool (*)(void* ctx, const LzhMemberInfo& member);
// Walks every member header of the archive. Returns the member count, or
// the negative code of the header that ended the walk.
int32_t WalkArchiveMembers(const char* archive, LzhMemberVisitor visit, void* ctx);
// From a visitor: extracts the member being visited to output_path
// (as ExtractCurrentMember), or decodes it only and checks its CRC.
int16_t ExtractVisitedMember(const char* output_path);
int16_t TestVisitedMember();

// The operations of the entry points, for the tests.
int16_t ReadMemberHeader(RtStream* archive);
int16_t FindMember(RtStream* archive, const char* request);
int16_t ExtractCurrentMember(RtStream* archive, const char* output_path);
int16_t CopyStoredMember(const uint8_t* header, RtStream* archive, RtStream* output);
void DecodeLh1Member(RtStream* archive, RtStream* output, uint32_t original_size);
int16_t ApplyMemberFileInfo(const char* path, uint16_t time, uint16_t date, uint16_t attributes);
// The header last read by ReadMemberHeader, or nullptr.
const uint8_t* CurrentMemberHeader();

// Forgets every reader state (open streams included); for tests and
// repeated runs in one process.
void ArchiveReaderReset();
