// Changed sectors kept apart (see sector_overlay.h).
#include "platform/blockdev/sector_overlay.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/blockdev/file_io.h"

namespace dos {

namespace {

constexpr uint64_t kSlotsPerChunk = 512;  // 256K of sectors at a time
// A slot at or past this one lives in the temporary file.
constexpr uint64_t kFileSlot = uint64_t{1} << 62;

}  // namespace

SectorOverlay::SectorOverlay(std::shared_ptr<SectorDevice> base, std::string spill_dir, uint64_t memory_bytes)
    : base_(std::move(base)), spill_dir_(std::move(spill_dir)), memory_slots_(memory_bytes / kSectorBytes) {}

SectorOverlay::~SectorOverlay() {
  if (spill_fd_ >= 0) close(spill_fd_);
}

const uint8_t* SectorOverlay::MemorySlot(uint64_t slot) const {
  return chunks_[slot / kSlotsPerChunk].get() + (slot % kSlotsPerChunk) * kSectorBytes;
}

uint8_t* SectorOverlay::MemorySlot(uint64_t slot) {
  return chunks_[slot / kSlotsPerChunk].get() + (slot % kSlotsPerChunk) * kSectorBytes;
}

// A file no other process can open and no name keeps: one without a name
// where the file system allows it, else one made new and removed at once.
bool SectorOverlay::OpenSpill() {
  if (spill_fd_ >= 0) return true;
  std::string dir = spill_dir_.empty() ? std::string(".") : spill_dir_;
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string name = dir + "/.infsetup-overlay-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    unlink(name.c_str());
  }
  spill_fd_ = fd;
  return true;
}

int SectorOverlay::Read(uint64_t first, uint32_t count, void* buf) {
  uint64_t total = SectorCount();
  if (first > total || count > total - first) return DOS_EREAD;
  auto* out = static_cast<uint8_t*>(buf);
  if (index_.empty()) return base_->Read(first, count, buf);
  // Runs of unchanged sectors are read beneath in one call each.
  uint32_t i = 0;
  while (i < count) {
    auto it = index_.find(first + i);
    if (it == index_.end()) {
      uint32_t run = 1;
      while (i + run < count && index_.find(first + i + run) == index_.end()) ++run;
      int rc = base_->Read(first + i, run, out + size_t{i} * kSectorBytes);
      if (rc != DOS_OK) return rc;
      i += run;
      continue;
    }
    int rc = ReadChanged(first + i, out + size_t{i} * kSectorBytes);
    if (rc != DOS_OK) return rc;
    ++i;
  }
  return DOS_OK;
}

int SectorOverlay::ReadChanged(uint64_t sector, void* buf) const {
  auto it = index_.find(sector);
  if (it == index_.end()) return DOS_EREAD;
  if (it->second < kFileSlot) {
    std::memcpy(buf, MemorySlot(it->second), kSectorBytes);
    return DOS_OK;
  }
  return PreadAll(spill_fd_, buf, kSectorBytes, (it->second - kFileSlot) * kSectorBytes) ? DOS_OK : DOS_EREAD;
}

int SectorOverlay::Write(uint64_t first, uint32_t count, const void* buf) {
  uint64_t total = SectorCount();
  if (first > total || count > total - first) return DOS_EWRITE;
  const auto* in = static_cast<const uint8_t*>(buf);
  // The sectors that go to the file are written there first, each to a
  // slot no sector holds (one freed by an earlier rewrite, else a new one
  // at the end), and only then entered: a failing write changes nothing.
  // The slots they held before are free from then on.
  std::vector<std::pair<uint64_t, uint64_t>> entered;  // sector -> new file slot
  size_t reused = 0;                                   // slots taken from the end of free_slots_
  uint64_t grown = 0;                                  // slots added at the end of the file
  uint64_t memory_needed = 0;
  for (uint32_t i = 0; i < count; ++i) {
    auto it = index_.find(first + i);
    if (it != index_.end() && it->second < kFileSlot) continue;
    if (it == index_.end() && memory_used_ + memory_needed < memory_slots_) {
      ++memory_needed;
      continue;
    }
    if (!OpenSpill()) return DOS_EWRITE;
    uint64_t slot =
        reused < free_slots_.size() ? free_slots_[free_slots_.size() - 1 - reused++] : spill_used_ + grown++;
    if (!PwriteAll(spill_fd_, in + size_t{i} * kSectorBytes, kSectorBytes, slot * kSectorBytes))
      return DOS_EWRITE;
    entered.emplace_back(first + i, kFileSlot + slot);
  }
  free_slots_.resize(free_slots_.size() - reused);
  spill_used_ += grown;
  for (const auto& [sector, slot] : entered) {
    auto [it, added] = index_.emplace(sector, slot);
    if (!added) {
      free_slots_.push_back(it->second - kFileSlot);
      it->second = slot;
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    auto it = index_.find(first + i);
    if (it != index_.end() && it->second >= kFileSlot) continue;
    if (it == index_.end()) {
      uint64_t slot = memory_used_++;
      if (slot / kSlotsPerChunk >= chunks_.size())
        chunks_.push_back(std::make_unique<uint8_t[]>(kSlotsPerChunk * kSectorBytes));
      it = index_.emplace(first + i, slot).first;
    }
    std::memcpy(MemorySlot(it->second), in + size_t{i} * kSectorBytes, kSectorBytes);
  }
  return DOS_OK;
}

std::vector<uint64_t> SectorOverlay::ChangedSectors() const {
  std::vector<uint64_t> out;
  out.reserve(index_.size());
  for (const auto& entry : index_) out.push_back(entry.first);
  std::sort(out.begin(), out.end());
  return out;
}

void SectorOverlay::Clear() {
  index_.clear();
  chunks_.clear();
  memory_used_ = 0;
  if (spill_fd_ >= 0) close(spill_fd_);
  spill_fd_ = -1;
  spill_used_ = 0;
  free_slots_.clear();
}

}  // namespace dos
