/*
 * Serves a drive whose changes stay in an overlay, while the back-end below is only looked up,
 * listed and read. Find leads a path to an overlay node, to a path below or to an error, and
 * NodeOf makes a node for an entry found below. upper_ holds the changed entries, with null hiding
 * a name below; open_ holds weak pointers to nodes not changed yet, so that handles share them.
 * The first write copies a file's bytes into a Content and moves its node to upper_. Whatever
 * changes a content's size must call Count to keep the free space right.
 */
#include "platform/dos/overlay_backend.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/blockdev/file_io.h"
#include "platform/dos/dos_state.h"

namespace dos {

namespace {

// The largest size that the 32-bit size of an entry can hold.
constexpr uint64_t kOverlayMaxFileSize = 0xFFFFFFFF;
constexpr uint32_t kOverlayCopyChunk = 64 * 1024;

// Joins the components into a map key: {"A", "B"} gives A\B and the root gives an empty key. In
// the ordered maps all keys below a directory then follow each other, which the prefix scans rely
// on.
std::string OverlayKey(const DosComponents& path) {
  std::string key;
  for (const std::string& c : path) {
    if (!key.empty()) key += '\\';
    key += c;
  }
  return key;
}

bool KeyHasPrefix(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// An unnamed file for contents that outgrow the memory: gone with its
// descriptor.
int UnnamedTempFile() {
  const char* env = std::getenv("TMPDIR");
  std::string dir = env && *env ? env : "/tmp";
  // O_TMPFILE makes a file without a name, but not every file system has it. The named file below
  // is the fallback.
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = dir + "/infsetup-overlay-XXXXXX";
  fd = mkostemp(name.data(), O_CLOEXEC);
  // The open descriptor keeps the file alive without its name; its space is freed when it closes.
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

}  // namespace

// A file's bytes kept by the overlay: in memory while the overlay's
// contents fit kDriveOverlayMemoryBytes, else in an unnamed temporary file.
class OverlayBackend::Content {
 public:
  explicit Content(size_t* in_memory) : in_memory_(in_memory) {}
  ~Content() {
    if (fd_ >= 0) close(fd_);
    *in_memory_ -= bytes_.size();
  }
  // A copy would close the same descriptor and give back the same memory twice.
  Content(const Content&) = delete;
  Content& operator=(const Content&) = delete;

  uint64_t size() const { return size_; }

  // Reading at or past the end succeeds with *done at 0, and a read across the end is cut short.
  // With 10 bytes, a read of 5 at 8 gives 2.
  int Read(uint64_t pos, void* buf, uint32_t count, uint32_t* done) const {
    *done = 0;
    if (pos >= size_) return DOS_OK;
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, size_ - pos));
    if (fd_ < 0)
      std::memcpy(buf, bytes_.data() + pos, n);
    else if (!PreadAll(fd_, buf, n, pos))
      return DOS_EREAD;
    *done = n;
    return DOS_OK;
  }

  // A write past the end grows the content first, which fills the gap with zeros: with 4 bytes,
  // writing 2 at 6 resizes to 8 and leaves bytes 4 and 5 zero.
  int Write(uint64_t pos, const void* buf, uint32_t count) {
    if (pos + count > size_) {
      if (int rc = Resize(pos + count)) return rc;
    }
    if (fd_ < 0)
      std::memcpy(bytes_.data() + pos, buf, count);
    else if (!PwriteAll(fd_, buf, count, pos))
      return DOS_EWRITE;
    return DOS_OK;
  }

  // Cuts or grows the content (with zeros) to `size` bytes.
  int Resize(uint64_t size) {
    // The test uses the total as it would be afterwards: with 100 bytes in memory, 20 of them
    // here, growing to 50 gives 130. Cutting does not spill.
    if (fd_ < 0 && size > bytes_.size() && *in_memory_ - bytes_.size() + size > kDriveOverlayMemoryBytes) {
      if (int rc = Spill()) return rc;
    }
    // Also taken right after a spill. Content in a file stays there, even if it is later cut small
    // enough for memory.
    if (fd_ >= 0) {
      if (ftruncate(fd_, static_cast<off_t>(size)) != 0) return DOS_EDISKFULL;
    } else {
      *in_memory_ = *in_memory_ - bytes_.size() + size;
      bytes_.resize(size);
    }
    // Set only once the resize worked, so a failed one leaves the old size in force.
    size_ = size;
    return DOS_OK;
  }

