#include "lzh/archive_reader.h"

#include <cstring>

#include "lzh/crc16.h"
#include "lzh/lh1_decoder.h"
#include "platform/dos/dos.h"
#include "platform/runtime/runtime.h"
#include "platform/user/user.h"

namespace {

constexpr uint32_t kStreamBuffer = 32 * 1024;  // archive and output stream buffers
constexpr uint32_t kCopyBlock = 64 * 1024;     // stored members are copied in blocks of this size
constexpr int32_t kMaxOffset = 0x7FFFFFFF;     // stream offsets are signed 32-bit

struct ReaderState {
  int16_t status = LZH_OK;  // ArchiveStatus
  RtStream* archive = nullptr;
  uint8_t header[LZH_MAX_HEADER_BYTES] = {};
  bool header_current = false;
  ArchiveErrorHook hook = nullptr;
  ArchiveProgressHook progress = nullptr;
  // Outcome of the last member's data: its result and the CRC of the bytes.
  int16_t data_result = LZH_OK;
  uint16_t data_crc = 0;
  // The walk of WalkArchiveMembers: where the visited member's data start.
  bool visiting = false;
  uint32_t visit_data = 0;
  uint8_t block[kCopyBlock] = {};
};

ReaderState g_reader;
// The -lh1- decoder's state, passed to it for every member. It is kept
// apart from g_reader: its buffers have no initial values, and inside
// g_reader they would have the whole of it cleared at start-up.
Lh1State g_decoder;

void ShowErrorBox(int16_t) { MessageBox(0, "ERROR", "TEST", MB_OK); }

void ReleaseHeader() { g_reader.header_current = false; }

RtStream* OpenArchiveStream(const char* path, const char* mode) {
  RtStream* s = RtOpen(path, mode);
  if (s) RtSetBuffer(s, kStreamBuffer);
  return s;
}

int16_t OpenArchive(const char* archive) {
  g_reader.status = LZH_OK;
  ReleaseHeader();
  g_reader.archive = OpenArchiveStream(archive, "rb");
  return g_reader.archive ? LZH_OK : LZH_E_OPEN;
}

// Releases the header, closes the archive and gives ArchiveStatus
// precedence over the result.
int16_t CloseArchive(int16_t result) {
  ReleaseHeader();
  if (g_reader.archive) RtClose(g_reader.archive);
  g_reader.archive = nullptr;
  return g_reader.status != LZH_OK ? g_reader.status : result;
}

int16_t SeekTo(RtStream* s, uint64_t position) {
  if (position > static_cast<uint64_t>(kMaxOffset)) return LZH_E_READ;
  // Already there: keep what the stream has buffered.
  if (position > 0 && RtTell(s) == static_cast<int32_t>(position)) return LZH_OK;
  return RtSeek(s, static_cast<int32_t>(position), 0) == 0 ? LZH_OK : LZH_E_READ;
}

// The walk over the member headers from the archive's first byte: each
// Next() reads the header where the member read before it ends (its header
// and its packed data) into the reader's header buffer.
struct MemberWalk {
  explicit MemberWalk(RtStream* s) : stream(s) {}

  // ReadMemberHeader's result for the next header (its size S, 0 at an end
  // mark or the end of the file, or a negative code), or LZH_E_READ when the
  // archive cannot be positioned there.
  int16_t Next() {
    ReleaseHeader();
    offset = next;
    if (SeekTo(stream, offset) != LZH_OK) return LZH_E_READ;
    ++number;
    int16_t r = ReadMemberHeader(stream);
    if (r > 0) next = offset + r + 2 + HeaderLong(g_reader.header, LZH_HDR_PACKED);
    return r;
  }

