/*
 * Builds floppy images from a host directory in stages: check the tree, read it as a DOS disk,
 * plan which item goes on which disk, then write. The plan counts clusters and directory entries
 * the way a FAT volume uses them, so a lack of room is found before any image is written. Each
 * disk is composed in memory by WriteDisk and saved by a Beside object under a temporary name. The
 * renames start once the whole set is saved, so an earlier failure leaves old images untouched.
 * Dates come from the source entries through a replaceable volume clock.
 */
#include "host/mkdisk_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/terminal_text.h"
#include "platform/blockdev/file_io.h"
#include "platform/blockdev/sector_device.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_disks.h"
#include "platform/fat/bpb.h"
#include "platform/fat/directory.h"
#include "platform/fat/format.h"
#include "platform/fat/names.h"
#include "platform/fat/volume.h"

namespace {

namespace fs = std::filesystem;
using command_line::Grouped;
using dos::DosComponents;
using dos::DriveEntry;

constexpr int kExitMade = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr const char* kScript = "INSTALL.INF";
// Deeper than any floppy's tree (and than DOS's 64-character paths allow).
constexpr int kMaxDepth = 32;

// Hands the status back so that a caller can print and return in one statement.
int Say(int status, const std::string& message) {
  std::fprintf(stderr, "infsetup mkdisk: %s\n", terminal_text::For(stderr, message).c_str());
  return status;
}
int Fail(const std::string& message) { return Say(kExitUsage, message); }

// {"SYS", "A.DLL"} gives "\SYS\A.DLL"; the empty path is the root, "\".
std::string DosPath(const DosComponents& path) {
  std::string out;
  for (const std::string& c : path) out += "\\" + c;
  return out.empty() ? "\\" : out;
}

// Checks DIR's tree as it stands, without following a link: every name a
// DOS name, no two names of a directory the same DOS name, only files and
// directories. The first fault in one line.
bool CheckTree(const std::string& host, const std::string& shown, int depth, std::string* why) {
  std::error_code ec;
  std::map<std::string, std::string> dos_names;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) {
    *why = "cannot read the directory " + shown + ": " + ec.message();
    return false;
  }
  // Sorted so that the fault reported first does not depend on the host's listing order.
  std::sort(entries.begin(), entries.end());
  for (const fs::directory_entry& e : entries) {
    std::string name = e.path().filename().string();
    std::string at = shown + "/" + name;
    std::optional<std::string> dos = dosnames::HostToDos(name);
    if (!dos) {
      *why = at + " has no 8.3 DOS name: rename it to one (8 characters, a dot and 3 at most)";
      return false;
    }
    // emplace leaves an earlier holder of the DOS name in place, so the message can name both host
    // files.
    auto [it, fresh] = dos_names.emplace(*dos, name);
    if (!fresh) {
      *why = shown + "/" + it->second + " and " + at + " are the same DOS name " + *dos;
      return false;
    }
    fs::file_status st = e.symlink_status(ec);
    if (fs::is_symlink(st)) {
      *why = at + " is a link: put the file itself there";
      return false;
    }
    if (fs::is_directory(st)) {
      // The top directory has depth 0, so directories nested 31 levels down are accepted and a
      // 32nd level is refused. This also bounds the recursion.
      if (depth + 1 >= kMaxDepth) {
        *why = at + " lies deeper than a disk's directories go";
        return false;
      }
      if (!CheckTree(e.path().string(), at, depth + 1, why)) return false;
    } else if (!fs::is_regular_file(st)) {
      *why = at + " is neither a file nor a directory";
      return false;
    }
  }
  return true;
}

// One thing to put on a disk: a file, or a directory that holds nothing.
struct Item {
  DosComponents path;
  DriveEntry entry;
};

// The directories' entries (dates, attributes) by path, and the items in
// the order of the tree (DOS name order, a directory's content after its
// entry), the script first.
struct Tree {
  std::map<DosComponents, DriveEntry> dirs;
  std::vector<Item> items;
};

