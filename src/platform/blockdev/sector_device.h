// A disk as numbered sectors, of 512 bytes unless it says otherwise: what a
// FAT volume reads and writes. Sector 0 is the volume's boot sector; a device over a hard
// disk's partition or over a changes-kept-apart overlay of an image file
// shows only that window.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/dos/dos.h"

namespace dos {

constexpr uint32_t kSectorBytes = 512;

class SectorDevice {
 public:
  virtual ~SectorDevice() = default;
  virtual uint64_t SectorCount() const = 0;
  virtual uint32_t SectorBytes() const { return kSectorBytes; }
  // The bytes it holds: its sectors', or fewer where the last is cut short.
  virtual uint64_t ByteCount() const { return SectorCount() * SectorBytes(); }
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

// Sectors of any size, read only, over bytes already in memory from `start`
// on (a disk image read whole): a last sector cut short reads as zeros past
// the end.
class BytesSectorDevice : public SectorDevice {
 public:
  BytesSectorDevice(std::shared_ptr<const std::vector<uint8_t>> bytes, uint64_t start, uint32_t sector_bytes)
      : bytes_(std::move(bytes)), start_(start), sector_(sector_bytes) {}
  uint64_t SectorCount() const override { return (ByteCount() + sector_ - 1) / sector_; }
  uint32_t SectorBytes() const override { return sector_; }
  uint64_t ByteCount() const override { return bytes_->size() > start_ ? bytes_->size() - start_ : 0; }
  int Read(uint64_t first, uint32_t count, void* buf) override {
    if (first > SectorCount() || count > SectorCount() - first) return DOS_EREAD;
    uint64_t at = first * sector_, n = uint64_t{count} * sector_;
    uint64_t held = std::min(n, ByteCount() - at);
    std::memcpy(buf, bytes_->data() + start_ + at, held);
    std::memset(static_cast<uint8_t*>(buf) + held, 0, n - held);
    return DOS_OK;
  }
  int Write(uint64_t, uint32_t, const void*) override { return DOS_EWRITE; }

 private:
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
  uint64_t start_;
  uint32_t sector_;
};

}  // namespace dos
