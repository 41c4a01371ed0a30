// Hard-disk image files: the container, the lock, the journaled commit and
// its recovery (see image_file.h).
#include "platform/blockdev/image_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/blockdev/disk_bytes.h"
#include "platform/blockdev/file_io.h"
#include "platform/blockdev/partition_table.h"
#include "platform/fat/bpb.h"

namespace dos {

namespace {

constexpr char kJournalMagic[8] = {'I', 'N', 'F', 'S', 'J', 'R', 'N', 'L'};
constexpr char kJournalEnd[8] = {'C', 'O', 'M', 'P', 'L', 'E', 'T', 'E'};
// Format 2: the header names the run whose commit it is; each record
// carries checksums of the sector's old and new content.
constexpr uint32_t kJournalVersion = 2;
constexpr size_t kHeaderBytes = 8 + 4 + 4 + 8 + 8 + 8 + 4 + 4;  // then the run's directory
constexpr size_t kMaxRunBytes = 4096;
constexpr size_t kRecordHead = 8 + 8 + 8;  // offset, old checksum, new checksum
constexpr size_t kRecordBytes = kRecordHead + kSectorBytes;
constexpr size_t kTrailerBytes = 8 + 8 + 4;
constexpr size_t kRecordsPerWrite = 256;  // 130K of journal at a time
constexpr uint32_t kSectorsPerWrite = 256;
constexpr const char* kConvertHint =
    "; convert it to a raw image first: qemu-img convert -O raw IMAGE new.img";

uint32_t GetBig32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool SyncDirectory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0 || errno == EINVAL;
  close(fd);
  return ok;
}

std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
  return out;
}

// What a boot sector holds.
enum class BootKind { kFat, kFat32, kNtfs, kExfat, kOther };

BootKind ClassifyBoot(const uint8_t* b, Bpb* bpb) {
  if (std::memcmp(b + 3, "NTFS    ", 8) == 0) return BootKind::kNtfs;
  if (std::memcmp(b + 3, "EXFAT   ", 8) == 0) return BootKind::kExfat;
  Bpb p = ReadBpb(b);
  if (!BpbFiguresPossible(p) || p.total_sectors == 0) return BootKind::kOther;
  if (p.fat_sectors == 0) return p.fat32_sectors != 0 ? BootKind::kFat32 : BootKind::kOther;
  *bpb = p;
  return BootKind::kFat;
}

const char* BootName(BootKind kind) {
  switch (kind) {
    case BootKind::kFat32:
      return "a FAT32 file system";
    case BootKind::kNtfs:
      return "an NTFS file system";
    case BootKind::kExfat:
      return "an exFAT file system";
    default:
      return "no FAT file system";
  }
}

std::string TypeName(uint8_t type) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%02X", type);
  std::string kind;
  switch (type) {
    case 0x0B:
    case 0x0C:
      kind = "FAT32";
      break;
    case 0x07:
      kind = "NTFS or exFAT";
      break;
    case 0x05:
    case 0x0F:
      kind = "an extended partition";
      break;
    case 0x82:
      kind = "Linux swap";
      break;
    case 0x83:
      kind = "a Linux file system";
      break;
    case 0xEE:
      kind = "a GPT disk";
      break;
    default:
      kind = "type " + std::string(hex);
      return kind;
  }
  return kind + " (type " + hex + ")";
}

// The volume's checks beyond the BPB's own figures: 512-byte sectors, its
// size inside its window, and a FAT12 or FAT16 count of clusters.
bool CheckVolume(const Bpb& p, uint64_t window_sectors, ImageLayout* out, std::string* why) {
  if (p.bytes_per_sector != kSectorBytes) {
    *why = "a FAT volume of " + std::to_string(p.bytes_per_sector) + "-byte sectors, which is not supported";
    return false;
  }
  if (p.total_sectors > window_sectors) {
    *why = "a FAT volume larger than " + std::string(out->partition ? "its partition" : "the image");
    return false;
  }
  FatLayout l = LayOutFat(p);
  if (p.root_entries == 0 || l.NoDataArea(p.total_sectors) || l.TooManyClusters()) {
    *why = "a FAT volume with impossible figures";
    return false;
  }
  out->fat = l.fat16 ? "FAT16" : "FAT12";
  out->volume_sectors = window_sectors;
  return true;
}

}  // namespace