 private:
  // Moves the bytes to a temporary file. On failure the content stays whole in memory, because fd_
  // and bytes_ change only after the write succeeded.
  int Spill() {
    int fd = UnnamedTempFile();
    if (fd < 0) return DOS_EWRITE;
    if (!bytes_.empty() && !PwriteAll(fd, bytes_.data(), bytes_.size(), 0)) {
      close(fd);
      return DOS_EWRITE;
    }
    *in_memory_ -= bytes_.size();
    // Swapping with an empty vector frees the buffer, which clear() would keep allocated.
    std::vector<uint8_t>().swap(bytes_);
    fd_ = fd;
    return DOS_OK;
  }

  size_t* in_memory_;
  // The content while fd_ is -1; empty once it has spilled.
  std::vector<uint8_t> bytes_;
  int fd_ = -1;
  uint64_t size_ = 0;
};

// An entry of the overlay, or a file of the disk below while it is open;
// shared by the file's handles.
struct OverlayBackend::Node {
  DosComponents path;  // where the entry is now
  DriveEntry entry;    // as the drive shows it, a file's size kept current
  // Where a file's bytes or a directory's entries are below; none for what
  // was made in the overlay or copied up.
  std::optional<DosComponents> below;
  // One handle serves all open files of the node; CopyUp closes it once the bytes are copied.
  std::unique_ptr<DriveFile> lower_file;  // a file of the disk below, open for reading
  // Null while the bytes are still those below, even if the date or attributes have changed.
  std::unique_ptr<Content> content;       // a file's bytes once they changed
  bool kept = false;                      // in the overlay's entries
  // Such a node can still be read through its handles, but writes to it are refused and it must
  // not go back into upper_.
  bool gone = false;                      // deleted or replaced while open
  uint64_t clusters = 0;                  // counted against the free space

  ~Node() { CloseBelow(); }
  void CloseBelow() {
    if (lower_file) lower_file->Close();
    lower_file.reset();
  }
};

// An open file of the overlay: every handle of a file shares its node. A
// file is stamped when closed after a write, unless its date was set
// after the last one, and marked to be archived, as DOS does.
class OverlayFile final : public DriveFile {
 public:
  OverlayFile(std::shared_ptr<OverlayBackend> overlay, std::shared_ptr<OverlayBackend::Node> node)
      : overlay_(std::move(overlay)), node_(std::move(node)) {}
  ~OverlayFile() override { Close(); }

  int ReadAt(uint64_t pos, void* buf, uint32_t count, uint32_t* done) override {
    *done = 0;
    OverlayBackend::Node& n = *node_;
    // Once there is content it takes precedence; until then reads go to the disk below.
    if (n.content) return n.content->Read(pos, buf, count, done);
    if (!n.lower_file) return DOS_EREAD;
    return n.lower_file->ReadAt(pos, buf, count, done);
  }

  int WriteAt(uint64_t pos, const void* buf, uint32_t count, uint32_t* done) override {
    *done = 0;
    wrote_ = true;
    // A write after the date was set makes that date stale, so Close stamps the file again.
    date_set_ = false;
    OverlayBackend::Node& n = *node_;
    if (n.gone) return DOS_EACCES;
    // A write may touch only part of the file, so all of the old bytes are copied first.
    if (int rc = overlay_->CopyUp(node_, UINT64_MAX)) return rc;
    if (pos >= kOverlayMaxFileSize) return DOS_OK;
    // Keeps the end of the write within the largest size, so that the size still fits the entry's
    // 32 bits.
    count = static_cast<uint32_t>(std::min<uint64_t>(count, kOverlayMaxFileSize - pos));
    // What does not fit in the free clusters is not written.
    uint64_t room = overlay_->Room(n);
    // With room for 1000 bytes, writing 200 at 900 is cut to 100, and writing at 1200 is cut to
    // none. The caller sees the shortage in *done, not as an error.
    if (room < pos + count) count = room > pos ? static_cast<uint32_t>(room - pos) : 0;
    int rc = DOS_OK;
    // A start past the end grows the file with zeros even if no bytes follow, but not beyond the
    // room there is.
    if (pos > n.content->size()) rc = n.content->Resize(std::min(pos, room));
    if (rc == DOS_OK && count > 0) {
      rc = n.content->Write(pos, buf, count);
      if (rc == DOS_OK) *done = count;
    }
    // Done even after an error, because the content may have grown before its write failed.
    n.entry.size = static_cast<uint32_t>(n.content->size());
    overlay_->Count(n);
    return rc;
  }

