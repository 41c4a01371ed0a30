// The LZH archive writer: level-0 members, -lh1- or stored (-lh0-), in the
// form the reader reads. The files come through the machine's DOS services
// (a DOS path each), with the date, time and attributes DOS gives them; the
// archive goes to a sink of the caller's, which keeps it aside until it is
// complete.
#pragma once

#include <cstdint>
#include <memory>

#include "lzh/lzh_codes.h"
#include "lzh/member_header.h"

// Where the archive goes: bytes in order, and a move back to an earlier
// offset (to fill in a header once its member is known, or to store a
// member whose packed data did not come out smaller). Both return false on
// failure.
struct LzhArchiveSink {
  bool (*write)(void* ctx, const uint8_t* data, uint32_t n) = nullptr;
  bool (*seek)(void* ctx, uint64_t offset) = nullptr;
  void* ctx = nullptr;
};

// What became of a member added.
struct LzhAddedMember {
  char method[6] = {};  // "-lh1-" or "-lh0-"
  uint32_t original_size = 0;
  uint32_t packed_size = 0;
  uint16_t crc = 0;
};

struct Lh1EncoderState;

// Archives of more than this many bytes are refused: the reader's offsets
// are signed 32-bit.
constexpr uint64_t LZH_MAX_ARCHIVE_SIZE = 0x7FFFFFFF;

class LzhArchiveWriter {
 public:
  explicit LzhArchiveWriter(const LzhArchiveSink& sink);
  ~LzhArchiveWriter();
  LzhArchiveWriter(const LzhArchiveWriter&) = delete;
  LzhArchiveWriter& operator=(const LzhArchiveWriter&) = delete;

  // Adds the file at the DOS path under stored_name: DOS names of 8.3
  // characters, upper case, joined by backslashes. compress: -lh1- unless
  // the packed data come out no smaller than the file (then, and without
  // compress, it is stored). Returns LZH_OK; LZH_E_BAD_NAME (not such a
  // name, or longer than LZH_MAX_STORED_NAME), LZH_E_OPEN (the file cannot
  // be opened), LZH_E_READ (reading it failed), LZH_E_WRITE (the sink
  // failed), LZH_E_TOO_LARGE. After a failure the archive is unusable.
  int16_t AddFile(const char* dos_path, const char* stored_name, bool compress,
                  LzhAddedMember* added = nullptr);
  // Writes the end mark. Returns LZH_OK or LZH_E_WRITE; *size is the
  // archive's size (the sink may hold bytes past it, left from a member
  // stored over packed data that were longer: they are no part of it).
  int16_t Finish(uint64_t* size);

  // Called with the size of every block of a file read (for a progress
  // display); nullptr: none.
  void SetProgressHook(void (*progress)(uint32_t bytes)) { progress_ = progress; }

  // Whether stored_name is a name AddFile takes.
  static bool ValidStoredName(const char* stored_name);

 private:
  int16_t Fail(int16_t code);

  LzhArchiveSink sink_;
  std::unique_ptr<Lh1EncoderState> encoder_;
  std::unique_ptr<uint8_t[]> block_;
  uint64_t offset_ = 0;  // where the next member starts
  int16_t failed_ = LZH_OK;
  void (*progress_)(uint32_t) = nullptr;
};