bool DetectImageLayout(int fd, uint64_t size, ImageLayout* out, std::string* why) {
  *out = ImageLayout{};
  out->file_bytes = size;
  uint8_t head[kSectorBytes] = {};
  // A read that fails is told as such, never taken for the file's end.
  auto unreadable = [&] {
    *why = std::string("unreadable (") + (errno ? std::strerror(errno) : "it grew shorter") + ")";
    return false;
  };
  if (size < kSectorBytes) {
    *why = "too small for a disk image";
    return false;
  }
  errno = 0;
  if (!PreadAll(fd, head, kSectorBytes, 0)) return unreadable();
  struct Foreign {
    uint64_t at;
    const char* magic;
    size_t len;
    const char* name;
  };
  static constexpr Foreign kForeign[] = {
      {0, "QFI\xfb", 4, "a qcow image"},
      {0, "KDMV", 4, "a VMDK image"},
      {0, "# Disk DescriptorFile", 21, "a VMDK descriptor"},
      {0, "vhdxfile", 8, "a VHDX image"},
      {0, "conectix", 8, "a dynamic VHD"},
      {64, "\x7f\x10\xda\xbe", 4, "a VDI image"},
  };
  for (const Foreign& f : kForeign) {
    if (std::memcmp(head + f.at, f.magic, f.len) == 0) {
      *why = std::string(f.name) + kConvertHint;
      return false;
    }
  }
  out->container = "a raw image";
  out->data_bytes = size / kSectorBytes * kSectorBytes;
  if (size >= 2 * kSectorBytes) {
    uint8_t tail[kSectorBytes];
    if (!PreadAll(fd, tail, kSectorBytes, size - kSectorBytes)) return unreadable();
    if (std::memcmp(tail, "conectix", 8) == 0) {
      uint32_t type = GetBig32(tail + 60);
      if (type != 2) {
        *why = std::string(type == 3   ? "a dynamic VHD"
                           : type == 4 ? "a differencing VHD"
                                       : "a VHD of an unknown type") +
               kConvertHint;
        return false;
      }
      out->container = "a fixed VHD";
      out->data_bytes = (size - kSectorBytes) / kSectorBytes * kSectorBytes;
    }
  }
  uint64_t data_sectors = out->data_bytes / kSectorBytes;
  Bpb bpb;
  BootKind kind = ClassifyBoot(head, &bpb);
  if (kind == BootKind::kFat) return CheckVolume(bpb, data_sectors, out, why);
  if (kind != BootKind::kOther) {
    *why = std::string(BootName(kind)) + "; only FAT12 and FAT16 are used";
    return false;
  }
  if (!HasBootSignature(head)) {
    *why = "not a disk image (no partition table and no FAT boot sector)";
    return false;
  }
  int first_used = -1;
  for (int i = 0; i < kPartitionEntries; ++i) {
    PartitionEntry e = PartitionAt(head, i);
    if (e.status != 0x00 && e.status != 0x80) {
      *why = "not a disk image (a damaged partition table)";
      return false;
    }
    if (e.type == 0) continue;
    if (first_used < 0) first_used = i;
    if (!IsFat16PartitionType(e.type)) continue;
    uint64_t start = e.first;
    uint64_t count = e.sectors;
    out->partition = i + 1;
    std::string name = "partition " + std::to_string(i + 1);
    if (start == 0 || count == 0 || start + count > data_sectors) {
      *why = "a disk whose " + name + " runs past the end of the image";
      return false;
    }
    uint8_t boot[kSectorBytes];
    if (!PreadAll(fd, boot, kSectorBytes, start * kSectorBytes)) {
      *why = "a disk whose " + name + " cannot be read";
      return false;
    }
    BootKind part = ClassifyBoot(boot, &bpb);
    if (part != BootKind::kFat) {
      *why = "a disk whose " + name + " holds " + BootName(part) +
             (part == BootKind::kOther ? "" : "; only FAT12 and FAT16 are used");
      return false;
    }
    out->volume_offset = start * kSectorBytes;
    return CheckVolume(bpb, count, out, why);
  }
  if (first_used < 0) {
    *why = "a disk with an empty partition table";
  } else {
    *why = "a disk without a FAT12 or FAT16 partition: its first partition is " +
           TypeName(PartitionAt(head, first_used).type) + "; only FAT12 and FAT16 are used";
  }
  return false;
}

std::string ImageJournalPath(const std::string& image_path) { return image_path + ".infsetup-journal"; }

