// libFuzzer target for hard-disk image files: the input's first part is
// written as an image file and the rest as the journal of a commit beside
// it (its image size and identity set to the image's, and its checksum
// made good when its records fit, so that the journal's records are
// played too); the image is opened (the container and partition table
// found or refused, the journal played or removed) and, when opened, its
// volume checked and a sector changed and committed. Never a crash, a
// hang, or a write outside the image's volume and its journal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/blockdev/file_io.h"
#include "platform/blockdev/image_file.h"
#include "platform/fat/check.h"

namespace {

constexpr size_t kHeaderBytes = 40;
constexpr size_t kRecordBytes = 8 + 512;
constexpr size_t kTrailerBytes = 20;

void Put(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  if (size && write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  close(fd);
}

char g_dir[64];

// A directory of the target's own, removed at the end.
const char* Dir() {
  if (!g_dir[0]) {
    // In memory where the system has it: every commit syncs.
    std::strcpy(g_dir, "/dev/shm/image-fuzz-XXXXXX");
    if (!mkdtemp(g_dir)) {
      std::strcpy(g_dir, "/tmp/image-fuzz-XXXXXX");
      if (!mkdtemp(g_dir)) std::abort();
    }
    std::atexit([] { rmdir(g_dir); });
  }
  return g_dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes tell where the image ends, in sectors.
  size_t split = std::min<size_t>(size - 2, static_cast<size_t>(data[0] | (data[1] << 8)) * 64);
  std::string image_path = std::string(Dir()) + "/disk.img";
  std::string journal_path = dos::ImageJournalPath(image_path);
  WriteFile(image_path, data + 2, split);
  std::vector<uint8_t> journal(data + 2 + split, data + size);
  unlink(journal_path.c_str());
  if (!journal.empty()) {
    struct stat st {};
    stat(image_path.c_str(), &st);
    if (journal.size() >= kHeaderBytes) {
      Put(journal.data() + 16, static_cast<uint64_t>(st.st_size), 8);
      Put(journal.data() + 24, static_cast<uint64_t>(st.st_ino), 8);
      if (journal.size() >= kHeaderBytes + kTrailerBytes) {
        size_t records = (journal.size() - kHeaderBytes - kTrailerBytes) / kRecordBytes;
        Put(journal.data() + 32, records, 8);
        journal.resize(kHeaderBytes + records * kRecordBytes + kTrailerBytes);
        uint8_t* trailer = journal.data() + kHeaderBytes + records * kRecordBytes;
        Put(trailer + 8, records, 8);
        dos::Crc32 crc;
        crc.Add(journal.data(), kHeaderBytes + records * kRecordBytes);
        Put(trailer + 16, crc.Value(), 4);
      }
    }
    WriteFile(journal_path, journal.data(), journal.size());
  }
  std::string error, note;
  auto image = dos::HardDiskImage::Open(image_path, &error, &note, 4 * 512);
  if (image) {
    dos::FatCheckReport report = dos::CheckFatVolume(*image->device());
    (void)report;
    std::vector<uint8_t> sector(512, 0xE5);
    uint64_t count = image->device()->SectorCount();
    for (uint64_t s : {uint64_t{0}, count / 2, count ? count - 1 : 0})
      if (s < count) image->device()->Write(s, 1, sector.data());
    image->Commit(&error);
  }
  image.reset();
  unlink(journal_path.c_str());
  unlink(image_path.c_str());
  return 0;
}