  int Truncate(uint64_t size) override {
    wrote_ = true;
    date_set_ = false;
    OverlayBackend::Node& n = *node_;
    if (n.gone) return DOS_EACCES;
    if (size > kOverlayMaxFileSize) return DOS_EDISKFULL;
    // At most `size` bytes are copied up, so cutting a file to 0 reads nothing from below.
    if (int rc = overlay_->CopyUp(node_, size)) return rc;
    // Cutting is allowed on a full drive; only growth needs room.
    if (size > n.content->size() && size > overlay_->Room(n)) return DOS_EDISKFULL;
    int rc = n.content->Resize(size);
    n.entry.size = static_cast<uint32_t>(n.content->size());
    overlay_->Count(n);
    return rc;
  }

  // Taken from the entry, since a file that has not changed has no content to ask.
  uint64_t Size() const override { return node_->entry.size; }
  void GetDateTime(uint16_t* date, uint16_t* time) const override {
    *date = node_->entry.date;
    *time = node_->entry.time;
  }
  int SetDateTime(uint16_t date, uint16_t time) override {
    node_->entry.date = date;
    node_->entry.time = time;
    date_set_ = true;
    // Puts the entry in the overlay without copying its bytes. A deleted file is left out, as
    // keeping it would make it show again.
    if (!node_->gone) overlay_->Keep(node_);
    return DOS_OK;
  }
  int Close() override {
    // A null overlay_ marks a closed handle, so the destructor's Close after an explicit one does
    // not stamp the file again.
    if (!overlay_) return DOS_OK;
    if (wrote_ && !date_set_) DosDateTimeNow(&node_->entry.date, &node_->entry.time);
    if (wrote_) node_->entry.attrib |= DOS_ATTR_ARCHIVE;
    overlay_.reset();
    return DOS_OK;
  }

 private:
  std::shared_ptr<OverlayBackend> overlay_;
  std::shared_ptr<OverlayBackend::Node> node_;
  bool wrote_ = false;
  bool date_set_ = false;
};

// Open and Create call shared_from_this, which works only if a shared_ptr owns the overlay.
std::shared_ptr<OverlayBackend> OverlayBackend::Over(std::shared_ptr<DriveBackend> lower) {
  return std::shared_ptr<OverlayBackend>(new OverlayBackend(std::move(lower)));
}

OverlayBackend::~OverlayBackend() {
  // The contents give their memory back while the count is there.
  upper_.clear();
  open_.clear();
}

// --- Where paths lead ------------------------------------------------------------

int OverlayBackend::Find(const DosComponents& path, Place* out) const {
  *out = Place{};
  // Starts as the root of the disk below. An empty path is a place there; no value means that
  // nothing lies below.
  std::optional<DosComponents> below = DosComponents{};
  std::string key;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i) key += '\\';
    key += path[i];
    bool last = i + 1 == path.size();
    auto it = upper_.find(key);
    if (it != upper_.end()) {
      // A null entry hides the name below: the path is then missing at its last component, or
      // broken earlier on.
      if (!it->second) return last ? DOS_ENOENT : DOS_ENOPATH;
      if (last) {
        out->node = it->second;
        return DOS_OK;
      }
      if (!it->second->entry.is_dir()) return DOS_ENOPATH;
      // A renamed directory still has its entries at the old place. If OLD became NEW, looking for
      // NEW\F sets `below` to OLD here and the next round makes it OLD\F.
      below = it->second->below;
      continue;
    }
    // A directory made in the overlay has nothing below.
    if (!below) return last ? DOS_ENOENT : DOS_ENOPATH;
    below->push_back(path[i]);
  }
  // An unchanged file that is open has its node in open_ alone. Returning it lets every handle
  // share the same state.
  if (!path.empty()) {
    auto open = open_.find(key);
    if (open != open_.end()) {
      if (std::shared_ptr<Node> n = open->second.lock()) {
        out->node = std::move(n);
        return DOS_OK;
      }
    }
  }
  // DOS_OK with `below` set does not mean that the entry exists; the caller has to look it up
  // there.
  out->below = std::move(below);
  return DOS_OK;
}