int FileWindowDevice::Read(uint64_t first, uint32_t count, void* buf) {
  if (first > sectors_ || count > sectors_ - first) return DOS_EREAD;
  return PreadAll(fd_, buf, size_t{count} * kSectorBytes, offset_ + first * kSectorBytes) ? DOS_OK
                                                                                          : DOS_EREAD;
}

int FileWindowDevice::Write(uint64_t first, uint32_t count, const void* buf) {
  if (first > sectors_ || count > sectors_ - first) return DOS_EWRITE;
  return PwriteAll(fd_, buf, size_t{count} * kSectorBytes, offset_ + first * kSectorBytes) ? DOS_OK
                                                                                           : DOS_EWRITE;
}

namespace {

struct JournalHeader {
  uint64_t file_bytes = 0;
  uint64_t identity = 0;
  uint64_t records = 0;
  char drive = 0;       // the run's letter for the image, or 0
  std::string run_dir;  // the run whose commit it is, or empty
  uint64_t Bytes() const { return kHeaderBytes + run_dir.size(); }
};

std::vector<uint8_t> EncodeHeader(const JournalHeader& h) {
  std::vector<uint8_t> out(h.Bytes());
  std::memcpy(out.data(), kJournalMagic, 8);
  Put32(out.data() + 8, kJournalVersion);
  Put32(out.data() + 12, kSectorBytes);
  Put64(out.data() + 16, h.file_bytes);
  Put64(out.data() + 24, h.identity);
  Put64(out.data() + 32, h.records);
  Put32(out.data() + 40, static_cast<uint8_t>(h.drive));
  Put32(out.data() + 44, static_cast<uint32_t>(h.run_dir.size()));
  std::memcpy(out.data() + kHeaderBytes, h.run_dir.data(), h.run_dir.size());
  return out;
}

uint64_t SectorSum(const uint8_t* sector) { return XXH3_64bits(sector, kSectorBytes); }

// kOtherFormat: a journal of ours in a format this version does not read.
// Reads the records of the journal whose header is `h` a batch at a time
// and hands each batch to `batch` (its first record and how many): false as
// soon as a read fails or `batch` answers false.
template <typename Batch>
bool ForEachRecordBatch(int fd, const JournalHeader& h, Batch batch) {
  std::vector<uint8_t> buf(kRecordsPerWrite * kRecordBytes);
  uint64_t at = h.Bytes();
  for (uint64_t done = 0; done < h.records;) {
    uint64_t n = std::min<uint64_t>(kRecordsPerWrite, h.records - done);
    if (!PreadAll(fd, buf.data(), n * kRecordBytes, at) || !batch(buf.data(), n)) return false;
    at += n * kRecordBytes;
    done += n;
  }
  return true;
}

enum class JournalState { kIncomplete, kComplete, kOtherFormat };

// Reads a journal through: complete when its header, every record and its
// closing record are there and the checksum agrees; then `header` is set.
JournalState ReadJournal(int fd, JournalHeader* header, uint32_t* version) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return JournalState::kIncomplete;
  uint64_t size = static_cast<uint64_t>(st.st_size);
  uint8_t head[kHeaderBytes];
  if (size < 16 || !PreadAll(fd, head, 16, 0) || std::memcmp(head, kJournalMagic, 8) != 0)
    return JournalState::kIncomplete;
  *version = Get32(head + 8);
  // A journal cut inside its header is from a commit that never reached
  // the image, whatever its format.
  if (*version != kJournalVersion)
    return size < 16 + kTrailerBytes ? JournalState::kIncomplete : JournalState::kOtherFormat;
  if (size < kHeaderBytes + kTrailerBytes || !PreadAll(fd, head, kHeaderBytes, 0) ||
      Get32(head + 12) != kSectorBytes)
    return JournalState::kIncomplete;
  JournalHeader h;
  h.file_bytes = Get64(head + 16);
  h.identity = Get64(head + 24);
  h.records = Get64(head + 32);
  uint32_t drive = Get32(head + 40);
  uint32_t run_bytes = Get32(head + 44);
  if (drive > 0x7F || run_bytes > kMaxRunBytes || size < kHeaderBytes + run_bytes + kTrailerBytes)
    return JournalState::kIncomplete;
  h.drive = static_cast<char>(drive);
  h.run_dir.resize(run_bytes);
  if (!PreadAll(fd, h.run_dir.data(), run_bytes, kHeaderBytes)) return JournalState::kIncomplete;
  uint64_t body = size - h.Bytes() - kTrailerBytes;
  if (h.records > body / kRecordBytes || h.records * kRecordBytes != body) return JournalState::kIncomplete;
  Crc32 crc;
  crc.Add(head, kHeaderBytes);
  crc.Add(reinterpret_cast<const uint8_t*>(h.run_dir.data()), h.run_dir.size());
  bool whole = ForEachRecordBatch(fd, h, [&](const uint8_t* records, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) {
      const uint8_t* r = records + i * kRecordBytes;
      uint64_t offset = Get64(r);
      if (offset % kSectorBytes != 0 || offset > h.file_bytes || h.file_bytes - offset < kSectorBytes ||
          Get64(r + 16) != SectorSum(r + kRecordHead))
        return false;
    }
    crc.Add(records, n * kRecordBytes);
    return true;
  });
  if (!whole) return JournalState::kIncomplete;
  uint8_t trailer[kTrailerBytes];
  if (!PreadAll(fd, trailer, kTrailerBytes, h.Bytes() + h.records * kRecordBytes))
    return JournalState::kIncomplete;
  if (std::memcmp(trailer, kJournalEnd, 8) != 0 || Get64(trailer + 8) != h.records ||
      Get32(trailer + 16) != crc.Value())
    return JournalState::kIncomplete;
  *header = h;
  return JournalState::kComplete;
}

