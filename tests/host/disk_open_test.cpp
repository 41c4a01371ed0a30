// DISK arguments other than a directory: archives of files and of images,
// and sets of disks.
#include "host/disk_open.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class DiskOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/diskopen.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string P(const std::string& name) const { return dir_ + "/" + name; }

  // Runs python3 with the script; the working directory is the test's.
  void Python(const std::string& script) {
    std::string file = P("make.py");
    std::ofstream(file) << "import os, sys, tarfile, zipfile, io\nos.chdir(sys.argv[1])\n" << script;
    std::string cmd = "python3 '" + file + "' '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << script;
  }

  void Image(const std::string& name, const std::string& label,
             const std::vector<std::pair<std::string, std::string>>& files) {
    std::string img = P(name);
    std::string cmd =
        "PATH=\"$PATH:/usr/sbin:/sbin\" mkfs.fat -C -n " + label + " '" + img + "' 720 >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (const auto& [dos, data] : files) {
      std::ofstream(P("src.bin"), std::ios::binary) << data;
      std::string c = "MTOOLS_SKIP_CHECK=1 mcopy -i '" + img + "' '" + P("src.bin") + "' '::/" + dos + "'";
      ASSERT_EQ(std::system(c.c_str()), 0);
    }
  }

  static std::string Read(dos::TreeDisk& disk, const dos::DosComponents& path) {
    std::unique_ptr<dos::DriveFile> f;
    if (disk.Open(path, DOS_OPEN_READ, &f) != DOS_OK) return "<none>";
    std::string out(f->Size(), '\0');
    uint32_t got = 0;
    if (f->ReadAt(0, out.data(), static_cast<uint32_t>(out.size()), &got) != DOS_OK) return "<error>";
    out.resize(got);
    return out;
  }

  std::string dir_;
};

// Members that leave the root, links and devices are refused and named;
// the rest is the disk.
TEST_F(DiskOpenTest, ArchiveMembersThatLeaveTheRootOrAreNoFilesAreRefused) {
  Python(R"(
t = tarfile.open("disk.tar", "w")
def add(name, data=b"", kind=tarfile.REGTYPE, link=""):
    i = tarfile.TarInfo(name); i.type = kind; i.size = len(data) if kind == tarfile.REGTYPE else 0
    i.linkname = link; i.mtime = 733000000
    t.addfile(i, io.BytesIO(data) if kind == tarfile.REGTYPE else None)
add("INSTALL.INF", b"[dos]\r\n")
add("sub", kind=tarfile.DIRTYPE)
add("sub/file.txt", b"inside")
add("../ESCAPE.TXT", b"out")
add("sub/../../UP.TXT", b"up")
add("/ABS.TXT", b"abs")
add("LINK.TXT", kind=tarfile.SYMTYPE, link="/etc/passwd")
add("HARD.TXT", kind=tarfile.LNKTYPE, link="INSTALL.INF")
add("TTY", kind=tarfile.CHRTYPE)
add("FIFO", kind=tarfile.FIFOTYPE)
add("a long name.txt", b"long")
t.close()
)");
  OpenedDisk opened;
  std::string error;
  ASSERT_TRUE(OpenDisks({P("disk.tar")}, &opened, &error)) << error;
  ASSERT_TRUE(opened.disk);
  std::vector<dos::DriveEntry> root;
  ASSERT_EQ(opened.disk->List({}, &root), DOS_OK);
  std::vector<std::string> names;
  for (const auto& e : root) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"INSTALL.INF", "SUB"}));
  EXPECT_EQ(Read(*opened.disk, {"SUB", "FILE.TXT"}), "inside");
  std::string notes;
  for (const std::string& n : opened.notes) notes += n + "\n";
  for (const char* refused : {"../ESCAPE.TXT", "sub/../../UP.TXT", "/ABS.TXT", "LINK.TXT", "HARD.TXT", "TTY",
                              "FIFO", "a long name.txt"}) {
    EXPECT_NE(notes.find(std::string("refused ") + refused), std::string::npos) << refused << "\n" << notes;
  }
  // Write-protected as an image is.
  std::unique_ptr<dos::DriveFile> f;
  EXPECT_EQ(opened.disk->Create({"NEW.TXT"}, 0, &f), DOS_EWRITEPROTECT);
}

