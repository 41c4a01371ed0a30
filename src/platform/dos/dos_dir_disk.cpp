// The disk of a host directory read once into a tree, for a directory
// that is one disk of a set: it answers as the set's other disks do,
// write-protected, its files read from the host when they are asked for.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/blockdev/file_io.h"
#include "platform/dos/dos_disks.h"
#include "platform/fat/names.h"
#include "platform/dos/dos_state.h"

namespace dos {

namespace {

// Deeper than any floppy's tree: what lies below is left out.
constexpr int kMaxDepth = 32;

class HostFileSource : public FileSource {
 public:
  HostFileSource(std::string path, const struct stat& st)
      : path_(std::move(path)), dev_(st.st_dev), ino_(st.st_ino) {}
  int ReadAt(uint64_t pos, void* buf, uint32_t count, uint32_t* done) const override {
    *done = 0;
    int fd = open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return DOS_EREAD;
    struct stat st {};
    // The file the listing saw, not one put in its place since.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != dev_ || st.st_ino != ino_) {
      close(fd);
      return DOS_EREAD;
    }
    size_t got = 0;
    int rc = PreadUpTo(fd, buf, count, pos, &got) ? DOS_OK : DOS_EREAD;
    *done = static_cast<uint32_t>(got);
    close(fd);
    return rc;
  }

 private:
  std::string path_;
  dev_t dev_;
  ino_t ino_;
};

// Reads `host` (a directory) into `node`; returns the bytes of its files.
uint64_t ReadTree(const std::string& host, const std::string& rel, int depth, DiskNode* node,
                  std::vector<std::string>* skipped) {
  DIR* d = opendir(host.c_str());
  if (!d) {
    node->unreadable = true;
    return 0;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  // The same DOS name twice (README.TXT and readme.txt): the first in byte order.
  std::sort(names.begin(), names.end());
  uint64_t bytes = 0;
  for (const std::string& name : names) {
    std::string path = host + "/" + name;
    std::string shown = rel.empty() ? name : rel + "/" + name;
    struct stat st {};
    std::optional<std::string> dos = dosnames::HostToDos(name);
    if (lstat(path.c_str(), &st) != 0 || !dos || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) ||
        (S_ISDIR(st.st_mode) && depth >= kMaxDepth)) {
      if (skipped) skipped->push_back(shown);
      continue;
    }
    if (node->children.count(*dos)) continue;
    auto child = std::make_shared<DiskNode>();
    child->entry.name = *dos;
    child->entry.attrib = AttributesOf(path, st);
    DateOf(path, st, &child->entry.date, &child->entry.time);
    if (S_ISDIR(st.st_mode)) {
      child->entry.attrib |= DOS_ATTR_DIRECTORY;
      bytes += ReadTree(path, shown, depth + 1, child.get(), skipped);
    } else {
      child->entry.attrib &= static_cast<uint8_t>(~DOS_ATTR_DIRECTORY);
      child->entry.size = static_cast<uint32_t>(std::min<off_t>(st.st_size, UINT32_MAX));
      child->source = std::make_shared<HostFileSource>(path, st);
      bytes += static_cast<uint64_t>(st.st_size);
    }
    node->children[*dos] = std::move(child);
  }
  return bytes;
}

}  // namespace

std::shared_ptr<TreeDisk> DiskOfDirectory(const std::string& host_dir, std::vector<std::string>* skipped) {
  DiskInfo info;
  info.root = std::make_shared<DiskNode>();
  info.root->entry.attrib = DOS_ATTR_DIRECTORY;
  info.root->entry.date = (1 << 5) | 1;
  uint64_t bytes = ReadTree(host_dir, "", 0, info.root.get(), skipped);
  info.free = FullDiskFree(bytes);
  return std::make_shared<TreeDisk>(std::move(info));
}

}  // namespace dos
