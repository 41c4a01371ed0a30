#include "host/disk_open.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>

#include "host/archive_read.h"
#include "platform/blockdev/file_io.h"
#include "platform/fat/names.h"
#include "platform/module_loader.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kArchiveModule = "infsetup-archive.so";

// No floppy set, hard disk or CD comes near it: what is larger is refused
// before it fills the memory.
constexpr uint64_t kMaxDiskBytes = uint64_t{1} << 30;

bool ReadWhole(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
  bool not_regular = false;
  struct stat st {};
  int fd = dos::OpenRegularFile(path.c_str(), 0, &not_regular, &st);
  if (not_regular) {
    *error = "the disk " + path + " is not a directory, a FAT disk image or an archive";
    return false;
  }
  if (fd < 0) {
    *error = "the disk " + path + " cannot be read: " + std::strerror(errno);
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

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool IsScriptName(const std::string& name) { return Lower(name) == "install.inf"; }

// A file's name without its extensions ("disk1.img", "Disk 2.tar.gz").
std::string Stem(const std::string& path) {
  std::string name = fs::path(path).filename().string();
  for (const char* ext : {".gz", ".bz2", ".xz", ".zst", ".img", ".ima", ".vfd", ".dsk", ".zip", ".7z", ".iso",
                          ".tar", ".tgz"}) {
    std::string lower = Lower(name);
    size_t n = std::strlen(ext);
    if (lower.size() > n && lower.compare(lower.size() - n, n, ext) == 0) name.resize(name.size() - n);
  }
  return name;
}

// What one level of a disk's tree holds at its root, by host names.
struct RootView {
  std::vector<std::string> folders;
  std::vector<std::string> files;  // and whatever else is no folder
  bool script = false;
};

// The root of a directory; links are no folders here (nothing is followed).
RootView ViewOfDirectory(const std::string& dir) {
  RootView v;
  DIR* d = opendir(dir.c_str());
  if (!d) return v;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (lstat((dir + "/" + name).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      v.folders.push_back(name);
    } else {
      v.files.push_back(name);
      if (S_ISREG(st.st_mode) && IsScriptName(name)) v.script = true;
    }
  }
  closedir(d);
  std::sort(v.folders.begin(), v.folders.end());
  std::sort(v.files.begin(), v.files.end());
  return v;
}

// The components of an archive member's path; false for one that leaves
// the archive's root (refused when its disk is made).
bool PartsOf(const std::string& path, std::vector<std::string>* parts) {
  parts->clear();
  if (!path.empty() && path[0] == '/') return false;
  std::string cur;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') {
      cur += path[i];
      continue;
    }
    if (cur == "..") return false;
    if (!cur.empty() && cur != ".") parts->push_back(cur);
    cur.clear();
  }
  return true;
}

RootView ViewOfFiles(const std::vector<dos::ArchiveFile>& files) {
  std::map<std::string, bool> root;  // name: a folder
  std::vector<std::string> parts;
  for (const dos::ArchiveFile& f : files) {
    if (!PartsOf(f.path, &parts) || parts.empty()) continue;
    bool folder = f.is_dir || parts.size() > 1;
    root[parts[0]] = root[parts[0]] || folder;
  }
  RootView v;
  for (const auto& [name, folder] : root) {
    (folder ? v.folders : v.files).push_back(name);
    if (!folder && IsScriptName(name)) v.script = true;
  }
  return v;
}

// "the folders A/, B/ and README.TXT", "the folder A/ and 12 files", as
// the person gave the names.
std::string Describe(const RootView& v) {
  if (v.folders.empty() && v.files.empty()) return "nothing";
  constexpr size_t kFoldersShown = 8;
  constexpr size_t kFilesShown = 3;
  std::string out;
  if (!v.folders.empty()) {
    out = v.folders.size() == 1 ? "the folder " : "the folders ";
    for (size_t i = 0; i < v.folders.size() && i < kFoldersShown; ++i)
      out += (i ? ", " : "") + PrintableName(v.folders[i]) + "/";
    if (v.folders.size() > kFoldersShown)
      out += " (and " + std::to_string(v.folders.size() - kFoldersShown) + " more)";
  }
  if (!v.files.empty()) {
    if (!out.empty()) out += " and ";
    if (v.files.size() <= kFilesShown) {
      for (size_t i = 0; i < v.files.size(); ++i) out += (i ? ", " : "") + PrintableName(v.files[i]);
    } else {
      out += std::to_string(v.files.size()) + " files";
    }
  }
  return out;
}

// How a level of the tree is taken: as the disk, as its only folder, or as
// the set of its numbered folders.
enum class Shape { kDisk, kOnlyFolder, kNumbered };

