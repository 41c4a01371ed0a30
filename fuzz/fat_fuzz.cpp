// libFuzzer target for the FAT image reader: the input is read as a disk
// image, mapped as drive A:, and every directory is listed and every file
// read through the DOS services, as the installer would.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_backend.h"
#include "platform/dos/dos_disks.h"

namespace {

void Walk(const std::string& dir, int depth) {
  if (depth > 70) return;
  DosFindData fd;
  std::vector<std::string> subdirs;
  for (int rc = DosFindFirst((dir + "\\*.*").c_str(), 0x16, &fd); rc == DOS_OK; rc = DosFindNext(&fd)) {
    std::string name = fd.name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "\\" + name;
    if (fd.attrib & DOS_ATTR_DIRECTORY) {
      subdirs.push_back(path);
      continue;
    }
    int h = 0;
    if (DosOpen(path.c_str(), DOS_OPEN_READ, &h) != DOS_OK) continue;
    char buf[512];
    uint32_t got = 0;
    while (DosRead(h, buf, sizeof buf, &got) == DOS_OK && got > 0) {
    }
    DosClose(h);
  }
  for (const std::string& s : subdirs) Walk(s, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto bytes = std::make_shared<const std::vector<uint8_t>>(data, data + size);
  std::string error;
  std::shared_ptr<dos::TreeDisk> disk = dos::ReadFatImage(bytes, &error);
  if (!disk) return 0;
  DosReset();
  DosMapDriveBackend('A', disk);
  DosDiskFree f;
  DosGetFreeSpace(1, &f);
  DosFindData label;
  DosFindFirst("A:\\*.*", DOS_ATTR_VOLUME, &label);
  Walk("A:", 0);
  DosReset();
  return 0;
}