// Whether every sector a complete journal tells of holds, in the image,
// either its old content or its new one: a commit cut short, the image
// untouched since. Else the offset of the first that holds neither (an
// image restored from a copy, or written by something else since), or,
// when it cannot be read, false and errno.
bool JournalFits(int journal, const JournalHeader& h, int image, bool* fits, uint64_t* misfit) {
  *fits = true;
  uint8_t sector[kSectorBytes];
  bool read = ForEachRecordBatch(journal, h, [&](const uint8_t* records, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) {
      const uint8_t* r = records + i * kRecordBytes;
      if (!PreadAll(image, sector, kSectorBytes, Get64(r))) return false;
      uint64_t sum = SectorSum(sector);
      if (sum != Get64(r + 8) && sum != Get64(r + 16)) {
        *fits = false;
        *misfit = Get64(r);
        return false;
      }
    }
    return true;
  });
  return read || !*fits;
}

// Writes a complete journal's sectors into the image and syncs it.
bool ReplayJournal(int journal, const JournalHeader& h, int image) {
  bool written = ForEachRecordBatch(journal, h, [&](const uint8_t* records, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) {
      const uint8_t* r = records + i * kRecordBytes;
      if (!PwriteAll(image, r + kRecordHead, kSectorBytes, Get64(r))) return false;
    }
    DosCommitPoint();
    return true;
  });
  if (!written || fsync(image) != 0) return false;
  DosCommitPoint();
  return true;
}

// Finishes or undoes the commit a journal beside the image tells of; the
// run a finished commit names is kept in `finished`.
bool Recover(const std::string& path, int image, uint64_t identity, uint64_t size, std::string* note,
             std::string* error, RecoveredCommit* finished) {
  std::string journal_path = ImageJournalPath(path);
  std::string shown = Printable(path);
  int fd = open(journal_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    *error = "the journal " + Printable(journal_path) + " cannot be read (" + std::strerror(errno) +
             "): move it away if it is no journal of " + shown;
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *error = "the journal " + Printable(journal_path) + " is not a regular file: move it away";
    return false;
  }
  JournalHeader h;
  uint32_t version = 0;
  JournalState state = ReadJournal(fd, &h, &version);
  if (state == JournalState::kOtherFormat) {
    close(fd);
    *error = "the journal " + Printable(journal_path) + " is of another version of infsetup (format " +
             std::to_string(version) + "): finish its commit with that version, or move it away if " + shown +
             " was restored since";
    return false;
  }
  if (state == JournalState::kComplete && (h.identity != identity || h.file_bytes != size)) {
    close(fd);
    *error = "the journal " + Printable(journal_path) + " belongs to another file than " + shown +
             ": move it away, or put the image it belongs to back";
    return false;
  }
  if (state == JournalState::kComplete) {
    bool fits = true;
    uint64_t misfit = 0;
    if (!JournalFits(fd, h, image, &fits, &misfit)) {
      close(fd);
      *error = "the interrupted commit into " + shown + " cannot be checked: " + std::strerror(errno);
      return false;
    }
    if (!fits) {
      close(fd);
      *error = "the journal " + Printable(journal_path) + " does not fit " + shown + " (its sector at byte " +
               std::to_string(misfit) +
               " holds neither the old content nor the new): the image was changed or restored since; "
               "nothing was written, move the journal away to use the image as it is";
      return false;
    }
  }
  if (state == JournalState::kComplete && !ReplayJournal(fd, h, image)) {
    close(fd);
    *error = "the interrupted commit into " + shown + " cannot be finished: " + std::strerror(errno);
    return false;
  }
  close(fd);
  if (unlink(journal_path.c_str()) != 0 || !SyncDirectory(DirectoryOf(path))) {
    *error = "the journal " + Printable(journal_path) + " cannot be removed: " + std::strerror(errno);
    return false;
  }
  DosCommitPoint();
  if (state == JournalState::kComplete) *finished = {h.run_dir, h.drive};
  *note = state == JournalState::kComplete
              ? shown + ": an interrupted commit was finished from its journal"
              : shown + ": an interrupted commit was undone (the image had not been changed yet)";
  return true;
}

}  // namespace