int OverlayBackend::NodeOf(const DosComponents& path, std::shared_ptr<Node>* out) {
  Place p;
  int rc = Find(path, &p);
  if (rc != DOS_OK) return rc;
  if (p.node) {
    *out = std::move(p.node);
    return DOS_OK;
  }
  auto n = std::make_shared<Node>();
  // The entry must exist below, otherwise the error is returned and no node is registered.
  rc = lower_->Lookup(*p.below, &n->entry);
  if (rc != DOS_OK) return rc;
  n->path = path;
  n->below = std::move(p.below);
  // Expired pointers stay in the map until this sweep, which runs only past 64 entries so that
  // most calls need not scan.
  if (open_.size() > 64) std::erase_if(open_, [](const auto& kv) { return kv.second.expired(); });
  open_[OverlayKey(path)] = n;
  *out = std::move(n);
  return DOS_OK;
}

// Files the node under its current path in upper_, replacing a hidden mark or an older node there.
// node->path must be right before the call, since the key comes from it.
void OverlayBackend::Keep(const std::shared_ptr<Node>& node) {
  std::string key = OverlayKey(node->path);
  node->kept = true;
  upper_[key] = node;
  open_.erase(key);
  Count(*node);
}

// Takes an entry out of the overlay and, if the disk below has one in that place, leaves a null to
// hide it. The path must not be empty, because its parent is looked up.
void OverlayBackend::Hide(const DosComponents& path) {
  std::string key = OverlayKey(path);
  // Whether the disk below shows an entry there once the overlay's is gone.
  bool below = false;
  Place parent;
  if (Find(DosComponents(path.begin(), path.end() - 1), &parent) == DOS_OK) {
    // The parent may itself have been renamed, so the name is looked up where the parent's entries
    // really are.
    std::optional<DosComponents> dir = parent.node ? parent.node->below : parent.below;
    if (dir) {
      dir->push_back(path.back());
      DriveEntry e;
      below = lower_->Lookup(*dir, &e) == DOS_OK;
    }
  }
  auto it = upper_.find(key);
  if (it != upper_.end() && it->second) {
    Uncount(*it->second);
    it->second->kept = false;
  }
  open_.erase(key);
  // A null is needed only where something would show through; otherwise the key just goes.
  if (below)
    upper_[key] = nullptr;
  else if (it != upper_.end())
    upper_.erase(it);
}

void OverlayBackend::MoveKeys(const DosComponents& from, const DosComponents& to) {
  // The trailing backslash keeps a rename of DIR from taking along the entries of DIR2.
  std::string prefix = OverlayKey(from) + '\\', target = OverlayKey(to) + '\\';
  auto rekey = [&](auto& map, auto node_of) {
    using Map = std::remove_reference_t<decltype(map)>;
    // Moved keys are gathered apart and merged at the end, so the loop cannot meet one of them
    // again.
    Map moved;
    for (auto it = map.lower_bound(prefix); it != map.end() && KeyHasPrefix(it->first, prefix);) {
      // Null marks have no path to change, but their keys move all the same; otherwise files
      // deleted from the directory would show again under its new name.
      if (std::shared_ptr<Node> n = node_of(it->second)) {
        DosComponents path = to;
        // Replaces just the leading components: moving A to B turns A\X\F into B\X\F.
        path.insert(path.end(), n->path.begin() + static_cast<std::ptrdiff_t>(from.size()), n->path.end());
        n->path = std::move(path);
      }
      moved.emplace(target + it->first.substr(prefix.size()), std::move(it->second));
      it = map.erase(it);
    }
    map.merge(moved);
  };
  rekey(upper_, [](const std::shared_ptr<Node>& n) { return n; });
  rekey(open_, [](const std::weak_ptr<Node>& n) { return n.lock(); });
}

// --- Contents and room -----------------------------------------------------------