// Folders of a tree that is not one disk: one alone is taken for the disk
// it wraps. One DISK of several is taken so only when the folder cannot be
// a folder of the disk itself (its name is no DOS name, or numbers a
// disk): a second disk may well hold one folder and nothing else.
Shape ShapeOf(const RootView& v, bool alone, int depth) {
  constexpr int kMaxWrapping = 4;
  if (v.script) return Shape::kDisk;
  if (v.files.empty() && v.folders.size() == 1 && depth < kMaxWrapping &&
      (alone || !dosnames::HostToDos(v.folders[0]) || DiskNumber(v.folders[0])))
    return Shape::kOnlyFolder;
  if (!v.folders.empty() && std::all_of(v.folders.begin(), v.folders.end(),
                                        [](const std::string& f) { return DiskNumber(f).has_value(); }))
    return Shape::kNumbered;
  return Shape::kDisk;
}

// The numbered folders in the order of their numbers.
std::vector<std::string> InNumberOrder(std::vector<std::string> folders) {
  std::stable_sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
    return *DiskNumber(a) < *DiskNumber(b);
  });
  return folders;
}

// One disk of the set being opened.
struct Member {
  std::string dir;                      // a host directory, or else
  std::shared_ptr<dos::TreeDisk> disk;  // a disk read into a tree
  std::optional<int> number;            // from its name
  std::string shown;                    // where it is, for messages
  RootView root;                        // what its root holds
};

struct Opening {
  std::vector<Member> members;
  std::vector<std::string> notes;
  // A script seen deeper than any disk's root, for the message when none
  // leads: its place as shown.
  std::string deeper_script;
};

void NoteLeftAside(const RootView& v, const std::string& shown, Opening* o) {
  for (const std::string& f : v.files)
    o->notes.push_back(shown + ": " + PrintableName(f) + " is beside the disks, on none of them: left aside");
}

// A script somewhere below `dir` (a few levels down), for the message.
std::string ScriptBelow(const std::string& dir, const std::string& shown, int depth) {
  if (depth > 3) return "";
  RootView v = ViewOfDirectory(dir);
  for (const std::string& f : v.folders) {
    RootView sub = ViewOfDirectory(dir + "/" + f);
    if (sub.script) return shown + "/" + f;
  }
  for (const std::string& f : v.folders) {
    std::string found = ScriptBelow(dir + "/" + f, shown + "/" + f, depth + 1);
    if (!found.empty()) return found;
  }
  return "";
}

void TakeDirectory(const std::string& dir, const std::string& shown, bool alone, int depth,
                   std::optional<int> number, Opening* o) {
  RootView v = ViewOfDirectory(dir);
  switch (ShapeOf(v, alone, depth)) {
    case Shape::kOnlyFolder: {
      const std::string& f = v.folders[0];
      TakeDirectory(dir + "/" + f, shown + "/" + f, alone, depth + 1, DiskNumber(f) ? DiskNumber(f) : number,
                    o);
      return;
    }
    case Shape::kNumbered:
      NoteLeftAside(v, shown, o);
      for (const std::string& f : InNumberOrder(v.folders))
        o->members.push_back(
            {dir + "/" + f, nullptr, DiskNumber(f), shown + "/" + f, ViewOfDirectory(dir + "/" + f)});
      return;
    case Shape::kDisk:
      o->members.push_back({dir, nullptr, number, shown, v});
      if (!v.script && o->deeper_script.empty()) o->deeper_script = ScriptBelow(dir, shown, 0);
      return;
  }
}

// The members below `folder` with that part of their paths taken off.
std::vector<dos::ArchiveFile> Inside(std::vector<dos::ArchiveFile>& files, const std::string& folder) {
  std::vector<dos::ArchiveFile> out;
  std::vector<std::string> parts;
  for (dos::ArchiveFile& f : files) {
    if (!PartsOf(f.path, &parts) || parts.size() < 2 || parts[0] != folder) continue;
    std::string rest;
    for (size_t i = 1; i < parts.size(); ++i) rest += (i > 1 ? "/" : "") + parts[i];
    out.push_back({rest, f.is_dir, std::move(f.data), f.mtime});
  }
  return out;
}

// The members that leave the archive's root: refused, and named once, by
// the first disk made.
std::vector<dos::ArchiveFile> Leaving(const std::vector<dos::ArchiveFile>& files) {
  std::vector<dos::ArchiveFile> out;
  std::vector<std::string> parts;
  for (const dos::ArchiveFile& f : files)
    if (!PartsOf(f.path, &parts)) out.push_back({f.path, f.is_dir, {}, f.mtime});
  return out;
}

