// A disk as numbered sectors of 512 bytes: what a writable FAT volume reads
// and writes. Sector 0 is the volume's boot sector; a device over a hard
// disk's partition or over a changes-kept-apart overlay of an image file
// shows only that window.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/dos/dos.h"

namespace dos {

constexpr uint32_t kSectorBytes = 512;

class SectorDevice {
 public:
  virtual ~SectorDevice() = default;
  virtual uint64_t SectorCount() const = 0;
  // Reads or writes `count` whole sectors from sector `first`. A range past
  // the end, or one the file beneath cannot give, fails with DOS_EREAD (a
  // read) or DOS_EWRITE (a write) and changes nothing.
  virtual int Read(uint64_t first, uint32_t count, void* buf) = 0;
  virtual int Write(uint64_t first, uint32_t count, const void* buf) = 0;
};

// Sectors held in memory: tests, and small images read whole.
class MemorySectorDevice : public SectorDevice {
 public:
  explicit MemorySectorDevice(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
    bytes_.resize(bytes_.size() / kSectorBytes * kSectorBytes);
  }
  uint64_t SectorCount() const override { return bytes_.size() / kSectorBytes; }
  int Read(uint64_t first, uint32_t count, void* buf) override {
    if (!InRange(first, count)) return DOS_EREAD;
    std::memcpy(buf, bytes_.data() + first * kSectorBytes, size_t{count} * kSectorBytes);
    return DOS_OK;
  }
  int Write(uint64_t first, uint32_t count, const void* buf) override {
    if (!InRange(first, count)) return DOS_EWRITE;
    std::memcpy(bytes_.data() + first * kSectorBytes, buf, size_t{count} * kSectorBytes);
    return DOS_OK;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  bool InRange(uint64_t first, uint32_t count) const {
    return first <= SectorCount() && count <= SectorCount() - first;
  }
  std::vector<uint8_t> bytes_;
};

}  // namespace dos