int OverlayBackend::CopyUp(const std::shared_ptr<Node>& node, uint64_t keep) {
  Node& n = *node;
  if (n.content) return DOS_OK;
  auto content = std::make_unique<Content>(&in_memory_);
  uint64_t size = std::min<uint64_t>(n.entry.size, keep);
  // Sized in full before copying, so a spill or a lack of temporary space shows before any byte is
  // read.
  int rc = content->Resize(size);
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<uint64_t>(size, kOverlayCopyChunk)));
  for (uint64_t at = 0; rc == DOS_OK && at < size;) {
    uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(buf.size(), size - at)), got = 0;
    rc = n.lower_file ? n.lower_file->ReadAt(at, buf.data(), want, &got) : DOS_EREAD;
    // A read that gives nothing before the end would otherwise repeat forever.
    if (rc == DOS_OK && got == 0) rc = DOS_EREAD;
    if (rc == DOS_OK) rc = content->Write(at, buf.data(), got);
    at += got;
  }
  // The node has not been touched yet, so a failed copy leaves it reading from below as before.
  if (rc != DOS_OK) return rc;
  n.content = std::move(content);
  // From here on the file no longer depends on the disk below, so its path and its handle there
  // are dropped.
  n.below.reset();
  n.CloseBelow();
  n.entry.size = static_cast<uint32_t>(size);
  if (!n.gone) Keep(node);
  return DOS_OK;
}

int OverlayBackend::LowerFree(uint64_t* avail, uint64_t* cluster) {
  // Asked once and kept; the overlay's own use is subtracted by the callers.
  if (!lower_free_) {
    DosDiskFree f;
    int rc = lower_->FreeSpace(&f);
    if (rc != DOS_OK) return rc;
    lower_free_ = f;
  }
  *cluster = uint64_t{lower_free_->sectors_per_cluster} * lower_free_->bytes_per_sector;
  // Count divides by the cluster size, so it must not be 0.
  if (*cluster == 0) *cluster = 512;
  *avail = lower_free_->avail_clusters;
  return DOS_OK;
}

uint64_t OverlayBackend::Room(const Node& n) {
  uint64_t avail = 0, cluster = 0;
  // When the free space cannot be learned, writes are not limited by it.
  if (LowerFree(&avail, &cluster) != DOS_OK) return UINT64_MAX;
  uint64_t left = used_clusters_ >= avail ? 0 : avail - used_clusters_;
  // The largest size the file may have, its own clusters included: holding 2, with 10 available
  // and 5 used, clusters of 512 bytes give (2 + 5) * 512 = 3584.
  return (n.clusters + left) * cluster;
}

void OverlayBackend::Count(Node& n) {
  uint64_t want = 0;
  // Only changed files still in the overlay cost space; directories and files read from below cost
  // none.
  if (n.kept && !n.gone && n.content) {
    uint64_t avail = 0, cluster = 512;
    LowerFree(&avail, &cluster);
    // Rounds up to whole clusters: 1025 bytes in clusters of 512 make 3. The 512 set above stands
    // if LowerFree fails.
    want = (n.content->size() + cluster - 1) / cluster;
  }
  // The node's old share goes out as the new one comes in, so repeated calls do not count it
  // twice.
  used_clusters_ = used_clusters_ - n.clusters + want;
  n.clusters = want;
}

void OverlayBackend::Uncount(Node& n) {
  used_clusters_ -= n.clusters;
  n.clusters = 0;
}

// --- The back-end's calls ---------------------------------------------------------

int OverlayBackend::Lookup(const DosComponents& path, DriveEntry* out) {
  Place p;
  int rc = Find(path, &p);
  if (rc != DOS_OK) return rc;
  if (p.node) {
    *out = p.node->entry;
    return DOS_OK;
  }
  // Find sets `below` whenever it succeeds without a node, so this access holds.
  return lower_->Lookup(*p.below, out);
}

