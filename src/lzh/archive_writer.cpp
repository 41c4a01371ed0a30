#include "lzh/archive_writer.h"

#include <cstring>
#include <string>

#include "lzh/crc16.h"
#include "lzh/lh1_encoder.h"
#include "platform/dos/dos.h"
#include "platform/fat/names.h"

namespace {

constexpr uint32_t kCopyBlock = 64 * 1024;
constexpr uint8_t kKeptAttributes = DOS_ATTR_READONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE;

// A file read through a DOS handle; a failed read ends it and is noted.
struct DosInput {
  int handle = -1;
  bool failed = false;
};

uint32_t ReadDos(void* ctx, uint8_t* buf, uint32_t cap) {
  auto* in = static_cast<DosInput*>(ctx);
  if (in->failed) return 0;
  uint32_t done = 0;
  if (DosRead(in->handle, buf, cap, &done) != DOS_OK) {
    in->failed = true;
    return 0;
  }
  return done;
}

// Closes the handle when the member is done, whichever way.
struct HandleCloser {
  int handle;
  ~HandleCloser() { DosClose(handle); }
};

}  // namespace

LzhArchiveWriter::LzhArchiveWriter(const LzhArchiveSink& sink)
    : sink_(sink), encoder_(new Lh1EncoderState), block_(new uint8_t[kCopyBlock]) {}

LzhArchiveWriter::~LzhArchiveWriter() = default;

int16_t LzhArchiveWriter::Fail(int16_t code) {
  failed_ = code;
  return code;
}

bool LzhArchiveWriter::ValidStoredName(const char* stored_name) {
  size_t length = std::strlen(stored_name);
  if (length == 0 || length > static_cast<size_t>(LZH_MAX_STORED_NAME)) return false;
  size_t start = 0;
  for (;;) {
    size_t end = std::string_view(stored_name).find('\\', start);
    std::string part(stored_name + start, (end == std::string_view::npos ? length : end) - start);
    std::optional<std::string> normal = dosnames::NormalizeComponent(part, false);
    if (!normal || *normal != part) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

int16_t LzhArchiveWriter::AddFile(const char* dos_path, const char* stored_name, bool compress,
                                  LzhAddedMember* added) {
  if (failed_ != LZH_OK) return failed_;
  if (!ValidStoredName(stored_name)) return LZH_E_BAD_NAME;
  int handle = -1;
  if (DosOpen(dos_path, DOS_OPEN_READ, &handle) != DOS_OK) return LZH_E_OPEN;
  HandleCloser closer{handle};
  LzhHeaderFields f;
  uint8_t attributes = 0;
  uint32_t size = 0;
  uint32_t at = 0;
  if (DosGetFileDateTime(handle, &f.date, &f.time) != DOS_OK ||
      DosGetAttributes(dos_path, &attributes) != DOS_OK || DosSeek(handle, 0, 2, &size) != DOS_OK ||
      DosSeek(handle, 0, 0, &at) != DOS_OK) {
    return LZH_E_READ;
  }
  f.attributes = attributes & kKeptAttributes;
  f.name = stored_name;
  f.name_length = static_cast<int>(std::strlen(stored_name));
  uint8_t header[LZH_MAX_HEADER_BYTES];
  const int header_size = BuildMemberHeader(f, header);
  const uint64_t data_start = offset_ + static_cast<uint64_t>(header_size);
  // The member at its largest (stored) and the end mark must fit.
  if (data_start + size + 1 > LZH_MAX_ARCHIVE_SIZE) return LZH_E_TOO_LARGE;
  // The header is written again once the sizes and the CRC are known.
  if (!sink_.seek(sink_.ctx, offset_) ||
      !sink_.write(sink_.ctx, header, static_cast<uint32_t>(header_size))) {
    return Fail(LZH_E_WRITE);
  }

  DosInput input{handle};
  bool packed = false;
  if (compress && size > 0) {
    Lh1Sink out{sink_.write, sink_.ctx};
    Lh1EncodeOutcome r = EncodeLh1(encoder_.get(), ReadDos, &input, out, size, progress_);
    if (r.code != LZH_OK) return Fail(LZH_E_WRITE);
    if (input.failed) return LZH_E_READ;
    if (r.shrunk && r.packed < r.consumed) {
      packed = true;
      f.method = "-lh1-";
      f.original_size = r.consumed;
      f.packed_size = r.packed;
      f.crc = r.crc;
    } else if (!sink_.seek(sink_.ctx, data_start)) {
      return Fail(LZH_E_WRITE);
    }
  }
  if (!packed) {
    if (DosSeek(handle, 0, 0, &at) != DOS_OK) return LZH_E_READ;
    uint64_t total = 0;
    uint16_t crc = 0;
    for (;;) {
      uint32_t got = ReadDos(&input, block_.get(), kCopyBlock);
      if (got == 0) break;
      total += got;
      if (data_start + total + 1 > LZH_MAX_ARCHIVE_SIZE) return LZH_E_TOO_LARGE;
      crc = Crc16Update(crc, block_.get(), got);
      if (!sink_.write(sink_.ctx, block_.get(), got)) return Fail(LZH_E_WRITE);
      if (progress_) progress_(got);
    }
    if (input.failed) return LZH_E_READ;
    f.method = "-lh0-";
    f.original_size = f.packed_size = static_cast<uint32_t>(total);
    f.crc = crc;
  }
  BuildMemberHeader(f, header);
  const uint64_t end = data_start + f.packed_size;
  if (!sink_.seek(sink_.ctx, offset_) ||
      !sink_.write(sink_.ctx, header, static_cast<uint32_t>(header_size)) || !sink_.seek(sink_.ctx, end)) {
    return Fail(LZH_E_WRITE);
  }
  offset_ = end;
  if (added) {
    std::memcpy(added->method, f.method, 5);
    added->method[5] = '\0';
    added->original_size = f.original_size;
    added->packed_size = f.packed_size;
    added->crc = f.crc;
  }
  return LZH_OK;
}

int16_t LzhArchiveWriter::Finish(uint64_t* size) {
  if (failed_ != LZH_OK) return failed_;
  const uint8_t end_mark = 0;
  if (!sink_.seek(sink_.ctx, offset_) || !sink_.write(sink_.ctx, &end_mark, 1)) return Fail(LZH_E_WRITE);
  *size = offset_ + 1;
  return LZH_OK;
}
