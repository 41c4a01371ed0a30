// Read-only disks held as a tree of entries: lookups, listings and reads,
// the disk of an archive's files, and the merging of a set of disks.
#include <time.h>

#include <algorithm>
#include <cstring>

#include "platform/dos/dos_disks.h"
#include "platform/fat/directory.h"
#include "platform/fat/names.h"

namespace dos {

namespace {

// A path as DOS writes it, from the root of the disk's drive.
std::string PathText(const DosComponents& path, size_t depth) {
  std::string text = "\\";
  for (size_t i = 0; i < depth && i < path.size(); ++i) text += (i ? "\\" : "") + path[i];
  return text;
}

class TreeFile : public ReadOnlyFile {
 public:
  TreeFile(const DiskNode& node, std::string path, std::shared_ptr<std::string> first_fault)
      : entry_(node.entry),
        source_(node.source),
        path_(std::move(path)),
        first_fault_(std::move(first_fault)) {}
  int ReadAt(uint64_t pos, void* buf, uint32_t count, uint32_t* done) override {
    *done = 0;
    if (pos >= entry_.size || count == 0) return DOS_OK;
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, entry_.size - pos));
    int rc = source_ ? source_->ReadAt(pos, buf, n, done) : DOS_EREAD;
    if (rc == DOS_EREAD && first_fault_->empty()) {
      std::string why = source_ ? source_->Damage() : std::string();
      *first_fault_ = path_ + (why.empty() ? ": cannot be read" : ": " + why);
    }
    return rc;
  }
  uint64_t Size() const override { return entry_.size; }
  void GetDateTime(uint16_t* date, uint16_t* time) const override {
    *date = entry_.date;
    *time = entry_.time;
  }

 private:
  DriveEntry entry_;
  std::shared_ptr<const FileSource> source_;
  std::string path_;
  std::shared_ptr<std::string> first_fault_;
};

class BytesSource : public FileSource {
 public:
  explicit BytesSource(std::vector<uint8_t> data) : data_(std::move(data)) {}
  int ReadAt(uint64_t pos, void* buf, uint32_t count, uint32_t* done) const override {
    *done = 0;
    if (pos >= data_.size()) return DOS_OK;
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, data_.size() - pos));
    std::memcpy(buf, data_.data() + pos, n);
    *done = n;
    return DOS_OK;
  }

 private:
  std::vector<uint8_t> data_;
};

std::shared_ptr<DiskNode> NewDir(const std::string& name) {
  auto n = std::make_shared<DiskNode>();
  n->entry.name = name;
  n->entry.attrib = DOS_ATTR_DIRECTORY;
  n->entry.date = (1 << 5) | 1;
  return n;
}

// Merges `from` into the directory `into` (a node of the merged tree of
// its own); what `into` holds already stays.
void MergeInto(DiskNode& into, const DiskNode& from, const std::string& path,
               std::vector<std::string>* dups) {
  if (from.unreadable) {
    into.unreadable = true;
    if (into.damage.empty()) into.damage = from.damage;
  }
  for (const auto& [name, child] : from.children) {
    auto it = into.children.find(name);
    std::string child_path = path + "\\" + name;
    if (it == into.children.end()) {
      into.children[name] = child;
      continue;
    }
    if (it->second->entry.is_dir() && child->entry.is_dir()) {
      // The directory becomes the merged tree's own before it changes.
      auto copy = std::make_shared<DiskNode>(*it->second);
      it->second = copy;
      MergeInto(*copy, *child, child_path, dups);
      continue;
    }
    if (dups) dups->push_back(child_path);
  }
}

}  // namespace

TreeDisk::TreeDisk(DiskInfo info) : info_(std::move(info)) {
  if (!info_.root) info_.root = NewDir("");
}

void TreeDisk::Fault(const DosComponents& path, size_t depth, const std::string& why) const {
  if (first_fault_->empty())
    *first_fault_ = PathText(path, depth) + (why.empty() ? ": the directory cannot be read" : ": " + why);
}

int TreeDisk::Find(const DosComponents& path, const DiskNode** out) const {
  const DiskNode* node = info_.root.get();
  for (size_t i = 0; i < path.size(); ++i) {
    if (node->unreadable) {
      Fault(path, i, node->damage);
      return DOS_EREAD;
    }
    auto it = node->children.find(path[i]);
    bool last = i + 1 == path.size();
    if (it == node->children.end()) return last ? DOS_ENOENT : DOS_ENOPATH;
    node = it->second.get();
    if (!last && !node->entry.is_dir()) return DOS_ENOPATH;
  }
  *out = node;
  return DOS_OK;
}

int TreeDisk::Lookup(const DosComponents& path, DriveEntry* out) {
  const DiskNode* node = nullptr;
  int rc = Find(path, &node);
  if (rc != DOS_OK) return rc;
  *out = node->entry;
  return DOS_OK;
}