// A zip of images is a set in the images' name order; the disk with the
// script leads; a name on two disks comes from the earlier one, named once.
TEST_F(DiskOpenTest, SetsOfImagesMergeWithTheScriptsDiskFirst) {
  Image("disk1.img", "ONE", {{"INSTALL.INF", "script"}, {"SHARED.TXT", "from one"}});
  Image("disk2.img", "TWO", {{"SHARED.TXT", "from two"}, {"TWO.TXT", "two"}});
  Image("disk0.img", "ZERO", {{"SHARED.TXT", "from zero"}, {"ZERO.TXT", "zero"}});
  Python(R"(
with zipfile.ZipFile("set.zip", "w") as z:
    for n in ["disk2.img", "disk0.img", "disk1.img"]: z.write(n)
)");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* shared;
    const char* label;
  };
  const Case cases[] = {
      {"images given in order", {"disk1.img", "disk2.img"}, "from one", "ONE"},
      {"the script's disk second", {"disk2.img", "disk1.img"}, "from one", "ONE"},
      {"three, the script's last", {"disk0.img", "disk2.img", "disk1.img"}, "from one", "ONE"},
      {"a zip of the images", {"set.zip"}, "from one", "ONE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(P(a));
    OpenedDisk opened;
    std::string error;
    ASSERT_TRUE(OpenDisks(args, &opened, &error)) << error;
    ASSERT_TRUE(opened.disk);
    EXPECT_EQ(Read(*opened.disk, {"SHARED.TXT"}), c.shared);
    EXPECT_EQ(Read(*opened.disk, {"TWO.TXT"}), "two");
    EXPECT_EQ(Read(*opened.disk, {"INSTALL.INF"}), "script");
    ASSERT_TRUE(opened.disk->VolumeLabel());
    EXPECT_EQ(opened.disk->VolumeLabel()->name, c.label);
    int shared_notes = 0;
    for (const std::string& n : opened.notes) shared_notes += n.find("SHARED.TXT") != std::string::npos;
    EXPECT_EQ(shared_notes, 1);
  }
  // Without the script anywhere, the order given.
  OpenedDisk opened;
  std::string error;
  ASSERT_TRUE(OpenDisks({P("disk2.img"), P("disk0.img")}, &opened, &error)) << error;
  EXPECT_EQ(Read(*opened.disk, {"SHARED.TXT"}), "from two");
}

// Writes an archive of the files (a name ending in '/' is a directory)
// with libarchive's writer for the format.
bool WriteArchive(const std::string& path, int (*format)(struct archive*),
                  const std::vector<std::pair<std::string, std::string>>& files) {
  struct archive* a = archive_write_new();
  bool ok = format(a) == ARCHIVE_OK && archive_write_open_filename(a, path.c_str()) == ARCHIVE_OK;
  for (const auto& [name, data] : files) {
    if (!ok) break;
    struct archive_entry* e = archive_entry_new();
    bool dir = !name.empty() && name.back() == '/';
    archive_entry_set_pathname(e, dir ? name.substr(0, name.size() - 1).c_str() : name.c_str());
    archive_entry_set_filetype(e, dir ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(e, dir ? 0755 : 0644);
    archive_entry_set_size(e, dir ? 0 : static_cast<la_int64_t>(data.size()));
    archive_entry_set_mtime(e, 733000000, 0);
    ok = archive_write_header(a, e) == ARCHIVE_OK;
    if (ok && !dir)
      ok = archive_write_data(a, data.data(), data.size()) == static_cast<la_ssize_t>(data.size());
    archive_entry_free(e);
  }
  ok = archive_write_close(a) == ARCHIVE_OK && ok;
  archive_write_free(a);
  return ok;
}

// A 7z and an ISO image of a disk's files are that disk, dated in UTC.
TEST_F(DiskOpenTest, SevenZipAndIsoArchivesOfFilesAreTheDisk) {
  struct Case {
    const char* name;
    int (*format)(struct archive*);
  };
  const Case cases[] = {
      {"disk.7z", archive_write_set_format_7zip},
      {"disk.iso", archive_write_set_format_iso9660},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteArchive(
        P(c.name), c.format,
        {{"INSTALL.INF", "[dos]\r\n"}, {"APP/", ""}, {"APP/SETUP.EXE", std::string(5000, 'M')}}));
    OpenedDisk opened;
    std::string error;
    ASSERT_TRUE(OpenDisks({P(c.name)}, &opened, &error)) << error;
    ASSERT_TRUE(opened.disk);
    EXPECT_EQ(Read(*opened.disk, {"INSTALL.INF"}), "[dos]\r\n");
    EXPECT_EQ(Read(*opened.disk, {"APP", "SETUP.EXE"}), std::string(5000, 'M'));
    dos::DriveEntry e;
    ASSERT_EQ(opened.disk->Lookup({"APP", "SETUP.EXE"}, &e), DOS_OK);
    // 733000000 is 1993-03-24 19:06:40 UTC.
    EXPECT_EQ(e.date, ((1993 - 1980) << 9) | (3 << 5) | 24);
    EXPECT_EQ(e.time, (19 << 11) | (6 << 5) | 20);
  }
}