  RtStream* stream;
  int number = 0;       // of the member read last; 1 = first
  uint64_t offset = 0;  // of its header
  uint64_t next = 0;    // of the header after its data
};

// Where decoded or copied bytes go: an output stream, or nowhere (testing).
bool WriteOutput(void* ctx, const uint8_t* data, uint32_t n) {
  if (g_reader.progress) g_reader.progress(n);
  if (!ctx || n == 0) return true;
  return RtWrite(data, 1, n, static_cast<RtStream*>(ctx)) == n;
}

uint32_t ReadArchive(void* ctx, uint8_t* buf, uint32_t cap) {
  return RtRead(buf, 1, cap, static_cast<RtStream*>(ctx));
}

// Copies or decodes the current member's data into out (nullptr: nowhere)
// and checks it against the header's CRC.
int16_t ProcessMemberData(RtStream* archive, RtStream* out) {
  const uint8_t* h = g_reader.header;
  int16_t result;
  if (h[LZH_HDR_LEVEL] != 0) return LZH_E_HEADER;
  switch (h[LZH_HDR_METHOD + 3]) {
    case '0':
      result = CopyStoredMember(h, archive, out);
      if (result == LZH_OK && HeaderHasCrc(h) &&
          HeaderLong(h, LZH_HDR_PACKED) != HeaderLong(h, LZH_HDR_ORIGINAL)) {
        result = LZH_E_DAMAGED;
      }
      break;
    case '1':
      DecodeLh1Member(archive, out, HeaderLong(h, LZH_HDR_ORIGINAL));
      result = g_reader.status != LZH_OK ? g_reader.status : g_reader.data_result;
      break;
    default:
      return LZH_E_HEADER;
  }
  if (result == LZH_OK && HeaderHasCrc(h) && g_reader.data_crc != HeaderCrc(h)) result = LZH_E_DAMAGED;
  return result;
}

}  // namespace

const char* LzhResultText(int code) {
  switch (code) {
    case LZH_OK:
      return "ok";
    case LZH_NOTHING:
      return "no such member";
    case LZH_E_OPEN:
      return "cannot open the archive";
    case LZH_E_CREATE:
      return "cannot create the output file";
    case LZH_E_WRITE:
      return "write failed";
    case LZH_E_READ:
      return "archive truncated or unreadable";
    case LZH_E_HEADER:
      return "bad header checksum or unsupported method";
    case LZH_E_NOMEM:
      return "out of memory";
    case LZH_E_DAMAGED:
      return "data damaged (CRC mismatch)";
    case LZH_E_BAD_FIELDS:
      return "header fields do not fit the header";
    case LZH_E_PATH_LONG:
      return "output path too long";
    case LZH_E_BAD_NAME:
      return "stored name has no usable file name";
    case LZH_E_TOO_LARGE:
      return "the archive would be larger than 2 GiB";
    default:
      return "unknown error";
  }
}

void SetArchiveErrorHook(ArchiveErrorHook hook) { g_reader.hook = hook; }

void SetArchiveProgressHook(ArchiveProgressHook hook) { g_reader.progress = hook; }

void ReportArchiveError(int16_t code) {
  g_reader.status = code;
  (g_reader.hook ? g_reader.hook : ShowErrorBox)(code);
}

int16_t ArchiveStatus() { return g_reader.status; }

const uint8_t* CurrentMemberHeader() { return g_reader.header_current ? g_reader.header : nullptr; }

void ArchiveReaderReset() {
  if (g_reader.archive) RtClose(g_reader.archive);
  g_reader.status = LZH_OK;
  g_reader.archive = nullptr;
  g_reader.header_current = false;
  g_reader.hook = nullptr;
  g_reader.progress = nullptr;
  g_reader.data_result = LZH_OK;
  g_reader.data_crc = 0;
  g_reader.visiting = false;
  g_reader.visit_data = 0;
  Lh1Reset(&g_decoder);
}

int16_t ReadMemberHeader(RtStream* archive) {
  ReleaseHeader();
  int size = RtGetc(archive);
  // The end of the file or a size byte of 0 ends the archive; a read that
  // fails does not: the members after it are there, only unread.
  if (size < 0 && RtError(archive)) return LZH_E_READ;
  if (size <= 0) return 0;
  uint8_t* h = g_reader.header;
  h[LZH_HDR_SIZE] = static_cast<uint8_t>(size);
  uint32_t want = static_cast<uint32_t>(size) + 1;
  if (RtRead(h + 1, 1, want, archive) != want) return LZH_E_READ;
  if (HeaderChecksum(h) != h[LZH_HDR_CHECKSUM]) return LZH_E_HEADER;
  if (!HeaderFieldsFit(h)) return LZH_E_BAD_FIELDS;
  g_reader.header_current = true;
  return static_cast<int16_t>(size);
}

int16_t FindMember(RtStream* archive, const char* request) {
  int length = static_cast<int>(std::strlen(request));
  if (length == 0 || IsPathSeparator(static_cast<unsigned char>(request[length - 1]))) return LZH_NOTHING;
  int start = length;
  while (start > 0 && !IsPathSeparator(static_cast<unsigned char>(request[start - 1]))) --start;
  MemberWalk walk(archive);
  for (;;) {
    int16_t r = walk.Next();
    if (r <= 0) return r;
    const uint8_t* h = g_reader.header;
    if (h[LZH_HDR_NAME_LENGTH] == 0) {
      ReleaseHeader();
      return LZH_NOTHING;
    }
    if (StoredNameMatches(h, request + start, length - start)) return LZH_OK;
  }
}