int TreeDisk::List(const DosComponents& dir, std::vector<DriveEntry>* out) {
  const DiskNode* node = nullptr;
  int rc = Find(dir, &node);
  if (rc != DOS_OK) return rc == DOS_ENOENT ? DOS_ENOPATH : rc;
  if (!node->entry.is_dir()) return DOS_ENOPATH;
  if (node->unreadable) {
    Fault(dir, dir.size(), node->damage);
    return DOS_EREAD;
  }
  out->clear();
  out->reserve(node->children.size());
  for (const auto& [name, child] : node->children) out->push_back(child->entry);
  return DOS_OK;
}

int TreeDisk::Open(const DosComponents& path, int /*mode*/, std::unique_ptr<DriveFile>* out) {
  const DiskNode* node = nullptr;
  int rc = Find(path, &node);
  if (rc != DOS_OK) return rc;
  if (node->entry.is_dir()) return DOS_EACCES;
  *out = std::make_unique<TreeFile>(*node, PathText(path, path.size()), first_fault_);
  return DOS_OK;
}

int TreeDisk::FreeSpace(DosDiskFree* out) {
  if (out) *out = info_.free;
  return DOS_OK;
}

std::optional<DriveEntry> TreeDisk::VolumeLabel() { return info_.label; }

DosDiskFree FullDiskFree(uint64_t bytes) {
  // 512-byte clusters (at most 65535 of them, as DOS counts), none free.
  DosDiskFree free{};
  uint32_t spc = 1;
  while (spc < 128 && (bytes + 512u * spc - 1) / (512u * spc) > 65535) spc *= 2;
  free.bytes_per_sector = 512;
  free.sectors_per_cluster = static_cast<uint16_t>(spc);
  free.total_clusters =
      static_cast<uint16_t>(std::min<uint64_t>((bytes + 512u * spc - 1) / (512u * spc), 65535));
  free.avail_clusters = 0;
  return free;
}

std::shared_ptr<TreeDisk> DiskOfFiles(std::vector<ArchiveFile> files, std::vector<std::string>* skipped) {
  DiskInfo info;
  info.root = NewDir("");
  uint64_t bytes = 0;
  for (ArchiveFile& f : files) {
    std::vector<std::string> parts;
    std::string cur;
    // A name from the root of the host leaves the archive's.
    bool valid = f.path.empty() || f.path[0] != '/';
    for (size_t i = 0; valid && i <= f.path.size(); ++i) {
      if (i == f.path.size() || f.path[i] == '/') {
        if (!cur.empty() && cur != ".") {
          std::optional<std::string> dos = dosnames::HostToDos(cur);
          if (!dos || cur == "..") {
            valid = false;
            break;
          }
          parts.push_back(*dos);
        }
        cur.clear();
      } else {
        cur += f.path[i];
      }
    }
    if (!valid) {
      if (skipped) skipped->push_back(f.path);
      continue;
    }
    if (parts.empty()) continue;  // the root itself
    DiskNode* dir = info.root.get();
    bool clash = false;
    for (size_t i = 0; i + 1 < parts.size() && !clash; ++i) {
      auto& child = dir->children[parts[i]];
      if (!child) child = NewDir(parts[i]);
      if (!child->entry.is_dir()) clash = true;
      dir = child.get();
    }
    auto& slot = dir->children[parts.back()];
    if (clash || (slot && (!f.is_dir || !slot->entry.is_dir()))) {
      if (skipped) skipped->push_back(f.path);
      continue;
    }
    if (f.is_dir) {
      if (!slot) slot = NewDir(parts.back());
      PackDosDateTime(f.mtime, &slot->entry.date, &slot->entry.time);
      continue;
    }
    slot = std::make_shared<DiskNode>();
    slot->entry.name = parts.back();
    slot->entry.attrib = DOS_ATTR_ARCHIVE;
    slot->entry.size = static_cast<uint32_t>(std::min<size_t>(f.data.size(), UINT32_MAX));
    PackDosDateTime(f.mtime, &slot->entry.date, &slot->entry.time);
    bytes += f.data.size();
    slot->source = std::make_shared<BytesSource>(std::move(f.data));
  }
  info.free = FullDiskFree(bytes);
  return std::make_shared<TreeDisk>(std::move(info));
}

std::shared_ptr<TreeDisk> MergeDisks(const std::vector<std::shared_ptr<TreeDisk>>& disks,
                                     std::vector<std::string>* duplicates) {
  DiskInfo info;
  if (disks.empty()) return std::make_shared<TreeDisk>(std::move(info));
  info = disks.front()->info();
  info.root = std::make_shared<DiskNode>(*disks.front()->info().root);
  for (size_t i = 1; i < disks.size(); ++i) MergeInto(*info.root, *disks[i]->info().root, "", duplicates);
  return std::make_shared<TreeDisk>(std::move(info));
}

bool DiskHoldsFile(const TreeDisk& disk, const std::string& dos_name) {
  const DiskNode& root = *disk.info().root;
  if (root.unreadable) return false;
  auto it = root.children.find(dos_name);
  return it != root.children.end() && !it->second->entry.is_dir();
}

}  // namespace dos