int OverlayBackend::List(const DosComponents& dir, std::vector<DriveEntry>* out) {
  out->clear();
  Place p;
  int rc = Find(dir, &p);
  if (rc != DOS_OK) return rc == DOS_ENOENT ? DOS_ENOPATH : rc;
  if (p.node && !p.node->entry.is_dir()) return DOS_ENOPATH;
  // A directory made in the overlay has no value here, so only the overlay's entries are listed.
  std::optional<DosComponents> below = p.node ? p.node->below : p.below;
  std::map<std::string, DriveEntry> byname;
  if (below) {
    std::vector<DriveEntry> listed;
    rc = lower_->List(*below, &listed);
    if (rc != DOS_OK) return rc;
    for (DriveEntry& e : listed) byname.emplace(e.name, std::move(e));
  }
  std::string prefix = dir.empty() ? "" : OverlayKey(dir) + '\\';
  for (auto it = upper_.lower_bound(prefix); it != upper_.end() && KeyHasPrefix(it->first, prefix); ++it) {
    std::string name = it->first.substr(prefix.size());
    // The keys of deeper levels share the prefix too; only direct children are wanted.
    if (name.find('\\') != std::string::npos) continue;
    // The overlay's entry replaces the one below by name, and a null takes it out of the list.
    if (it->second)
      byname[name] = it->second->entry;
    else
      byname.erase(name);
  }
  for (auto& [name, e] : byname) out->push_back(std::move(e));
  return DOS_OK;
}

int OverlayBackend::Open(const DosComponents& path, int, std::unique_ptr<DriveFile>* out) {
  if (path.empty()) return DOS_ENOENT;
  std::shared_ptr<Node> n;
  int rc = NodeOf(path, &n);
  if (rc != DOS_OK) return rc;
  if (n->entry.is_dir()) return DOS_EACCES;
  // The file below is only ever read.
  if (!n->content && !n->lower_file) {
    rc = lower_->Open(*n->below, DOS_OPEN_READ, &n->lower_file);
    if (rc != DOS_OK) return rc;
  }
  *out = std::make_unique<OverlayFile>(shared_from_this(), std::move(n));
  return DOS_OK;
}

int OverlayBackend::Create(const DosComponents& path, uint8_t attr, std::unique_ptr<DriveFile>* out) {
  if (path.empty()) return DOS_EACCES;
  std::shared_ptr<Node> n;
  int rc = NodeOf(path, &n);
  // A missing file is fine, since it is about to be made, but a missing directory on the way is an
  // error.
  if (rc != DOS_OK && rc != DOS_ENOENT) return rc;
  if (n && (n->entry.attrib & (DOS_ATTR_DIRECTORY | DOS_ATTR_VOLUME))) return DOS_EACCES;
  if (!n) n = std::make_shared<Node>();
  n->path = path;
  // An existing node is reused, so handles already open on the file see it emptied as well.
  n->below.reset();
  n->CloseBelow();
  n->content = std::make_unique<Content>(&in_memory_);
  n->entry = DriveEntry{};
  n->entry.name = path.back();
  // The mask keeps the caller from setting the directory or volume bit.
  n->entry.attrib = static_cast<uint8_t>((attr & 0x27) | DOS_ATTR_ARCHIVE);
  DosDateTimeNow(&n->entry.date, &n->entry.time);
  Keep(n);
  *out = std::make_unique<OverlayFile>(shared_from_this(), std::move(n));
  return DOS_OK;
}

int OverlayBackend::Delete(const DosComponents& path) {
  if (path.empty()) return DOS_EACCES;
  std::shared_ptr<Node> n;
  int rc = NodeOf(path, &n);
  if (rc != DOS_OK) return rc;
  if (n->entry.is_dir()) return DOS_EACCES;
  // With its name gone from both maps, a new file of that name gets a node of its own.
  Hide(path);
  // Its handles keep reading what it held.
  n->gone = true;
  return DOS_OK;
}

// Returns DOS_OK when nothing is at the path but its directory exists, and DOS_EACCES when the
// name is taken.
int OverlayBackend::Vacant(const DosComponents& path) {
  Place p;
  int rc = Find(path, &p);
  if (rc == DOS_ENOENT) return DOS_OK;
  if (rc != DOS_OK) return rc;
  if (p.node) return DOS_EACCES;
  DriveEntry e;
  rc = lower_->Lookup(*p.below, &e);
  if (rc == DOS_ENOENT) return DOS_OK;
  return rc == DOS_OK ? DOS_EACCES : rc;
}

int OverlayBackend::MakeDir(const DosComponents& path) {
  if (path.empty()) return DOS_EACCES;
  if (int rc = Vacant(path)) return rc;
  // `below` stays without a value, so a deleted directory of the same name on the disk below does
  // not show its old entries here.
  auto n = std::make_shared<Node>();
  n->path = path;
  n->entry.name = path.back();
  n->entry.attrib = DOS_ATTR_DIRECTORY;
  DosDateTimeNow(&n->entry.date, &n->entry.time);
  Keep(n);
  return DOS_OK;
}

