// libFuzzer target for the FAT image reader and the writable FAT volume:
// the input is read as a disk image, mapped as drive A: (its tree) and C:
// (its read-only volume), and every directory is listed and every file
// read through the DOS services, as the installer would; then it is opened
// as a writable volume on drive B:,
// read the same way, and written: files made, grown, cut, renamed and
// deleted, a directory made and removed.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_backend.h"
#include "platform/dos/dos_disks.h"
#include "platform/fat/volume.h"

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

void Write(const char* path, size_t bytes) {
  int h = 0;
  if (DosCreate(path, 0, &h) != DOS_OK) return;
  static const std::vector<uint8_t> data(20000, 0x5A);
  for (size_t at = 0; at < bytes; at += data.size()) {
    uint32_t done = 0;
    if (DosWrite(h, data.data(), static_cast<uint32_t>(std::min(data.size(), bytes - at)), &done) != DOS_OK)
      break;
  }
  DosClose(h);
}

void WriteVolume(const uint8_t* data, size_t size) {
  // A cut image (inputs are short) is filled out with zeros to the size
  // its boot sector gives, within a bound, so the writes reach its clusters.
  std::vector<uint8_t> bytes(data, data + size);
  if (size >= 36) {
    uint64_t total = data[19] | (data[20] << 8);
    if (total == 0) total = data[32] | (data[33] << 8) | (data[34] << 16) | (uint64_t{data[35]} << 24);
    if (total * 512 > bytes.size() && total * 512 <= (uint64_t{8} << 20)) bytes.resize(total * 512, 0);
  }
  auto volume =
      dos::OpenFatVolume(std::make_shared<dos::MemorySectorDevice>(std::move(bytes)), true, nullptr);
  if (!volume) return;
  DosMapDriveBackend('B', volume);
  DosDiskFree f;
  DosGetFreeSpace(2, &f);
  Walk("B:", 0);
  Write("B:\\NEW.TXT", 3000);
  DosMakeDir("B:\\FZDIR");
  for (int i = 0; i < 20; ++i) Write(("B:\\FZDIR\\F" + std::to_string(i)).c_str(), 100);
  Write("B:\\BIG.BIN", 70000);
  int h = 0;
  if (DosOpen("B:\\BIG.BIN", DOS_OPEN_READWRITE, &h) == DOS_OK) {
    uint32_t pos = 0, done = 0;
    DosSeek(h, 1000, 0, &pos);
    DosWrite(h, "", 0, &done);
    DosClose(h);
  }
  DosRename("B:\\NEW.TXT", "B:\\FZDIR\\MOVED.TXT");
  // Whatever the image held is changed too.
  DosFindData fd;
  std::vector<std::string> names;
  for (int rc = DosFindFirst("B:\\*.*", 0x16, &fd); rc == DOS_OK; rc = DosFindNext(&fd))
    names.push_back(fd.name);
  for (const std::string& n : names) {
    std::string path = "B:\\" + n;
    Write(path.c_str(), 600);
    DosSetAttributes(path.c_str(), DOS_ATTR_ARCHIVE);
    DosDeleteFile(path.c_str());
  }
  for (int i = 0; i < 20; ++i) DosDeleteFile(("B:\\FZDIR\\F" + std::to_string(i)).c_str());
  DosDeleteFile("B:\\FZDIR\\MOVED.TXT");
  DosRemoveDir("B:\\FZDIR");
  Walk("B:", 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto bytes = std::make_shared<const std::vector<uint8_t>>(data, data + size);
  std::string error;
  std::shared_ptr<dos::TreeDisk> disk = dos::ReadFatImage(bytes, &error);
  DosReset();
  if (disk) {
    DosMapDriveBackend('A', disk);
    DosDiskFree f;
    DosGetFreeSpace(1, &f);
    DosFindData label;
    DosFindFirst("A:\\*.*", DOS_ATTR_VOLUME, &label);
    Walk("A:", 0);
    DosMapDriveBackend('C', dos::OpenFatImage(bytes, nullptr));
    DosGetFreeSpace(3, &f);
    DosFindFirst("C:\\*.*", DOS_ATTR_VOLUME, &label);
    Walk("C:", 0);
  }
  WriteVolume(data, size);
  DosReset();
  return 0;
}