// Fills the tree depth first. Each directory is recorded in dirs before its content is read, so
// every parent of an item can be looked up there later.
int ReadTree(dos::DriveBackend& disk, const DosComponents& dir, Tree* tree) {
  std::vector<DriveEntry> entries;
  int rc = disk.List(dir, &entries);
  if (rc != DOS_OK) return rc;
  for (const DriveEntry& e : entries) {
    DosComponents path = dir;
    path.push_back(e.name);
    if (e.is_dir()) {
      tree->dirs[path] = e;
      size_t before = tree->items.size();
      rc = ReadTree(disk, path, tree);
      if (rc != DOS_OK) return rc;
      // No new items means nothing lies below, so the directory itself becomes an item. Other
      // directories need none: they are made on whichever disks hold something of theirs.
      if (tree->items.size() == before) tree->items.push_back({path, e});
    } else {
      tree->items.push_back({path, e});
    }
  }
  return DOS_OK;
}

// What a disk of the set holds so far, counted as the volume lays it out.
struct DiskPlan {
  uint64_t free_clusters = 0;
  uint32_t root_free = 0;
  uint32_t cluster_bytes = 0;
  std::map<DosComponents, uint32_t> dir_entries;  // a subdirectory's, "." and ".." counted
  std::vector<size_t> items;

  // Clusters a subdirectory occupies, rounded up and at least one. With 32-byte entries and
  // 512-byte clusters, 16 entries take one cluster and 17 take two.
  uint64_t DirClusters(uint32_t entries) const {
    return std::max<uint64_t>(1,
                              (uint64_t{entries} * dos::kDirEntryBytes + cluster_bytes - 1) / cluster_bytes);
  }
  // Takes the item when it fits in what is left.
  bool Take(const Item& item, size_t index) {
    // All counting is done on a copy, which replaces the plan only at the end. A refusal halfway
    // through therefore leaves this disk as it was.
    DiskPlan t = *this;
    uint64_t need = 0;
    // Books one entry in a directory. The root has a fixed number of slots and can run out; a
    // subdirectory grows instead, and costs a cluster just when the new entry crosses a cluster
    // boundary.
    auto add_entry = [&](const DosComponents& dir) {
      if (dir.empty()) {
        if (t.root_free == 0) return false;
        --t.root_free;
        return true;
      }
      uint32_t& n = t.dir_entries[dir];
      need += DirClusters(n + 1) - DirClusters(n);
      ++n;
      return true;
    };
    bool is_dir = item.entry.is_dir();
    // For the file \SYS\DRV\A.DRV the directories to provide are \SYS and \SYS\DRV; for an empty
    // directory its own path counts as well.
    size_t dirs = is_dir ? item.path.size() : item.path.size() - 1;
    for (size_t k = 1; k <= dirs; ++k) {
      DosComponents prefix(item.path.begin(), item.path.begin() + static_cast<long>(k));
      if (t.dir_entries.count(prefix)) continue;
      if (!add_entry(DosComponents(prefix.begin(), prefix.end() - 1))) return false;
      // A new directory starts with its "." and ".." entries in one cluster. With 512-byte
      // clusters, a first file \SYS\A.DLL of 1000 bytes thus costs a root slot and 3 clusters: one
      // for SYS and two for the data.
      t.dir_entries[prefix] = 2;
      need += 1;
    }
    if (!is_dir) {
      if (!add_entry(DosComponents(item.path.begin(), item.path.end() - 1))) return false;
      // Rounded up to whole clusters; an empty file takes a directory entry but no cluster.
      need += (uint64_t{item.entry.size} + cluster_bytes - 1) / cluster_bytes;
    }
    if (need > t.free_clusters) return false;
    t.free_clusters -= need;
    t.items.push_back(index);
    *this = std::move(t);
    return true;
  }
};

DiskPlan EmptyDisk(const dos::FloppyFormat& format, bool labelled) {
  dos::FatLayout layout = dos::LayOutFat(format.bpb);
  DiskPlan d;
  d.free_clusters = layout.clusters;
  // The volume label is itself an entry in the root directory, so it uses up one slot.
  d.root_free = format.bpb.root_entries - (labelled ? 1 : 0);
  d.cluster_bytes = format.bpb.sectors_per_cluster * format.bpb.bytes_per_sector;
  return d;
}

// The volume's clock while a disk is written: the date of the entry being
// made, so that what DOS would stamp with the present ("." and "..", the
// creation and access dates) carries the source's date instead.
uint16_t g_stamp_date = (1 << 5) | 1;
uint16_t g_stamp_time = 0;
// Has the form SetFatClock expects. The callback gets no context, so the date travels through the
// two globals.
void StampClock(uint16_t* date, uint16_t* time) {
  *date = g_stamp_date;
  *time = g_stamp_time;
}
// To be called before each directory or file is created, or the new entry would carry the previous
// one's date.
void StampWith(const DriveEntry& e) {
  g_stamp_date = e.date;
  g_stamp_time = e.time;
}