int OverlayBackend::RemoveDir(const DosComponents& path) {
  if (path.empty()) return DOS_EACCES;
  std::shared_ptr<Node> n;
  int rc = NodeOf(path, &n);
  if (rc == DOS_ENOENT) return DOS_ENOPATH;
  if (rc != DOS_OK) return rc;
  if (!n->entry.is_dir()) return DOS_ENOPATH;
  std::vector<DriveEntry> inside;
  // The merged list counts: entries below that are hidden do not keep the directory from being
  // removed.
  rc = List(path, &inside);
  if (rc != DOS_OK) return rc;
  if (!inside.empty()) return DOS_EACCES;
  std::string prefix = OverlayKey(path) + '\\';
  // As the list was empty, only null marks are left under the directory; one mark for the
  // directory itself takes their place.
  for (auto it = upper_.lower_bound(prefix); it != upper_.end() && KeyHasPrefix(it->first, prefix);)
    it = upper_.erase(it);
  Hide(path);
  return DOS_OK;
}

int OverlayBackend::Rename(const DosComponents& from, const DosComponents& to) {
  if (from.empty() || to.empty()) return DOS_EACCES;
  // A directory cannot go inside itself.
  if (to.size() > from.size() && std::equal(from.begin(), from.end(), to.begin())) return DOS_EACCES;
  std::shared_ptr<Node> n;
  int rc = NodeOf(from, &n);
  if (rc != DOS_OK) return rc;
  // Tested before anything changes, so a refused rename leaves both names as they were. It also
  // refuses a rename to the same name.
  if (int v = Vacant(to)) return v;
  // Must come before n->path changes and Keep files the node again. `below` stays at the old
  // place, so no bytes are copied.
  Hide(from);
  MoveKeys(from, to);
  n->path = to;
  n->entry.name = to.back();
  Keep(n);
  return DOS_OK;
}

int OverlayBackend::Replace(const DosComponents& temp, const DosComponents& target) {
  if (temp.empty() || target.empty()) return DOS_EACCES;
  std::shared_ptr<Node> old;
  int rc = NodeOf(target, &old);
  // Without a target there is nothing to replace, and a plain rename does.
  if (rc == DOS_ENOENT) return Rename(temp, target);
  if (rc != DOS_OK) return rc;
  std::shared_ptr<Node> n;
  rc = NodeOf(temp, &n);
  if (rc != DOS_OK) return rc;
  if ((old->entry.attrib | n->entry.attrib) & (DOS_ATTR_DIRECTORY | DOS_ATTR_VOLUME)) return DOS_EACCES;
  // Both paths lead to the same file; going on would mark it gone.
  if (old == n) return DOS_OK;
  // The target takes the file's bytes, size, date and attributes.
  Hide(temp);
  Uncount(*old);
  old->kept = false;
  // Handles of the old target can still read it but no longer write. Keep then puts the new node
  // over its key.
  old->gone = true;
  open_.erase(OverlayKey(target));
  n->path = target;
  n->entry.name = target.back();
  Keep(n);
  return DOS_OK;
}

int OverlayBackend::SetAttributes(const DosComponents& path, uint8_t attr) {
  if (path.empty()) return DOS_EACCES;
  std::shared_ptr<Node> n;
  int rc = NodeOf(path, &n);
  if (rc != DOS_OK) return rc;
  // The directory bit comes from the entry and not from the caller: 0x21 on a directory that has
  // 0x10 gives 0x31.
  n->entry.attrib = static_cast<uint8_t>((attr & 0x27) | (n->entry.attrib & DOS_ATTR_DIRECTORY));
  Keep(n);
  return DOS_OK;
}

int OverlayBackend::SetDateTime(const DosComponents& path, uint16_t date, uint16_t time) {
  if (path.empty()) return DOS_EACCES;
  std::shared_ptr<Node> n;
  int rc = NodeOf(path, &n);
  if (rc != DOS_OK) return rc;
  n->entry.date = date;
  n->entry.time = time;
  Keep(n);
  return DOS_OK;
}

