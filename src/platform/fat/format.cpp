// Empty FAT12 floppy volumes (see format.h).
#include "platform/fat/format.h"

#include <array>
#include <cstring>
#include <vector>

#include "platform/blockdev/disk_bytes.h"
#include "platform/fat/directory.h"
#include "platform/fat/names.h"
#include "platform/fat/table.h"

namespace dos {

namespace {

constexpr Bpb FloppyBpb(uint64_t sectors, uint8_t media, uint32_t per_cluster, uint32_t root_entries,
                        uint32_t fat_sectors, uint32_t per_track) {
  Bpb p;
  p.bytes_per_sector = kSectorBytes;
  p.sectors_per_cluster = per_cluster;
  p.reserved = 1;
  p.fats = 2;
  p.root_entries = root_entries;
  p.total_sectors = sectors;
  p.fat_sectors = fat_sectors;
  p.media = media;
  p.sectors_per_track = per_track;
  p.heads = 2;
  return p;
}

constexpr std::array<FloppyFormat, 5> kFormats = {{
    {"360K", FloppyBpb(720, 0xFD, 2, 112, 2, 9)},
    {"720K", FloppyBpb(1440, 0xF9, 2, 112, 3, 9)},
    {"1.2M", FloppyBpb(2400, 0xF9, 1, 224, 7, 15)},
    {"1.44M", FloppyBpb(2880, 0xF0, 1, 224, 9, 18)},
    {"2.88M", FloppyBpb(5760, 0xF0, 2, 240, 9, 36)},
}};

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The boot code of a disk that holds no system: it says so and, at a key,
// has the BIOS try the next boot device.
std::vector<uint8_t> BootCode(uint32_t at) {
  static const char kMessage[] =
      "\r\nThis disk holds no system to start from.\r\n"
      "Take it out and press a key to start again.\r\n";
  std::vector<uint8_t> code = {
      0xFA,              // cli
      0x31, 0xC0,        // xor ax, ax
      0x8E, 0xD8,        // mov ds, ax
      0x8E, 0xD0,        // mov ss, ax
      0xBC, 0x00, 0x7C,  // mov sp, 7C00h
      0xFB,              // sti
      0xFC,              // cld
      0xBE, 0x00, 0x00,  // mov si, message (set below)
      0xAC,              // next: lodsb
      0x08, 0xC0,        // or al, al
      0x74, 0x09,        // jz wait
      0xB4, 0x0E,        // mov ah, 0Eh (teletype output)
      0xBB, 0x07, 0x00,  // mov bx, 7
      0xCD, 0x10,        // int 10h
      0xEB, 0xF2,        // jmp next
      0x31, 0xC0,        // wait: xor ax, ax
      0xCD, 0x16,        // int 16h (a key)
      0xCD, 0x19,        // int 19h (boot again)
  };
  Put16(code.data() + 13, 0x7C00 + at + static_cast<uint32_t>(code.size()));
  code.insert(code.end(), kMessage, kMessage + sizeof kMessage);  // with its NUL
  return code;
}

}  // namespace

std::span<const FloppyFormat> FloppyFormats() { return kFormats; }

const FloppyFormat* FloppyFormatNamed(std::string_view name) {
  for (const FloppyFormat& f : kFormats) {
    std::string_view n = f.name;
    if (n.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < n.size() && same; ++i) same = Upper(name[i]) == n[i];
    if (same) return &f;
  }
  return nullptr;
}

bool ValidVolumeLabel(const std::string& label) {
  if (label.empty() || label.size() > 11 || label[0] == ' ') return false;
  for (char c : label) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == ' ') continue;
    if (c == '.' || !dosnames::IsNameChar(u) || (c >= 'a' && c <= 'z')) return false;
  }
  return true;
}

int FormatFloppy(SectorDevice& device, const FloppyFormat& format, const VolumeStamp& stamp) {
  const Bpb& p = format.bpb;
  if (!stamp.label.empty() && !ValidVolumeLabel(stamp.label)) return DOS_EINVALNAME;
  if (device.SectorBytes() != p.bytes_per_sector || device.SectorCount() < p.total_sectors) return DOS_EWRITE;
  FatLayout layout = LayOutFat(p);
  uint8_t label11[11];
  std::memset(label11, ' ', sizeof label11);
  std::memcpy(label11, stamp.label.empty() ? "NO NAME" : stamp.label.data(),
              stamp.label.empty() ? 7 : stamp.label.size());

  std::vector<uint8_t> boot(kSectorBytes, 0);
  const uint8_t jump[] = {0xEB, 0x3C, 0x90};  // past the BPB to the code at 3Eh
  std::memcpy(boot.data(), jump, sizeof jump);
  std::memcpy(boot.data() + 3, "INFSETUP", 8);
  WriteBpb(p, boot.data());
  boot[36] = 0x00;  // the BIOS drive: the first floppy
  boot[38] = 0x29;  // the serial, the label and the kind follow
  Put32(boot.data() + 39, stamp.serial);
  std::memcpy(boot.data() + 43, label11, 11);
  std::memcpy(boot.data() + 54, "FAT12   ", 8);
  std::vector<uint8_t> code = BootCode(0x3E);
  std::memcpy(boot.data() + 0x3E, code.data(), code.size());
  boot[510] = 0x55;
  boot[511] = 0xAA;
  if (device.Write(0, 1, boot.data()) != DOS_OK) return DOS_EWRITE;

  std::vector<uint8_t> fat(size_t{p.fat_sectors} * kSectorBytes, 0);
  SetFatEntry(fat.data(), false, 0, 0xF00u | p.media);
  SetFatEntry(fat.data(), false, 1, FatEndMark(false));
  for (uint32_t i = 0; i < p.fats; ++i) {
    if (device.Write(layout.fat_start + uint64_t{i} * p.fat_sectors, p.fat_sectors, fat.data()) != DOS_OK)
      return DOS_EWRITE;
  }

  std::vector<uint8_t> root(layout.root_sectors * kSectorBytes, 0);
  if (!stamp.label.empty()) {
    uint8_t* e = root.data();
    std::memcpy(e, label11, 11);
    e[11] = DOS_ATTR_VOLUME;
    Put16(e + 22, stamp.time);
    Put16(e + 24, stamp.date);
  }
  if (device.Write(layout.root_start, static_cast<uint32_t>(layout.root_sectors), root.data()) != DOS_OK)
    return DOS_EWRITE;
  return DOS_OK;
}

}  // namespace dos