std::string ScriptIn(const std::vector<dos::ArchiveFile>& files) {
  std::vector<std::string> parts;
  std::string best;
  for (const dos::ArchiveFile& f : files) {
    if (f.is_dir || !PartsOf(f.path, &parts) || parts.size() < 2 || !IsScriptName(parts.back())) continue;
    std::string at;
    for (size_t i = 0; i + 1 < parts.size(); ++i) at += (i ? "/" : "") + parts[i];
    if (best.empty() || at.size() < best.size()) best = at;
  }
  return best;
}

bool TakeFiles(std::vector<dos::ArchiveFile> files, const std::string& arg, const std::string& shown,
               bool alone, int depth, std::optional<int> number, Opening* o, std::string* error) {
  // An archive that holds only disk images is a set: its images in name order.
  std::vector<dos::ArchiveFile*> images;
  bool only_images = true;
  for (dos::ArchiveFile& f : files) {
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
      std::string why;
      std::shared_ptr<dos::TreeDisk> disk = dos::ReadFatImage(image, &why);
      if (!disk) {
        *error = "the image " + PrintableName(f->path) + " in " + arg + " is " + why;
        return false;
      }
      o->members.push_back({"", disk, DiskNumber(Stem(f->path)), shown + ":" + PrintableName(f->path), {}});
      o->members.back().root.script = dos::DiskHoldsFile(*disk, "INSTALL.INF");
    }
    return true;
  }
  RootView v = ViewOfFiles(files);
  auto make = [&](std::vector<dos::ArchiveFile> disk_files, std::optional<int> n, const std::string& where,
                  RootView root) {
    std::vector<std::string> skipped;
    o->members.push_back({"", dos::DiskOfFiles(std::move(disk_files), &skipped), n, where, std::move(root)});
    for (const std::string& s : skipped)
      o->notes.push_back(arg + ": refused " + PrintableName(s) + " (not a DOS name inside the archive)");
  };
  switch (ShapeOf(v, alone, depth)) {
    case Shape::kOnlyFolder: {
      const std::string& f = v.folders[0];
      std::vector<dos::ArchiveFile> inside = Inside(files, f);
      std::vector<dos::ArchiveFile> leaving = Leaving(files);
      inside.insert(inside.end(), leaving.begin(), leaving.end());
      return TakeFiles(std::move(inside), arg, shown + (depth ? "/" : ":") + PrintableName(f), alone,
                       depth + 1, DiskNumber(f) ? DiskNumber(f) : number, o, error);
    }
    case Shape::kNumbered: {
      NoteLeftAside(v, shown, o);
      std::vector<dos::ArchiveFile> leaving = Leaving(files);
      for (const std::string& f : InNumberOrder(v.folders)) {
        std::vector<dos::ArchiveFile> inside = Inside(files, f);
        inside.insert(inside.end(), std::make_move_iterator(leaving.begin()),
                      std::make_move_iterator(leaving.end()));
        leaving.clear();
        RootView root = ViewOfFiles(inside);
        make(std::move(inside), DiskNumber(f), shown + (depth ? "/" : ":") + PrintableName(f),
             std::move(root));
      }
      return true;
    }
    case Shape::kDisk:
      if (!v.script && o->deeper_script.empty()) {
        std::string at = ScriptIn(files);
        if (!at.empty()) o->deeper_script = shown + (depth ? "/" : ":") + PrintableName(at);
      }
      make(std::move(files), number, shown, v);
      return true;
  }
  return true;
}

// One DISK argument that is a file: an image, or an archive.
bool TakeFile(const std::string& arg, bool alone, Opening* o, std::string* error) {
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  if (!ReadWhole(arg, bytes.get(), error)) return false;
  if (dos::LooksLikeFatImage(*bytes)) {
    std::string why;
    std::shared_ptr<dos::TreeDisk> disk = dos::ReadFatImage(bytes, &why);
    if (!disk) {
      *error = "the disk " + arg + " is " + why;
      return false;
    }
    o->members.push_back({"", disk, DiskNumber(Stem(arg)), arg, {}});
    o->members.back().root.script = dos::DiskHoldsFile(*disk, "INSTALL.INF");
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
  for (const std::string& r : archive.refused) o->notes.push_back(arg + ": refused " + r);
  return TakeFiles(std::move(archive.files), arg, arg, alone, 0, DiskNumber(Stem(arg)), o, error);
}

// What the root of a disk holds, for a tree read from an image.
RootView ViewOfDisk(const dos::TreeDisk& disk) {
  RootView v;
  for (const auto& [name, child] : disk.info().root->children)
    (child->entry.is_dir() ? v.folders : v.files).push_back(name);
  return v;
}

}  // namespace