int OverlayBackend::FreeSpace(DosDiskFree* out) {
  uint64_t avail = 0, cluster = 0;
  int rc = LowerFree(&avail, &cluster);
  if (rc != DOS_OK) return rc;
  *out = *lower_free_;
  // With 1000 clusters available below and 30 used by the overlay, 970 are reported; the test
  // keeps the subtraction from wrapping.
  out->avail_clusters = static_cast<uint16_t>(used_clusters_ >= avail ? 0 : avail - used_clusters_);
  return DOS_OK;
}

std::optional<DriveEntry> OverlayBackend::VolumeLabel() { return lower_->VolumeLabel(); }

// --- Changes -------------------------------------------------------------------------

std::vector<OverlayChange> OverlayBackend::Changes() {
  std::vector<OverlayChange> out;
  // The root lies at the same place in both views, hence `true`.
  Diff({}, true, &out);
  return out;
}

void OverlayBackend::Made(const DosComponents& path, const DriveEntry& e, std::vector<OverlayChange>* out) {
  out->push_back({.kind = OverlayChange::Kind::kCreated, .path = path, .is_dir = e.is_dir(), .size = e.size});
  if (!e.is_dir()) return;
  std::vector<DriveEntry> inside;
  // Listed through the overlay, so a directory renamed to here reports all that it now shows,
  // itself first.
  if (List(path, &inside) != DOS_OK) return;
  for (const DriveEntry& c : inside) {
    DosComponents p = path;
    p.push_back(c.name);
    Made(p, c, out);
  }
}

void OverlayBackend::Gone(const DosComponents& path, const DriveEntry& e, std::vector<OverlayChange>* out) {
  out->push_back(
      {.kind = OverlayChange::Kind::kDeleted, .path = path, .is_dir = e.is_dir(), .old_size = e.size});
  if (!e.is_dir()) return;
  std::vector<DriveEntry> inside;
  // Asks the disk below, the only one that still shows what was there.
  if (lower_->List(path, &inside) != DOS_OK) return;
  for (const DriveEntry& c : inside) {
    DosComponents p = path;
    p.push_back(c.name);
    Gone(p, c, out);
  }
}

// The differences inside a directory the overlay and the disk below both
// hold. `plain`: the overlay's directory shows the one below at the same
// path, so that an entry the overlay does not hold is the one below.
void OverlayBackend::Diff(const DosComponents& dir, bool plain, std::vector<OverlayChange>* out) {
  std::vector<DriveEntry> now, was;
  if (List(dir, &now) != DOS_OK) return;
  if (lower_->List(dir, &was) != DOS_OK) was.clear();
  // Pairs each name's entry before with the one after. The pointers lead into `was` and `now`,
  // which must not change while they are used.
  std::map<std::string, std::pair<const DriveEntry*, const DriveEntry*>> names;
  for (const DriveEntry& e : was) names[e.name].first = &e;
  for (const DriveEntry& e : now) names[e.name].second = &e;
  for (const auto& [name, sides] : names) {
    auto [before, after] = sides;
    DosComponents path = dir;
    path.push_back(name);
    // A name on one side only was made or deleted; a file that became a directory, or the reverse,
    // counts as both.
    if (!before || !after || before->is_dir() != after->is_dir()) {
      if (before) Gone(path, *before, out);
      if (after) Made(path, *after, out);
      continue;
    }
    std::string key = OverlayKey(path);
    auto it = upper_.find(key);
    const Node* n = it != upper_.end() ? it->second.get() : nullptr;
    // A file moved here from another path has a different `below`, so it is reported as replaced
    // even if its date and size match.
    bool same_place = plain && (!n || (n->below && *n->below == path));
    bool same_entry = before->attrib == after->attrib && before->date == after->date &&
                      before->time == after->time && before->size == after->size;
    if (!after->is_dir()) {
      if (!same_place || !same_entry || (n && n->content))
        out->push_back({.kind = OverlayChange::Kind::kReplaced,
                        .path = path,
                        .size = after->size,
                        .old_size = before->size});
      continue;
    }
    if (!same_entry) out->push_back({.kind = OverlayChange::Kind::kReplaced, .path = path, .is_dir = true});
    auto inside = upper_.lower_bound(key + '\\');
    bool touched = inside != upper_.end() && KeyHasPrefix(inside->first, key + '\\');
    // A directory from the same place without overlay keys under it equals the one below, so it is
    // not read at all.
    if (touched || !same_place) Diff(path, same_place, out);
  }
}

}  // namespace dos