int16_t CopyStoredMember(const uint8_t* header, RtStream* archive, RtStream* output) {
  uint32_t left = HeaderLong(header, LZH_HDR_PACKED);
  uint16_t crc = 0;
  int16_t result = LZH_OK;
  while (left > 0) {
    uint32_t want = left < kCopyBlock ? left : kCopyBlock;
    uint32_t got = RtRead(g_reader.block, 1, want, archive);
    crc = Crc16Update(crc, g_reader.block, got);
    if (!WriteOutput(output, g_reader.block, got)) {
      result = LZH_E_WRITE;
      break;
    }
    if (got < want) {
      result = LZH_E_READ;
      break;
    }
    left -= got;
  }
  g_reader.data_crc = crc;
  return result;
}

void DecodeLh1Member(RtStream* archive, RtStream* output, uint32_t original_size) {
  Lh1Source source{ReadArchive, archive, HeaderLong(g_reader.header, LZH_HDR_PACKED)};
  Lh1Sink sink{WriteOutput, output};
  Lh1Outcome outcome = DecodeLh1(&g_decoder, source, sink, original_size);
  g_reader.data_crc = outcome.crc;
  g_reader.data_result = outcome.code;
  if (outcome.code == LZH_E_WRITE) ReportArchiveError(LZH_E_WRITE);
}

int16_t ApplyMemberFileInfo(const char* path, uint16_t time, uint16_t date, uint16_t attributes) {
  if (DosSetAttributes(path, static_cast<uint8_t>(attributes)) != DOS_OK) return -1;
  int handle = -1;
  if (DosOpen(path, DOS_OPEN_READ, &handle) != DOS_OK) return -1;
  int r = DosSetFileDateTime(handle, date, time);
  // The date reaches the file when the handle is closed.
  if (DosClose(handle) != DOS_OK) r = DOS_EWRITE;
  return r == DOS_OK ? 1 : -1;
}

int16_t ExtractCurrentMember(RtStream* archive, const char* output_path) {
  // The member is written beside output_path and takes its place only when
  // it is complete, with its date and attributes: a damaged or partial
  // member never replaces a file there, nor stays behind as if it were good.
  char temp[DOS_MAX_PATH];
  int handle = -1;
  if (DosCreateReplacement(output_path, DOS_ATTR_NORMAL, temp, sizeof temp, &handle) != DOS_OK) {
    return LZH_E_CREATE;
  }
  RtStream* out = RtAttach(handle, "wb");
  if (!out) {
    DosClose(handle);
    DosDiscardReplacement(temp);
    return LZH_E_CREATE;
  }
  RtSetBuffer(out, kStreamBuffer);
  int16_t result = ProcessMemberData(archive, out);
  if (RtClose(out) != 0 && result == LZH_OK) {
    // The last buffer did not reach the disk.
    if (g_reader.header[LZH_HDR_METHOD + 3] == '1') ReportArchiveError(LZH_E_WRITE);
    result = LZH_E_WRITE;
  }
  if (result == LZH_OK) {
    const uint8_t* h = g_reader.header;
    if (ApplyMemberFileInfo(temp, HeaderWord(h, LZH_HDR_TIME), HeaderWord(h, LZH_HDR_DATE),
                            HeaderWord(h, LZH_HDR_ATTR)) != 1 ||
        DosReplaceFile(temp, output_path) != DOS_OK) {
      result = LZH_E_WRITE;
    }
  }
  if (result != LZH_OK) DosDiscardReplacement(temp);
  return result;
}

int16_t CountArchiveMembers(const char* archive) {
  if (OpenArchive(archive) != LZH_OK) return LZH_E_OPEN;
  MemberWalk walk(g_reader.archive);
  int16_t count = 0;
  int16_t r;
  // An end mark or the end of the file ends the count; a damaged header
  // fails it.
  while ((r = walk.Next()) > 0 && g_reader.status == LZH_OK) {
    if (count < INT16_MAX) ++count;
  }
  return CloseArchive(r < 0 ? r : count);
}