std::unique_ptr<HardDiskImage> HardDiskImage::Open(const std::string& path, std::string* error,
                                                   std::string* note, uint64_t memory_bytes) {
  note->clear();
  std::string shown = Printable(path);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    *error = "the image " + shown + " cannot be opened: " + std::strerror(errno);
    return nullptr;
  }
  if (S_ISLNK(st.st_mode)) {
    *error = "the image " + shown + " is a symbolic link: name the image itself";
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = "the image " + shown + " is not a regular file";
    return nullptr;
  }
  int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *error = "the image " + shown + " cannot be opened for writing: " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<HardDiskImage> image(new HardDiskImage);
  image->fd_ = fd;
  image->path_ = path;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "the image " + shown + " is not a regular file";
    return nullptr;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *error = errno == EWOULDBLOCK ? shown + " is in use by another run"
                                  : "the image " + shown + " cannot be locked: " + std::strerror(errno);
    return nullptr;
  }
  // The commit's journal is made beside the image: a directory that takes
  // no new file would fail the run only at its end.
  if (access(DirectoryOf(path).c_str(), W_OK | X_OK) != 0) {
    *error = "the directory of " + shown + " cannot be written (" + std::strerror(errno) +
             "): the journal of the image's commit goes there";
    return nullptr;
  }
  image->identity_ = static_cast<uint64_t>(st.st_ino);
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (!Recover(path, fd, image->identity_, size, note, error, &image->recovered_)) return nullptr;
  std::string why;
  if (!DetectImageLayout(fd, size, &image->layout_, &why)) {
    *error = "the image " + shown + " is " + why;
    return nullptr;
  }
  image->window_ =
      std::make_shared<FileWindowDevice>(fd, image->layout_.volume_offset, image->layout_.volume_sectors);
  image->overlay_ = std::make_shared<SectorOverlay>(image->window_, DirectoryOf(path), memory_bytes);
  return image;
}

HardDiskImage::~HardDiskImage() {
  overlay_.reset();
  window_.reset();
  if (fd_ >= 0) close(fd_);  // and with it the lock
}