// A finished image in memory, with the totals for the line printed about it.
struct Made {
  std::vector<uint8_t> bytes;
  uint64_t files = 0, dirs = 0, free_bytes = 0;
};

// Writes one disk of the plan into a volume of `format` in memory.
int WriteDisk(dos::TreeDisk& source, const Tree& tree, const DiskPlan& plan, const dos::FloppyFormat& format,
              const dos::VolumeStamp& stamp, Made* out, std::string* why) {
  auto device = std::make_shared<dos::MemorySectorDevice>(
      std::vector<uint8_t>(format.bpb.total_sectors * format.bpb.bytes_per_sector, 0));
  if (dos::FormatFloppy(*device, format, stamp) != DOS_OK) {
    *why = "the empty volume could not be laid out";
    return DOS_EWRITE;
  }
  std::string error;
  std::shared_ptr<dos::FatVolume> vol = dos::OpenFatVolume(device, true, &error);
  if (!vol) {
    *why = "the empty volume does not open: " + error;
    return DOS_EWRITE;
  }
  // Directories already on this disk, so that a parent shared by several items is made once, just
  // as DiskPlan counted it once.
  std::set<DosComponents> made;
  auto make_dir = [&](const DosComponents& dir) {
    // at() finds the entry because ReadTree recorded each directory before anything below it.
    const DriveEntry& e = tree.dirs.at(dir);
    StampWith(e);
    int rc = vol->MakeDir(dir);
    if (rc == DOS_OK) rc = vol->SetAttributes(dir, e.attrib);
    if (rc == DOS_OK) rc = vol->SetDateTime(dir, e.date, e.time);
    if (rc != DOS_OK) *why = "cannot make the directory " + DosPath(dir);
    made.insert(dir);
    ++out->dirs;
    return rc;
  };
  std::vector<uint8_t> buf(64 * 1024);
  for (size_t index : plan.items) {
    const Item& item = tree.items[index];
    bool is_dir = item.entry.is_dir();
    size_t dirs = is_dir ? item.path.size() : item.path.size() - 1;
    // Parents are made from the outermost inwards, since a directory has to exist before something
    // is put in it.
    for (size_t k = 1; k <= dirs; ++k) {
      DosComponents prefix(item.path.begin(), item.path.begin() + static_cast<long>(k));
      if (made.count(prefix)) continue;
      if (int rc = make_dir(prefix); rc != DOS_OK) return rc;
    }
    if (is_dir) continue;
    std::unique_ptr<dos::DriveFile> in, file;
    int rc = source.Open(item.path, DOS_OPEN_READ, &in);
    if (rc != DOS_OK) {
      *why = "cannot read " + DosPath(item.path);
      return rc;
    }
    StampWith(item.entry);
    rc = vol->Create(item.path, 0, &file);
    // Copies in pieces of up to 64 KiB: 150,000 bytes go as 65,536, 65,536 and 18,928. If Create
    // failed, rc already stops the loop; an empty file skips it as well.
    for (uint64_t at = 0; rc == DOS_OK && at < item.entry.size;) {
      uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(buf.size(), item.entry.size - at));
      uint32_t got = 0, put = 0;
      rc = in->ReadAt(at, buf.data(), want, &got);
      // The size was taken when the tree was read, so a short read means that the source has
      // shrunk since. The disk is given up rather than padded.
      if (rc != DOS_OK || got != want) {
        *why = "cannot read " + DosPath(item.path) + (rc == DOS_OK ? " (it is shorter than it was)" : "");
        return rc == DOS_OK ? DOS_EREAD : rc;
      }
      rc = file->WriteAt(at, buf.data(), got, &put);
      // A write that takes fewer bytes without an error is treated as a full disk.
      if (rc == DOS_OK && put != got) rc = DOS_EDISKFULL;
      at += got;
    }
    in->Close();
    // The file is closed even after an error, and the first error is the one kept. Its date is set
    // through the open file, its attributes by path after the close.
    if (file) {
      if (rc == DOS_OK) rc = file->SetDateTime(item.entry.date, item.entry.time);
      int closed = file->Close();
      if (rc == DOS_OK) rc = closed;
    }
    if (rc == DOS_OK) rc = vol->SetAttributes(item.path, item.entry.attrib);
    if (rc != DOS_OK) {
      *why = "cannot write " + DosPath(item.path) + " on the disk (DOS error " + std::to_string(rc) + ")";
      return rc;
    }
    ++out->files;
  }
  DosDiskFree free{};
  vol->FreeSpace(&free);
  out->free_bytes = uint64_t{free.avail_clusters} * free.sectors_per_cluster * free.bytes_per_sector;
  out->bytes = device->bytes();
  return DOS_OK;
}

