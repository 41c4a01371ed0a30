// Drive containment, name mapping and current directories.
#include <sys/stat.h>

#include <cstring>

#include "dos_test_util.h"

namespace {

TEST_F(DosTest, EscapesStayInsideTheDrive) {
  std::filesystem::create_directories(root_ + "/SUB/DEEP");
  ASSERT_EQ(DosChangeDir("C:\\SUB\\DEEP"), DOS_OK);
  ASSERT_EQ(DosChangeDir("C:\\"), DOS_OK);
  struct Case {
    const char* path;
    const char* full;
  } cases[] = {
      {"C:\\..\\OUTSIDE\\SECRET.TXT", "C:\\OUTSIDE\\SECRET.TXT"},
      {"..\\..\\OUTSIDE\\SECRET.TXT", "C:\\OUTSIDE\\SECRET.TXT"},
      {"C:/../../OUTSIDE/SECRET.TXT", "C:\\OUTSIDE\\SECRET.TXT"},
      {"C:\\SUB/..\\../OUTSIDE\\SECRET.TXT", "C:\\OUTSIDE\\SECRET.TXT"},
      {"C:..\\OUTSIDE\\SECRET.TXT", "C:\\OUTSIDE\\SECRET.TXT"},
      {"\\..\\..\\..\\OUTSIDE\\SECRET.TXT", "C:\\OUTSIDE\\SECRET.TXT"},
      {"C:\\SUB\\DEEP\\..\\..\\..\\..", "C:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DosFullPath(c.path).value_or("?"), c.full);
    std::optional<std::string> host = DosHostPath(c.path);
    if (host) {
      EXPECT_EQ(host->compare(0, root_.size(), root_), 0) << *host;
    }
    int h = 0;
    EXPECT_NE(DosOpen(c.path, DOS_OPEN_READ, &h), DOS_OK);
  }
  // Drive-relative from a subdirectory: C:..\x climbs from the drive's own
  // current directory, and never above its root.
  ASSERT_EQ(DosChangeDir("C:\\SUB\\DEEP"), DOS_OK);
  EXPECT_EQ(DosFullPath("C:..\\X").value_or("?"), "C:\\SUB\\X");
  EXPECT_EQ(DosFullPath("C:..\\..\\..\\X").value_or("?"), "C:\\X");
}

TEST_F(DosTest, SymlinksLeadingOutsideAreRefused) {
  ASSERT_EQ(symlink(outside_.c_str(), (root_ + "/OUT").c_str()), 0);
  ASSERT_EQ(symlink((outside_ + "/SECRET.TXT").c_str(), (root_ + "/LEAK.TXT").c_str()), 0);
  std::filesystem::create_directories(root_ + "/REAL");
  Put(root_ + "/REAL/IN.TXT", "in");
  ASSERT_EQ(symlink((root_ + "/REAL").c_str(), (root_ + "/ALIAS").c_str()), 0);

  int h = 0;
  EXPECT_EQ(DosOpen("C:\\OUT\\SECRET.TXT", DOS_OPEN_READ, &h), DOS_ENOPATH);
  EXPECT_NE(DosOpen("C:\\LEAK.TXT", DOS_OPEN_READ, &h), DOS_OK);
  EXPECT_NE(DosCreate("C:\\OUT\\NEW.TXT", 0, &h), DOS_OK);
  EXPECT_NE(DosCreate("C:\\LEAK.TXT", 0, &h), DOS_OK);
  EXPECT_NE(DosChangeDir("C:\\OUT"), DOS_OK);
  EXPECT_EQ(Get(outside_ + "/SECRET.TXT"), "secret");
  EXPECT_FALSE(std::filesystem::exists(outside_ + "/NEW.TXT"));

  // A link that stays inside the drive works like the directory itself.
  ASSERT_EQ(DosOpen("C:\\ALIAS\\IN.TXT", DOS_OPEN_READ, &h), DOS_OK);
  DosClose(h);

  std::vector<std::string> names;
  DosFindData fd;
  for (int rc = DosFindFirst("C:\\*.*", 0x16, &fd); rc == DOS_OK; rc = DosFindNext(&fd))
    names.push_back(fd.name);
  EXPECT_EQ(names, (std::vector<std::string>{"ALIAS", "REAL"}));
}

TEST_F(DosTest, HostNamesMapCaseInsensitivelyAndLongNamesAreInvisible) {
  Put(root_ + "/Readme.Txt", "r");
  Put(root_ + "/LongFileName.txt", "l");
  Put(root_ + "/a.b.c", "x");
  Put(root_ + "/name.text", "x");
  Put(root_ + "/.profile", "x");
  Put(root_ + "/with space.txt", "x");

  int h = 0;
  ASSERT_EQ(DosOpen("c:\\readme.TXT", DOS_OPEN_READ, &h), DOS_OK);
  char c = 0;
  uint32_t done = 0;
  DosRead(h, &c, 1, &done);
  EXPECT_EQ(c, 'r');
  DosClose(h);
  // The cut form of an invisible long name does not reach it.
  EXPECT_EQ(DosOpen("LONGFILE.TXT", DOS_OPEN_READ, &h), DOS_ENOENT);

  std::vector<std::string> names;
  DosFindData fd;
  for (int rc = DosFindFirst("*.*", 0x16, &fd); rc == DOS_OK; rc = DosFindNext(&fd)) names.push_back(fd.name);
  EXPECT_EQ(names, (std::vector<std::string>{"README.TXT"}));

  // New names are upper case and cut per component.
  ASSERT_EQ(DosMakeDir("c:\\newdirectory"), DOS_OK);
  ASSERT_EQ(DosPut("c:\\newdirectory\\verylongname.text", "x"), DOS_OK);
  EXPECT_TRUE(std::filesystem::exists(root_ + "/NEWDIREC/VERYLONG.TEX"));
  EXPECT_EQ(DosPut("C:\\BAD\"NAME.TXT", "x"), DOS_ENOENT);
  EXPECT_EQ(DosPut("C:\\A+B\\X.TXT", "x"), DOS_ENOPATH);
}

TEST_F(DosTest, HighBytesMapThroughCodePage437) {
  ASSERT_EQ(DosPut("C:\\CAF\x82.TXT", "x"), DOS_OK);
  EXPECT_TRUE(std::filesystem::exists(root_ + "/CAF\u00e9.TXT"));
  Put(root_ + "/\u00dcBER.TXT", "u");  // Ü is 0x9A
  Put(root_ + "/\u4e2d.TXT", "x");     // no byte in the code page: invisible
  std::vector<std::string> names;
  DosFindData fd;
  for (int rc = DosFindFirst("*.TXT", 0, &fd); rc == DOS_OK; rc = DosFindNext(&fd)) names.push_back(fd.name);
  EXPECT_EQ(names, (std::vector<std::string>{"CAF\x82.TXT",
                                             "\x9A"
                                             "BER.TXT"}));
  int h = 0;
  ASSERT_EQ(DosOpen("\x9A"
                    "BER.TXT",
                    DOS_OPEN_READ, &h),
            DOS_OK);
  DosClose(h);
}

TEST_F(DosTest, EachDriveKeepsItsCurrentDirectory) {
  std::string d = base_ + "/drive_d";
  std::filesystem::create_directories(d + "/DATA");
  ASSERT_EQ(DosMapDrive('D', d), DOS_OK);
  std::filesystem::create_directories(root_ + "/APP");
  ASSERT_EQ(DosChangeDir("C:\\APP"), DOS_OK);

  // Changing to a path with a drive selects that drive first.
  ASSERT_EQ(DosChangeDir("D:\\DATA"), DOS_OK);
  EXPECT_EQ(DosGetDrive(), 4);
  char buf[DOS_MAX_PATH];
  ASSERT_EQ(DosGetCurrentDir(3, buf, sizeof buf), DOS_OK);
  EXPECT_STREQ(buf, "\\APP");
  ASSERT_EQ(DosGetCurrentDir(0, buf, sizeof buf), DOS_OK);
  EXPECT_STREQ(buf, "\\DATA");
  EXPECT_EQ(DosFullPath("C:X.TXT").value_or("?"), "C:\\APP\\X.TXT");
  EXPECT_EQ(DosFullPath("Y.TXT").value_or("?"), "D:\\DATA\\Y.TXT");

  EXPECT_EQ(DosSetDrive(5), DOS_EINVALDRIVE);
  EXPECT_EQ(DosChangeDir("E:\\"), DOS_EINVALDRIVE);
  EXPECT_EQ(DosChangeDir("C:\\NOWHERE"), DOS_ENOPATH);
  EXPECT_EQ(DosGetDrive(), 3);  // selected before the directory was refused
  EXPECT_EQ(DosRemoveDir("C:\\APP"), DOS_ECURDIR);

  std::vector<nlohmann::json> chdirs = EventsOf("file");
  ASSERT_FALSE(chdirs.empty());
  EXPECT_EQ(chdirs[0]["op"], "chdir");
  EXPECT_EQ(chdirs[0]["path"], "C:\\APP");
  EXPECT_EQ(chdirs[0]["result"], 0);
}

}  // namespace
