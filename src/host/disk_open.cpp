#include "host/disk_open.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/archive_read.h"
#include "platform/module_loader.h"

namespace {

constexpr const char* kArchiveModule = "infsetup-archive.so";

// No floppy set, hard disk or CD comes near it: what is larger is refused
// before it fills the memory.
constexpr uint64_t kMaxDiskBytes = uint64_t{1} << 30;

bool ReadWhole(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
  // Without O_NONBLOCK a FIFO's open would wait for a writer for ever.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = "the disk " + path + " cannot be read: " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *error = "the disk " + path + " is not a directory, a FAT disk image or an archive";
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxDiskBytes) {
    close(fd);
    *error = "the disk " + path + " is larger than 1G";
    return false;
  }
  out->resize(static_cast<size_t>(st.st_size));
  // A read that fails fails the disk: the bytes read so far are no disk.
  size_t done = 0;
  while (done < out->size()) {
    ssize_t n = read(fd, out->data() + done, out->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "the disk " + path + " cannot be read: " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;  // it grew shorter while it was read
    done += static_cast<size_t>(n);
  }
  close(fd);
  out->resize(done);
  return true;
}

// Reads an archive's members through the archive module, loaded at the
// first archive.
bool ReadArchive(const std::vector<uint8_t>& bytes, ArchiveRead* out, std::string* why) {
  static ReadArchiveFn read = nullptr;
  static std::string load_error;
  if (!read && load_error.empty()) {
    std::string errors;
    void* module =
        LoadOwnModule(kArchiveModule, "INFSETUP_ARCHIVE_MODULE", INFSETUP_ARCHIVE_MODULE_PATH, &errors);
    if (module) read = reinterpret_cast<ReadArchiveFn>(dlsym(module, "InfsetupReadArchive"));
    if (!read)
      load_error =
          std::string("not readable here: ") + kArchiveModule +
          (module ? " is not the archive module" : " cannot be loaded (it belongs beside the program)");
  }
  if (!read) {
    *why = load_error;
    return false;
  }
  bool ok = read(bytes.data(), bytes.size(), kMaxDiskBytes, out);
  *why = out->why;
  return ok;
}

// One DISK argument as the disks it holds (several for an archive of images).
bool OpenOne(const std::string& arg, std::vector<std::shared_ptr<dos::TreeDisk>>* disks,
             std::vector<std::string>* notes, std::string* error) {
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  if (!ReadWhole(arg, bytes.get(), error)) return false;
  if (dos::LooksLikeFatImage(*bytes)) {
    std::string why;
    std::shared_ptr<dos::TreeDisk> disk = dos::ReadFatImage(bytes, &why);
    if (!disk) {
      *error = "the disk " + arg + " is " + why;
      return false;
    }
    disks->push_back(disk);
    return true;
  }
  ArchiveRead archive;
  std::string why;
  if (!ReadArchive(*bytes, &archive, &why)) {
    *error = "the disk " + arg + " is " +
             (why.empty() ? std::string("not a directory, a FAT disk image or an archive") : why);
    return false;
  }
  bytes.reset();
  for (const std::string& r : archive.refused) notes->push_back(arg + ": refused " + r);
  // An archive of disk images is a set: its images in name order.
  std::vector<dos::ArchiveFile*> images;
  bool only_images = true;
  for (dos::ArchiveFile& f : archive.files) {
    if (f.is_dir) continue;
    if (dos::LooksLikeFatImage(f.data)) {
      images.push_back(&f);
    } else {
      only_images = false;
    }
  }
  if (only_images && !images.empty()) {
    std::sort(images.begin(), images.end(),
              [](const dos::ArchiveFile* x, const dos::ArchiveFile* y) { return x->path < y->path; });
    for (dos::ArchiveFile* f : images) {
      auto image = std::make_shared<const std::vector<uint8_t>>(std::move(f->data));
      std::shared_ptr<dos::TreeDisk> disk = dos::ReadFatImage(image, &why);
      if (!disk) {
        *error = "the image " + PrintableName(f->path) + " in " + arg + " is " + why;
        return false;
      }
      disks->push_back(disk);
    }
    return true;
  }
  std::vector<std::string> skipped;
  disks->push_back(dos::DiskOfFiles(std::move(archive.files), &skipped));
  for (const std::string& s : skipped)
    notes->push_back(arg + ": refused " + PrintableName(s) + " (not a DOS name inside the archive)");
  return true;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool OpenDisks(const std::vector<std::string>& args, OpenedDisk* out, std::string* error) {
  *out = OpenedDisk{};
  if (args.size() == 1 && IsDirectory(args[0])) {
    out->host_dir = args[0];
    return true;
  }
  for (const std::string& arg : args) {
    struct stat st {};
    if (stat(arg.c_str(), &st) != 0) {
      *error = "the disk " + arg + " is not a directory, a FAT disk image or an archive (" +
               std::strerror(errno) + ")";
      return false;
    }
  }
  std::vector<std::shared_ptr<dos::TreeDisk>> disks;
  for (const std::string& arg : args) {
    if (IsDirectory(arg)) {
      *error = "the disk " + arg + " is a directory: a set of disks takes disk images and archives";
      return false;
    }
    if (!OpenOne(arg, &disks, &out->notes, error)) return false;
  }
  if (disks.size() == 1) {
    out->disk = disks.front();
    return true;
  }
  // The disk with the script leads.
  auto leader = std::find_if(disks.begin(), disks.end(), [](const std::shared_ptr<dos::TreeDisk>& d) {
    return dos::DiskHoldsFile(*d, "INSTALL.INF");
  });
  if (leader != disks.end()) std::rotate(disks.begin(), leader, leader + 1);
  std::vector<std::string> dups;
  out->disk = dos::MergeDisks(disks, &dups);
  std::sort(dups.begin(), dups.end());
  dups.erase(std::unique(dups.begin(), dups.end()), dups.end());
  for (const std::string& d : dups)
    out->notes.push_back(d + " is on more than one disk: the first one's is used");
  return true;
}