TEST_F(DiskOpenTest, WhatIsNoDiskIsRefusedInOneLine) {
  std::ofstream(P("text.img")) << std::string(737280, 'x');
  std::ofstream(P("empty.img"));
  fs::create_directories(P("dir"));
  Image("ok.img", "OK", {{"A.TXT", "a"}});
  // A zip whose data does not come to the size its entry says.
  Python(
      "b = io.BytesIO()\n"
      "with zipfile.ZipFile(b, 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    z.writestr('INSTALL.INF', 'abc' * 5000)\n"
      "    z.writestr('B.TXT', 'q' * 3000)\n"
      "d = bytearray(b.getvalue())\n"
      "d[60] ^= 0xff\n"
      "d[70] ^= 0xff\n"
      "open('damaged.zip', 'wb').write(bytes(d))\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {"text", {"text.img"}, "is not a directory, a FAT disk image or an archive"},
      {"an empty file", {"empty.img"}, "is not a directory, a FAT disk image or an archive"},
      {"missing", {"missing.img"}, "missing.img is not a directory"},
      {"a missing second disk", {"ok.img", "gone.img"}, "gone.img is not"},
      {"a damaged archive", {"damaged.zip"}, "damaged.zip is a damaged archive: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(P(a));
    OpenedDisk opened;
    std::string error;
    EXPECT_FALSE(OpenDisks(args, &opened, &error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(error.find("\\x0a"), std::string::npos) << error;
  }
}

// A disk file whose reading fails is refused for that, not taken as a file
// that ends there. (A file of the system's own whose read fails: a network
// device's speed, which loopback does not have.)
TEST_F(DiskOpenTest, ADiskWhoseReadFailsIsRefused) {
  const char* failing = "/sys/class/net/lo/speed";
  int fd = open(failing, O_RDONLY | O_CLOEXEC);
  char byte;
  bool fails = fd >= 0 && read(fd, &byte, 1) < 0;
  if (fd >= 0) close(fd);
  if (!fails) GTEST_SKIP() << "no file here whose read fails";
  OpenedDisk opened;
  std::string error;
  EXPECT_FALSE(OpenDisks({failing}, &opened, &error));
  EXPECT_NE(error.find(std::string("the disk ") + failing + " cannot be read: "), std::string::npos) << error;
}

TEST(DiskNumberTest, NamesThatNumberDisksAndNamesThatDoNot) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"DISK1", 1},
      {"Disk 2", 2},
      {"disk_03", 3},
      {"DISK-4", 4},
      {"7", 7},
      {"Disk 1 of 3", 1},
      {"widget-disk2", 2},
      {"DISC10", 10},
      {"Diskette #5", 5},
      {"Disk", std::nullopt},
      {"APPFILES", std::nullopt},
      {"WIN31", std::nullopt},
      {"office95", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, number] : cases) EXPECT_EQ(DiskNumber(name), number) << name;
  const std::pair<std::vector<int>, int> missing[] = {
      {{}, 0}, {{1}, 2}, {{1, 2}, 3}, {{1, 3}, 2}, {{3, 2}, 1}, {{2, 1, 4}, 3}, {{0, 1}, 2},
  };
  for (const auto& [numbers, n] : missing) EXPECT_EQ(MissingDiskNumber(numbers), n) << numbers.size();
}