// A file written whole beside `target`, without a name until it is complete
// where the system allows it; Commit puts it in the target's place.
class Beside {
 public:
  explicit Beside(std::string target) : target_(std::move(target)) {}
  // Removes the temporary file unless Commit has cleared its name, so every early return of the
  // command cleans up by itself.
  ~Beside() {
    if (fd_ >= 0) close(fd_);
    if (!temp_.empty()) unlink(temp_.c_str());
  }
  // Saves the image under a dotted name in the target's own directory, which lets Commit rename it
  // within one file system. The name is remembered as soon as the file exists, so the destructor
  // can remove it after any later failure.
  bool Write(const std::vector<uint8_t>& bytes, std::string* why) {
    std::string dir = fs::path(target_).parent_path().string();
    if (dir.empty()) dir = ".";
    std::string pattern = dir + "/." + fs::path(target_).filename().string() + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = mkstemp(name.data());
    if (fd_ < 0) return Failed("cannot make a file beside " + target_, why);
    temp_ = name.data();
    // mkstemp makes the file private to its owner; this opens it to others as far as the umask
    // permits. A mask of 022 gives 0644, one of 077 gives 0600.
    fchmod(fd_, 0644 & ~CurrentUmask());
    if (!dos::WriteAll(fd_, bytes.data(), bytes.size())) return Failed("cannot write " + temp_, why);
    // The data is forced out before the rename, so that the target's name does not come to stand
    // for a half-stored image.
    if (fsync(fd_) != 0) return Failed("cannot write " + temp_, why);
    close(fd_);
    fd_ = -1;
    return true;
  }
  // Call it after a successful Write. The rename replaces an existing target in one step, and the
  // cleared name tells the destructor that nothing is left to remove.
  bool Commit(std::string* why) {
    if (rename(temp_.c_str(), target_.c_str()) != 0) return Failed("cannot put the image at " + target_, why);
    temp_.clear();
    return true;
  }

 private:
  static mode_t CurrentUmask() {
    mode_t m = umask(0);
    umask(m);
    return m;
  }
  // Reads errno, so it belongs directly after the call that failed.
  bool Failed(const std::string& what, std::string* why) {
    *why = what + ": " + std::strerror(errno);
    return false;
  }
  std::string target_;
  std::string temp_;
  int fd_ = -1;
};

// Compares whole path components, not characters: /a/bc is not inside /a/b. A directory counts as
// inside itself. Both paths should be resolved beforehand.
bool Inside(const fs::path& path, const fs::path& dir) {
  auto [d, p] = std::mismatch(dir.begin(), dir.end(), path.begin(), path.end());
  return d == dir.end();
}

// "DISK3.IMG" (any case): 3; else 0.
int SetNumber(const std::string& name) {
  std::string upper;
  for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Nine characters is the length of the shortest match, "DISK1.IMG".
  if (upper.size() < 9 || upper.rfind("DISK", 0) != 0 || upper.substr(upper.size() - 4) != ".IMG") return 0;
  std::string digits = upper.substr(4, upper.size() - 8);
  // "DISK01.IMG" yields 0, because the sets made here have no leading zeros. Six digits at most
  // keep stoi within an int.
  if (digits.empty() || digits.size() > 6 || digits[0] == '0' ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  return std::stoi(digits);
}

}  // namespace

