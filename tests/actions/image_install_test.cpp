// Whole installer runs onto drive C: as a FAT16 volume in memory: the
// image made by mkfs.fat, written by the run's [dos], [merge] and
// [progman.groups] sections, then checked with fsck.fat and mtools.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "../platform/fat/image_util.h"
#include "../support/installer_run.h"
#include "dos_run.h"
#include "platform/fat/volume.h"

namespace {

using fat_test::MustSh;
using fat_test::Quote;
using fat_test::Sh;

std::string ImageFixture(const char* name) {
  return ReadHostFile(std::string(INFSETUP_TEST_DATA) + "/actions/data/" + name);
}

std::vector<uint8_t> ReadImage(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

TEST(ImageInstall, SectionsWriteAVolumeFsckAccepts) {
  if (Sh("sh -c 'for t in mkfs.fat fsck.fat mcopy mdir mtype; do command -v $t; done' | wc -l").find('5') ==
      std::string::npos)
    GTEST_SKIP() << "dosfstools or mtools missing";
  namespace fs = std::filesystem;
  fs::path dir = ScratchDirectory();
  std::string img = (dir / "c.img").string();
  MustSh("mkfs.fat -C -F 16 " + Quote(img) + " 16384");
  MustSh("mmd -i " + Quote(img) + " ::/WINDOWS ::/WINDOWS/SYSTEM");
  WriteHostFile(dir / "WIN.INI", "[windows]\r\nload=\r\n");
  WriteHostFile(dir / "APP.INI", "[old]\r\nkey=1\r\n");
  MustSh("mcopy -i " + Quote(img) + " " + Quote((dir / "WIN.INI").string()) + " " +
         Quote((dir / "APP.INI").string()) + " ::/WINDOWS/");

  const std::string script =
      "[dos]\r\n"
      "md,C:\\APP\\DATA\r\n"
      "copy,A:\\DISK1\\*.*,C:\\APP\r\n"
      "copy,A:\\BIG.BIN,C:\\APP\\DATA\\BIG.BIN\r\n"
      "del,C:\\APP\\B.TXT\r\n"
      "unarc,C:\\APP\\DATA\\,A:\\LH1.LZH\r\n"
      "[merge]\r\n"
      "&WinDir\\APP.INI\r\n"
      "add,new,path,C:\\APP\r\n"
      "erase,old\r\n"
      "[progman.groups]\r\n"
      "Tools\r\n"
      "[Tools]\r\n"
      "Clock,C:\\APP\\A.TXT\r\n";
  std::string big;
  for (int i = 0; i < 70000; ++i) big += static_cast<char>(i * 7 + i / 251);
  WriteHostFile(dir / "disk" / "INSTALL.INF", script);
  WriteHostFile(dir / "disk" / "DISK1" / "A.TXT", "a");
  WriteHostFile(dir / "disk" / "DISK1" / "B.TXT", "bb");
  WriteHostFile(dir / "disk" / "DISK1" / "C.TXT", "ccc");
  WriteHostFile(dir / "disk" / "BIG.BIN", big);
  WriteHostFile(dir / "disk" / "LH1.LZH", ImageFixture("lh1.lzh"));

  auto device = std::make_shared<dos::MemorySectorDevice>(ReadImage(img));
  std::string error;
  auto volume = dos::OpenFatVolume(device, true, &error);
  ASSERT_TRUE(volume) << error;
  MachineConfig config = ScratchMachineConfig(dir, "");
  config.drives[1] = DriveSpec{.letter = 'C', .backend = volume};
  MachineResult result =
      RunMachine(config, [&](HINSTANCE instance, HINSTANCE previous, const char* cmdline, int16_t show) {
        RegisterModuleResources(instance, &kInstallerResources);
        return InstallerMain(instance, previous, cmdline, show);
      });
  MachineRun run;
  ReadMachineRun(dir, result, &run);
  EXPECT_EQ(run.Boxes(), std::vector<std::string>{});
  for (const auto& e : run.Of("file"))
    if (e.value("result", 0) != 0 && e.value("op", "") != "delete") ADD_FAILURE() << e.dump();

  fat_test::WriteBytes(img, device->bytes());
  int status = 0;
  std::string fsck = Sh("sh -c \"fsck.fat -n " + Quote(img) + " 2>&1\"", &status);
  EXPECT_EQ(status, 0) << fsck;
  EXPECT_EQ(fsck.find("lost"), std::string::npos) << fsck;
  EXPECT_EQ(fsck.find("differ"), std::string::npos) << fsck;
  fat_test::Listing listing = fat_test::MdirListing(img);
  auto type = [&](const std::string& path) {
    return Sh("mtype -i " + Quote(img) + " " + Quote("::/" + path));
  };
  EXPECT_EQ(type("APP/A.TXT"), "a");
  EXPECT_EQ(type("APP/C.TXT"), "ccc");
  EXPECT_EQ(listing.count("APP\\B.TXT"), 0u);
  EXPECT_EQ(type("APP/DATA/BIG.BIN"), big);
  EXPECT_EQ(listing["APP\\DATA\\BIG.BIN"].size, static_cast<int64_t>(big.size()));
  EXPECT_EQ(type("APP/DATA/README.TXT").substr(0, 16), "Read me first.\r\n");
  EXPECT_EQ(type("APP/DATA/SETUP.INI"), "[setup]\r\nx=1\r\n");
  EXPECT_EQ(type("WINDOWS/APP.INI"), "[new]\r\npath=C:\\APP\r\n");
  bool group = false;
  for (const auto& [path, l] : listing)
    group = group || (path.rfind("WINDOWS\\", 0) == 0 && path.find(".GRP") != std::string::npos);
  EXPECT_TRUE(group) << Sh("mdir -/ -i " + Quote(img) + " ::");
  // No temporary file is left.
  for (const auto& [path, l] : listing) EXPECT_EQ(path.find("~"), std::string::npos) << path;
  fs::remove_all(dir);
}

}  // namespace