// Folders that number disks are a set in the order of their numbers (a
// name on two of them comes from the lower number's); a folder alone is the
// disk it wraps, except as one of several DISKs when it may be the disk's
// own folder; the disks of a set made of directories stay write-protected.
TEST_F(DiskOpenTest, FoldersOfDisksAndFoldersThatWrapThem) {
  auto put = [&](const std::string& rel, const std::string& data) {
    fs::create_directories(fs::path(P(rel)).parent_path());
    std::ofstream(P(rel)) << data;
  };
  put("tens/Disk 10/A.TXT", "ten");
  put("tens/Disk 9/A.TXT", "nine");
  put("tens/README.NFO", "beside");
  put("second/APPFILES/B.TXT", "b");
  put("first/INSTALL.INF", "script");
  put("wrapped/Widget 1.0/Disk 2/B.TXT", "b");
  put("wrapped/Widget 1.0/Disk 1/INSTALL.INF", "script");
  {
    OpenedDisk opened;
    std::string error;
    ASSERT_TRUE(OpenDisks({P("tens")}, &opened, &error)) << error;
    ASSERT_TRUE(opened.disk);
    EXPECT_EQ(Read(*opened.disk, {"A.TXT"}), "nine");
    EXPECT_EQ(opened.numbers, (std::vector<int>{9, 10}));
    bool beside = false;
    for (const std::string& n : opened.notes)
      beside |= n.find("README.NFO is beside the disks") != std::string::npos;
    EXPECT_TRUE(beside);
  }
  {
    // The second disk's one folder is its own.
    OpenedDisk opened;
    std::string error;
    ASSERT_TRUE(OpenDisks({P("first"), P("second")}, &opened, &error)) << error;
    EXPECT_EQ(Read(*opened.disk, {"APPFILES", "B.TXT"}), "b");
    EXPECT_TRUE(opened.numbers.empty());
  }
  {
    OpenedDisk opened;
    std::string error;
    ASSERT_TRUE(OpenDisks({P("wrapped")}, &opened, &error)) << error;
    EXPECT_EQ(Read(*opened.disk, {"B.TXT"}), "b");
    EXPECT_EQ(Read(*opened.disk, {"INSTALL.INF"}), "script");
    EXPECT_EQ(opened.disk->Delete({"B.TXT"}), DOS_EWRITEPROTECT);
    EXPECT_EQ(opened.numbers, (std::vector<int>{1, 2}));
  }
  {
    // The script stands for its directory, mapped as it is.
    OpenedDisk opened;
    std::string error;
    ASSERT_TRUE(OpenDisks({P("first/INSTALL.INF")}, &opened, &error)) << error;
    EXPECT_EQ(opened.host_dir, P("first"));
    EXPECT_TRUE(opened.holds.empty());
  }
}

// A folder that wraps an archive's disk is taken off its members' names;
// members that leave the archive's root are refused all the same, once.
TEST_F(DiskOpenTest, AnArchiveWrappedInAFolderKeepsItsRefusals) {
  ASSERT_TRUE(WriteArchive(P("w.tar"), archive_write_set_format_pax_restricted,
                           {{"Widget/DISK1/INSTALL.INF", "script"},
                            {"Widget/DISK2/A.TXT", "a"},
                            {"../ESCAPE.TXT", "out"},
                            {"Widget/DISK2/../../UP.TXT", "up"}}));
  OpenedDisk opened;
  std::string error;
  ASSERT_TRUE(OpenDisks({P("w.tar")}, &opened, &error)) << error;
  EXPECT_EQ(Read(*opened.disk, {"A.TXT"}), "a");
  EXPECT_EQ(Read(*opened.disk, {"ESCAPE.TXT"}), "<none>");
  EXPECT_EQ(Read(*opened.disk, {"UP.TXT"}), "<none>");
  int escape = 0;
  for (const std::string& n : opened.notes) escape += n.find("ESCAPE.TXT") != std::string::npos;
  EXPECT_EQ(escape, 1);
}

}  // namespace
