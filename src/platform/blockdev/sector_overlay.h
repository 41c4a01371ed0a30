// Changes kept apart: a sector device over another whose writes never reach
// it. A written sector is kept in memory, and past a limit in a temporary
// file (removed as soon as it is made, so nothing stays behind whatever
// happens to the process); reads see the kept sectors first. Whoever owns
// the overlay decides at the end what becomes of the changes: they are
// written into the device beneath in one commit, or thrown away.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/blockdev/sector_device.h"

namespace dos {

// Changed sectors held in memory before they go to the temporary file.
constexpr uint64_t kOverlayMemoryBytes = uint64_t{64} << 20;

class SectorOverlay : public SectorDevice {
 public:
  // Over `base`; past `memory_bytes` of changed sectors the rest go to a
  // temporary file in `spill_dir`.
  SectorOverlay(std::shared_ptr<SectorDevice> base, std::string spill_dir,
                uint64_t memory_bytes = kOverlayMemoryBytes);
  ~SectorOverlay() override;
  SectorOverlay(const SectorOverlay&) = delete;
  SectorOverlay& operator=(const SectorOverlay&) = delete;

  uint64_t SectorCount() const override { return base_->SectorCount(); }
  int Read(uint64_t first, uint32_t count, void* buf) override;
  // DOS_EWRITE when the temporary file cannot be made or written.
  int Write(uint64_t first, uint32_t count, const void* buf) override;

  // The sectors written, in ascending order.
  std::vector<uint64_t> ChangedSectors() const;
  uint64_t ChangedCount() const { return index_.size(); }
  // A changed sector's bytes (kSectorBytes of them).
  int ReadChanged(uint64_t sector, void* buf) const;
  // Whether changed sectors went to the temporary file.
  bool Spilled() const { return spill_fd_ >= 0; }
  // Sectors' room the temporary file takes: a sector written again reuses
  // a slot, so it never holds more than the changed sectors and one write.
  uint64_t SpillSlots() const { return spill_used_; }
  // Forgets every change (after a commit wrote them beneath, or to throw
  // them away).
  void Clear();

 private:
  const uint8_t* MemorySlot(uint64_t slot) const;
  uint8_t* MemorySlot(uint64_t slot);
  bool OpenSpill();

  std::shared_ptr<SectorDevice> base_;
  std::string spill_dir_;
  uint64_t memory_slots_;
  std::unordered_map<uint64_t, uint64_t> index_;  // sector -> slot
  std::vector<std::unique_ptr<uint8_t[]>> chunks_;
  uint64_t memory_used_ = 0;  // slots in memory
  int spill_fd_ = -1;
  uint64_t spill_used_ = 0;           // slots in the file
  std::vector<uint64_t> free_slots_;  // slots of the file that no sector holds
};

}  // namespace dos