int16_t ExtractMemberByNumber(const char* archive, const char* directory, int number) {
  if (OpenArchive(archive) != LZH_OK) return LZH_E_OPEN;
  // From the first member on every call; a number below 1 walks to the end.
  MemberWalk walk(g_reader.archive);
  int16_t r;
  do {
    r = walk.Next();
  } while (r > 0 && g_reader.status == LZH_OK && walk.number != number);
  int16_t result;
  if (r < 0) {
    result = r;
  } else if (r == 0) {
    result = LZH_NOTHING;
  } else {
    char path[LZH_MAX_PATH + 1];
    result = BuildMemberPath(directory, g_reader.header, path, sizeof path);
    if (result == LZH_OK) result = ExtractCurrentMember(g_reader.archive, path);
    if (result > 0) result = LZH_OK;
  }
  return CloseArchive(result);
}

int16_t ExtractToPath(const char* archive, const char* target) {
  if (OpenArchive(archive) != LZH_OK) return LZH_E_OPEN;
  RtStream* s = g_reader.archive;
  size_t length = std::strlen(target);
  if (length > 0 && target[length - 1] != '\\' && target[length - 1] != ':') {
    if (length > static_cast<size_t>(LZH_MAX_PATH)) return CloseArchive(LZH_E_PATH_LONG);
    int16_t found = FindMember(s, target);
    if (found != LZH_OK) return CloseArchive(found);
    int16_t result = ExtractCurrentMember(s, target);
    return CloseArchive(result < 0 ? result : LZH_OK);
  }
  MemberWalk walk(s);
  int16_t result = LZH_OK;
  for (;;) {
    int16_t r = walk.Next();
    if (r <= 0) {
      result = r < 0 ? r : LZH_OK;
      break;
    }
    if (g_reader.status != LZH_OK) break;
    char path[LZH_MAX_PATH + 1];
    result = BuildMemberPath(target, g_reader.header, path, sizeof path);
    if (result == LZH_OK) result = ExtractCurrentMember(s, path);
    if (result <= 0) break;
  }
  return CloseArchive(result);
}

int32_t WalkArchiveMembers(const char* archive, LzhMemberVisitor visit, void* ctx) {
  if (OpenArchive(archive) != LZH_OK) return LZH_E_OPEN;
  MemberWalk walk(g_reader.archive);
  int32_t result = LZH_OK;
  int32_t count = 0;
  for (;;) {
    int16_t r = walk.Next();
    if (r <= 0) {
      result = r;
      break;
    }
    const uint8_t* h = g_reader.header;
    LzhMemberInfo info;
    info.number = count + 1;
    info.offset = static_cast<uint32_t>(walk.offset);
    info.header_size = h[LZH_HDR_SIZE];
    std::memcpy(info.method, h + LZH_HDR_METHOD, 5);
    info.packed_size = HeaderLong(h, LZH_HDR_PACKED);
    info.original_size = HeaderLong(h, LZH_HDR_ORIGINAL);
    info.time = HeaderWord(h, LZH_HDR_TIME);
    info.date = HeaderWord(h, LZH_HDR_DATE);
    info.attributes = h[LZH_HDR_ATTR];
    info.level = h[LZH_HDR_LEVEL];
    info.has_crc = HeaderHasCrc(h);
    info.crc = info.has_crc ? HeaderCrc(h) : 0;
    info.name_length = h[LZH_HDR_NAME_LENGTH];
    std::memcpy(info.name, h + LZH_HDR_NAME, static_cast<size_t>(info.name_length));
    info.header = h;
    ++count;
    g_reader.visiting = true;
    g_reader.visit_data = static_cast<uint32_t>(walk.offset + info.header_size + 2);
    bool go_on = visit(ctx, info);
    g_reader.visiting = false;
    g_reader.status = LZH_OK;
    if (!go_on) break;
  }
  CloseArchive(LZH_OK);
  return result < 0 ? result : count;
}

namespace {

int16_t VisitedMember(const char* output_path) {
  if (!g_reader.visiting || !g_reader.header_current) return LZH_NOTHING;
  RtStream* s = g_reader.archive;
  if (SeekTo(s, g_reader.visit_data) != LZH_OK) return LZH_E_READ;
  int16_t r = output_path ? ExtractCurrentMember(s, output_path) : ProcessMemberData(s, nullptr);
  if (g_reader.status != LZH_OK) r = g_reader.status;
  g_reader.status = LZH_OK;
  return r;
}

}  // namespace

int16_t ExtractVisitedMember(const char* output_path) { return VisitedMember(output_path); }

int16_t TestVisitedMember() { return VisitedMember(nullptr); }