// Runs the whole command. Options and names are checked before anything is created on the host;
// problems with them give status 2, failures to read or write give 1.
int MkdiskCommandMain(int argc, char** argv) {
  CLI::App app(
      "Makes a FAT12 floppy image of a directory's files: their 8.3 names, dates and attributes, and a "
      "volume label; with --split a numbered set of images when they do not fit on one disk.",
      "infsetup mkdisk");
  std::string size = "1.44M", label, output, dir;
  bool split = false;
  app.add_option("--size", size, "The disk's size: 360K, 720K, 1.2M, 1.44M (the default) or 2.88M")
      ->type_name("SIZE");
  app.add_option("--label", label, "The volume label: up to 11 characters of DOS names (none without it)")
      ->type_name("NAME");
  app.add_flag("--split", split,
               "Makes a set of disks DISK1.IMG, DISK2.IMG, ... in the directory -o names when the files do "
               "not fit on one; INSTALL.INF goes on the first");
  app.add_option("-o,--output", output, "The image to make (with --split, the directory of the set)")
      ->required()
      ->type_name("IMAGE");
  app.add_option("dir", dir, "The directory of the disk's files")->required()->type_name("DIR");
  if (std::optional<int> exit = command_line::Parse(app, argc, argv, Fail)) return *exit;

  const dos::FloppyFormat* format = dos::FloppyFormatNamed(size);
  if (!format) return Fail("--size " + size + " is none of 360K, 720K, 1.2M, 1.44M, 2.88M");
  for (char& c : label) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!label.empty() && !dos::ValidVolumeLabel(label))
    return Fail("--label " + label + " is no volume label: up to 11 letters, digits or DOS name characters");
  std::error_code ec;
  fs::file_status dir_status = fs::status(dir, ec);
  if (!fs::is_directory(dir_status)) return Fail(dir + " is no directory");
  fs::path dir_real = fs::canonical(dir, ec);
  fs::path out_abs = fs::absolute(output, ec);
  // Links in the parent directory are resolved but the last name is kept as given, because the
  // rename replaces that name itself and does not follow it.
  fs::path out_parent = fs::weakly_canonical(out_abs.parent_path(), ec);
  if (Inside(out_parent / out_abs.filename(), dir_real))
    return Fail(output + " lies inside " + dir + ": the disk would hold its own image");
  fs::file_status out_status = fs::symlink_status(output, ec);
  if (split) {
    if (fs::exists(out_status) && !fs::is_directory(fs::status(output, ec)))
      return Fail(output + " is no directory, which --split writes its DISK1.IMG, DISK2.IMG, ... into");
  } else {
    if (fs::is_directory(out_status)) return Fail(output + " is a directory: -o names the image to make");
    if (!fs::is_directory(fs::status(out_abs.parent_path(), ec)))
      return Fail("the directory of " + output + " is not there");
  }
  std::string why;
  if (!CheckTree(dir, dir, 0, &why)) return Fail(why);

  DosReset();
  std::vector<std::string> skipped;
  std::shared_ptr<dos::TreeDisk> source = dos::DiskOfDirectory(dir, &skipped);
  // A single entry left out of the source disk refuses the command, so no image silently lacks a
  // file.
  if (!skipped.empty()) return Fail(dir + "/" + skipped.front() + " cannot go on a disk");
  Tree tree;
  if (int rc = ReadTree(*source, {}, &tree); rc != DOS_OK)
    return Say(kExitFailed, "cannot read " + dir + " (DOS error " + std::to_string(rc) + ")");
  // Just a file in the top directory counts as the script; one of the same name further down keeps
  // its place.
  auto script = std::find_if(tree.items.begin(), tree.items.end(), [](const Item& i) {
    return i.path.size() == 1 && i.path[0] == kScript && !i.entry.is_dir();
  });
  // Rotating moves the script to the front and keeps the others in order: A, B, INSTALL.INF, Z
  // becomes INSTALL.INF, A, B, Z. Being planned first, it lands on the first disk.
  if (script != tree.items.end()) std::rotate(tree.items.begin(), script, script + 1);

  // The plan: each item on the first disk with room for it.
  std::vector<DiskPlan> disks{EmptyDisk(*format, !label.empty())};
  // Later small files fill gaps on earlier disks. With 1.44M disks, files of 1,000,000, 900,000
  // and 300,000 bytes give two disks: the first and third file share one, the second gets its own.
  // An empty source still yields one blank disk.
  for (size_t i = 0; i < tree.items.size(); ++i) {
    const Item& item = tree.items[i];
    bool taken = false;
    for (DiskPlan& d : disks)
      if ((taken = d.Take(item, i))) break;
    if (taken) continue;
    std::string what =
        DosPath(item.path) + (item.entry.is_dir() ? "" : " (" + Grouped(item.entry.size) + " bytes)");
    if (!split)
      return Fail("the files do not fit on a " + std::string(format->name) + " disk: " + what +
                  " is the first left over (--split makes a set of disks, --size a larger disk)");
    DiskPlan fresh = EmptyDisk(*format, !label.empty());
    // An item that an empty disk refuses, with its parent directories counted, can fit on no disk
    // of this size. A file is not divided between disks.
    if (!fresh.Take(item, i))
      return Fail(what + " does not fit on a " + std::string(format->name) + " disk even alone");
    disks.push_back(std::move(fresh));
  }

  std::vector<std::string> targets;
  if (split) {
    if (!fs::exists(out_status) && !fs::create_directory(output, ec))
      return Say(kExitFailed, "cannot make the directory " + output + ": " + ec.message());
    for (const fs::directory_entry& e : fs::directory_iterator(output, ec)) {
      int n = SetNumber(e.path().filename().string());
      // With three disks planned, an old DISK4.IMG would look like part of the new set. Lower
      // numbers are replaced by the renames, and unrelated names give 0 and pass.
      if (n > static_cast<int>(disks.size()))
        return Fail(e.path().string() + " is left from another set of disks: move it away first");
    }
    for (size_t i = 0; i < disks.size(); ++i)
      targets.push_back((fs::path(output) / ("DISK" + std::to_string(i + 1) + ".IMG")).string());
  } else {
    targets.push_back(output);
  }

  // The label's date: the newest of the files'.
  dos::VolumeStamp stamp;
  stamp.label = label;
  // Starts from 1 January 1980, the earliest FAT date. Year, month and day are packed from the top
  // bits down, so comparing the numbers, date before time, compares the moments.
  stamp.date = (1 << 5) | 1;
  for (const Item& item : tree.items) {
    if (std::make_pair(item.entry.date, item.entry.time) > std::make_pair(stamp.date, stamp.time)) {
      stamp.date = item.entry.date;
      stamp.time = item.entry.time;
    }
  }
  // The clock is shared by all volumes, so each way out of the writing loop below puts it back
  // with nullptr.
  dos::SetFatClock(&StampClock);
  // Holds the saved images until all disks are done. If a later disk fails, leaving the function
  // destroys these objects and with them their temporary files.
  std::vector<std::unique_ptr<Beside>> written;
  std::vector<Made> made(disks.size());
  for (size_t i = 0; i < disks.size(); ++i) {
    // The serial: the same for the same files, another for each disk.
    dos::Crc32 crc;
    // The serial is taken from names, sizes, dates and attributes, not from contents. A 1200-byte
    // script on the first disk may add "\INSTALL.INF:1200:33:0:32:0", where the last number is the
    // disk's index.
    for (size_t index : disks[i].items) {
      const Item& item = tree.items[index];
      std::string key = DosPath(item.path) + ":" + std::to_string(item.entry.size) + ":" +
                        std::to_string(item.entry.date) + ":" + std::to_string(item.entry.time) + ":" +
                        std::to_string(item.entry.attrib) + ":" + std::to_string(i);
      crc.Add(reinterpret_cast<const uint8_t*>(key.data()), key.size());
    }
    stamp.serial = crc.Value();
    if (WriteDisk(*source, tree, disks[i], *format, stamp, &made[i], &why) != DOS_OK) {
      dos::SetFatClock(nullptr);
      return Say(kExitFailed, why);
    }
    written.push_back(std::make_unique<Beside>(targets[i]));
    if (!written.back()->Write(made[i].bytes, &why)) {
      dos::SetFatClock(nullptr);
      return Say(kExitFailed, why);
    }
  }
  dos::SetFatClock(nullptr);
  for (size_t i = 0; i < written.size(); ++i) {
    // Each line is printed after its image is in place, so the output names just the images that
    // really exist.
    if (!written[i]->Commit(&why)) return Say(kExitFailed, why);
    std::printf("%s: %s%s, %s file(s), %s dir(s), %s bytes free\n",
                terminal_text::For(stdout, targets[i]).c_str(), format->name,
                label.empty() ? "" : (", " + label).c_str(), Grouped(made[i].files).c_str(),
                Grouped(made[i].dirs).c_str(), Grouped(made[i].free_bytes).c_str());
  }
  return kExitMade;
}
