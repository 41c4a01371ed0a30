// Empty FAT12 volumes of the standard floppy sizes, laid out as DOS FORMAT
// lays each of them out: the boot sector with its BPB, a serial number and a
// label, both FATs with the media byte in their first entries, and the root
// directory holding only the label's entry.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/blockdev/sector_device.h"
#include "platform/fat/bpb.h"

namespace dos {

struct FloppyFormat {
  const char* name;  // "360K", "1.44M", ...
  Bpb bpb;
};

// 360K, 720K, 1.2M, 1.44M and 2.88M, smallest first.
std::span<const FloppyFormat> FloppyFormats();
// The format of that name (any case), or null.
const FloppyFormat* FloppyFormatNamed(std::string_view name);

// Whether `label` can be a volume label as it stands: 1 to 11 characters of
// DOS names or spaces, upper case, no dot, not starting with a space.
bool ValidVolumeLabel(const std::string& label);

struct VolumeStamp {
  std::string label;  // empty: no label (the boot sector says NO NAME)
  uint32_t serial = 0;
  uint16_t date = 0;  // the label entry's, DOS packed
  uint16_t time = 0;
};

// Writes an empty volume of `format` on the device from sector 0: every
// sector of the boot sector, the FATs and the root directory; the data area
// is left as the device holds it. DOS_EWRITE when the device is smaller
// than the volume, has other sectors than 512 bytes or does not take a
// write; DOS_EINVALNAME for a label that is none (ValidVolumeLabel).
int FormatFloppy(SectorDevice& device, const FloppyFormat& format, const VolumeStamp& stamp);

}  // namespace dos