std::optional<int> DiskNumber(const std::string& name) {
  static const std::regex kNumbered(
      R"(^(?:.*?(?:diskette|disk|disc|floppy|dsk|volume|vol))?[ _.#-]*0*([0-9]{1,3})(?:[ _-]*of[ _-]*[0-9]+)?$)",
      std::regex::icase);
  std::smatch m;
  if (!std::regex_match(name, m, kNumbered)) return std::nullopt;
  return std::stoi(m[1].str());
}

int MissingDiskNumber(const std::vector<int>& numbers) {
  if (numbers.empty()) return 0;
  std::vector<int> sorted = numbers;
  std::sort(sorted.begin(), sorted.end());
  int expected = std::min(sorted.front(), 1);
  for (int n : sorted) {
    if (n > expected) return expected;
    expected = n + 1;
  }
  return expected;
}

bool OpenDisks(const std::vector<std::string>& args, OpenedDisk* out, std::string* error) {
  *out = OpenedDisk{};
  for (const std::string& arg : args) {
    struct stat st {};
    if (stat(arg.c_str(), &st) != 0) {
      *error = "the disk " + arg + " is not a directory, a FAT disk image or an archive (" +
               std::strerror(errno) + ")";
      return false;
    }
  }
  bool alone = args.size() == 1;
  Opening o;
  for (const std::string& given : args) {
    std::string arg = given;
    // The script itself stands for its directory.
    if (!IsDirectory(arg) && IsScriptName(fs::path(arg).filename().string())) {
      fs::path parent = fs::path(arg).parent_path();
      arg = parent.empty() ? "." : parent.string();
    }
    if (IsDirectory(arg)) {
      TakeDirectory(arg, arg, alone, 0, DiskNumber(fs::path(arg).lexically_normal().filename().string()), &o);
    } else if (!TakeFile(arg, alone, &o, error)) {
      return false;
    }
  }
  out->notes = std::move(o.notes);
  if (o.members.empty()) {
    *error = "the disk " + args.front() + " holds no disk";
    return false;
  }
  out->name = o.members.size() == 1 ? o.members.front().shown : std::string();
  if (o.members.size() > 1) {
    out->name = "set of " + std::to_string(o.members.size()) + " (";
    for (size_t i = 0; i < o.members.size(); ++i) out->name += (i ? ", " : "") + o.members[i].shown;
    out->name += ")";
  }
  bool numbered = std::all_of(o.members.begin(), o.members.end(), [](const Member& m) { return m.number; });
  if (numbered)
    for (const Member& m : o.members) out->numbers.push_back(*m.number);
  // What the disks hold, said when none has the script.
  auto leader =
      std::find_if(o.members.begin(), o.members.end(), [](const Member& m) { return m.root.script; });
  if (leader == o.members.end()) {
    for (const Member& m : o.members) {
      RootView v = m.disk && m.root.folders.empty() && m.root.files.empty() ? ViewOfDisk(*m.disk) : m.root;
      out->holds += (out->holds.empty() ? "" : "; ") + (o.members.size() == 1 ? "it" : m.shown) + " holds " +
                    Describe(v);
    }
    if (!o.deeper_script.empty()) out->holds += "; an INSTALL.INF is in " + o.deeper_script;
  }
  if (o.members.size() == 1 && !o.members.front().dir.empty()) {
    out->host_dir = o.members.front().dir;
    return true;
  }
  std::vector<std::shared_ptr<dos::TreeDisk>> disks;
  for (Member& m : o.members) {
    if (!m.disk) {
      std::vector<std::string> skipped;
      m.disk = dos::DiskOfDirectory(m.dir, &skipped);
      for (const std::string& s : skipped)
        out->notes.push_back(m.shown + ": left out " + PrintableName(s) +
                             " (a link, a device or no DOS name)");
    }
    disks.push_back(m.disk);
  }
  if (disks.size() == 1) {
    out->disk = disks.front();
    return true;
  }
  // The disk with the script leads.
  size_t lead = static_cast<size_t>(leader - o.members.begin());
  if (lead < disks.size())
    std::rotate(disks.begin(), disks.begin() + static_cast<long>(lead),
                disks.begin() + static_cast<long>(lead) + 1);
  std::vector<std::string> dups;
  out->disk = dos::MergeDisks(disks, &dups);
  std::sort(dups.begin(), dups.end());
  dups.erase(std::unique(dups.begin(), dups.end()), dups.end());
  for (const std::string& d : dups)
    out->notes.push_back(d + " is on more than one disk: the first one's is used");
  return true;
}