bool HardDiskImage::Commit(std::string* error, const std::function<void()>& written) {
  std::vector<uint64_t> sectors = overlay_->ChangedSectors();
  if (sectors.empty()) return true;
  std::string shown = Printable(path_);
  std::string journal_path = ImageJournalPath(path_);
  std::string dir = DirectoryOf(path_);
  auto fail = [&](const std::string& what) {
    *error = "the changes to " + shown + " were not written: " + what + " (" + std::strerror(errno) + ")";
    return false;
  };
  int jfd = open(journal_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (jfd < 0) return fail("its journal " + Printable(journal_path) + " cannot be made");
  // Until the journal is complete and synced the image is not touched:
  // a failure removes the journal and leaves the old image.
  auto fail_journal = [&](const std::string& what) {
    int saved = errno;
    close(jfd);
    unlink(journal_path.c_str());
    errno = saved;
    return fail(what);
  };
  struct stat st {};
  if (fstat(fd_, &st) != 0) return fail_journal("the image cannot be read");
  uint64_t base = layout_.volume_offset;
  JournalHeader h{static_cast<uint64_t>(st.st_size), identity_, sectors.size(), run_drive_, run_dir_};
  Crc32 crc;
  std::vector<uint8_t> head = EncodeHeader(h);
  crc.Add(head.data(), head.size());
  if (!WriteAll(jfd, head.data(), head.size())) return fail_journal("its journal cannot be written");
  DosCommitPoint();
  std::vector<uint8_t> buf(kRecordsPerWrite * kRecordBytes);
  for (size_t done = 0; done < sectors.size();) {
    size_t n = std::min(kRecordsPerWrite, sectors.size() - done);
    for (size_t i = 0; i < n; ++i) {
      uint8_t* r = buf.data() + i * kRecordBytes;
      Put64(r, base + sectors[done + i] * kSectorBytes);
      if (window_->Read(sectors[done + i], 1, r + kRecordHead) != DOS_OK) {
        errno = EIO;
        return fail_journal("the image cannot be read");
      }
      Put64(r + 8, SectorSum(r + kRecordHead));
      if (overlay_->ReadChanged(sectors[done + i], r + kRecordHead) != DOS_OK) {
        errno = EIO;
        return fail_journal("the changed sectors cannot be read back");
      }
      Put64(r + 16, SectorSum(r + kRecordHead));
    }
    crc.Add(buf.data(), n * kRecordBytes);
    if (!WriteAll(jfd, buf.data(), n * kRecordBytes)) return fail_journal("its journal cannot be written");
    DosCommitPoint();
    done += n;
  }
  uint8_t trailer[kTrailerBytes];
  std::memcpy(trailer, kJournalEnd, 8);
  Put64(trailer + 8, sectors.size());
  Put32(trailer + 16, crc.Value());
  if (!WriteAll(jfd, trailer, kTrailerBytes)) return fail_journal("its journal cannot be written");
  DosCommitPoint();
  if (fsync(jfd) != 0) return fail_journal("its journal cannot be synced");
  DosCommitPoint();
  close(jfd);
  if (!SyncDirectory(dir)) {
    int saved = errno;
    unlink(journal_path.c_str());
    errno = saved;
    return fail("its directory cannot be synced");
  }
  DosCommitPoint();

  // From here a failure leaves a complete journal: the next opening of the
  // image finishes the commit.
  auto fail_image = [&](const std::string& what) {
    *error = "the commit into " + shown + " stopped: " + what + " (" + std::strerror(errno) +
             "); its journal finishes it at the next run or with infsetup fsck";
    return false;
  };
  std::vector<uint8_t> run_buf(size_t{kSectorsPerWrite} * kSectorBytes);
  for (size_t i = 0; i < sectors.size();) {
    size_t n = 1;
    while (i + n < sectors.size() && n < kSectorsPerWrite && sectors[i + n] == sectors[i] + n) ++n;
    for (size_t k = 0; k < n; ++k) {
      if (overlay_->ReadChanged(sectors[i + k], run_buf.data() + k * kSectorBytes) != DOS_OK) {
        errno = EIO;
        return fail_image("the changed sectors cannot be read back");
      }
    }
    if (!PwriteAll(fd_, run_buf.data(), n * kSectorBytes, base + sectors[i] * kSectorBytes))
      return fail_image("the image cannot be written");
    DosCommitPoint();
    i += n;
  }
  if (fsync(fd_) != 0) return fail_image("the image cannot be synced");
  DosCommitPoint();
  if (written) written();
  DosCommitPoint();
  overlay_->Clear();
  if (unlink(journal_path.c_str()) != 0 || !SyncDirectory(dir)) {
    *error = "the changes were written into " + shown + " but its journal " + Printable(journal_path) +
             " cannot be removed (" + std::strerror(errno) + ")";
    return false;
  }
  DosCommitPoint();
  return true;
}

}  // namespace dos

namespace {

struct KillPoints {
  bool set = false;  // by a call; else the environment is asked once
  int at = 0;
  int count = 0;
};
KillPoints g_kill;

}  // namespace

void DosKillAtCommitPoint(int n) {
  g_kill.set = true;
  g_kill.at = n > 0 ? n : 0;
  g_kill.count = 0;
}

int DosCommitPointCount() { return g_kill.count; }

void DosCommitPoint() {
  if (!g_kill.set) {
    g_kill.set = true;
    const char* text = std::getenv("INFSETUP_KILL_AT_COMMIT_POINT");
    if (text && *text) {
      char* end = nullptr;
      long n = std::strtol(text, &end, 10);
      if (*end == 0 && n > 0 && n < 1000000) g_kill.at = static_cast<int>(n);
    }
  }
  ++g_kill.count;
  if (g_kill.at != 0 && g_kill.count == g_kill.at) raise(SIGKILL);
}
