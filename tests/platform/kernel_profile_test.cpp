// Profile edits: a table of files before and after one call.
#include "dos_test_util.h"
#include "platform/dos/dos_faults.h"
#include "platform/machine.h"

namespace {

class KernelProfileTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    std::filesystem::create_directories(root_ + "/WINDOWS");
    MachineConfig config;
    KernelConfigure(config);
  }
};

TEST_F(KernelProfileTest, EditsChangeOnlyTheirLines) {
  const char* kNone = nullptr;
  struct Case {
    const char* name;
    std::optional<std::string> before;  // nullopt: no file
    const char* section;
    const char* key;
    const char* value;
    std::string after;
  } cases[] = {
      {"creates the file", std::nullopt, "App", "Dir", "C:\\APP", "[App]\r\nDir=C:\\APP\r\n"},
      {"adds a key at the end of its section", "[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n", "A", "z", "3",
       "[a]\r\nx=1\r\nz=3\r\n\r\n[b]\r\ny=2\r\n"},
      {"replaces a key whatever its case", "; c\n[Win]\nLoad = old\nRun=\n", "WIN", "load", "new",
       "; c\n[Win]\nload=new\nRun=\n"},
      {"adds a section after a file without a last line end", "[a]\nx=1", "b", "k", "v",
       "[a]\nx=1\r\n\r\n[b]\r\nk=v\r\n"},
      {"removes a key", "[a]\r\nx=1\r\ny=2\r\n", "a", "X", kNone, "[a]\r\ny=2\r\n"},
      {"removes a section", "[a]\r\nx=1\r\n[b]\r\ny=2\r\n[c]\r\n", "B", kNone, kNone,
       "[a]\r\nx=1\r\n[c]\r\n"},
      {"leaves a file alone for a missing key", "[a]\r\nx=1\r\n", "a", "q", kNone, "[a]\r\nx=1\r\n"},
      {"keeps unknown bytes and comments", "junk\x01\r\n[a]\r\n;x=9\r\nx=1\r\n", "a", "x", "2",
       "junk\x01\r\n[a]\r\n;x=9\r\nx=2\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string host = root_ + "/WINDOWS/TEST.INI";
    std::filesystem::remove(host);
    if (c.before) Put(host, *c.before);
    EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.value, "test.ini"), TRUE);
    EXPECT_EQ(Get(host), c.after);
  }
  std::vector<nlohmann::json> edits = EventsOf("profile");
  ASSERT_FALSE(edits.empty());
  EXPECT_EQ(edits[0]["file"], "C:\\WINDOWS\\TEST.INI");
  EXPECT_EQ(edits[0]["key"], "Dir");
  EXPECT_TRUE(edits[0]["old"].is_null());
  EXPECT_EQ(edits[0]["new"], "C:\\APP");
  EXPECT_EQ(edits[2]["old"], "old");
}

TEST_F(KernelProfileTest, FailuresLeaveTheOldFileWhole) {
  Put(root_ + "/WINDOWS/RO.INI", "[a]\r\nx=1\r\n");
  ASSERT_EQ(DosSetAttributes("C:\\WINDOWS\\RO.INI", DOS_ATTR_READONLY), DOS_OK);
  EXPECT_EQ(WritePrivateProfileString("a", "x", "2", "RO.INI"), FALSE);
  EXPECT_EQ(Get(root_ + "/WINDOWS/RO.INI"), "[a]\r\nx=1\r\n");

  std::string d = base_ + "/drive_d";
  Put(d + "/FULL.INI", "[a]\r\nx=1\r\n");
  ASSERT_EQ(DosMapDrive('D', d, 512 * 2), DOS_OK);
  EXPECT_EQ(WritePrivateProfileString("a", "long", std::string(2000, 'v').c_str(), "D:\\FULL.INI"), FALSE);
  EXPECT_EQ(Get(d + "/FULL.INI"), "[a]\r\nx=1\r\n");
  EXPECT_EQ(WritePrivateProfileString("a", "x", "22", "D:\\FULL.INI"), TRUE);
  EXPECT_EQ(Get(d + "/FULL.INI"), "[a]\r\nx=22\r\n");
  EXPECT_EQ(WritePrivateProfileString("a", "x", "1", "Q:\\NO.INI"), FALSE);
  EXPECT_EQ(EventsOf("profile").size(), 1u);
}

// An INI file the profile service writes is a file event like any other:
// created and written when new, written when there, with the bytes of the
// whole file, and the DOS error when the write fails.
TEST_F(KernelProfileTest, WritesAreFileEventsOfTheirFile) {
  std::string d = base_ + "/drive_d";
  Put(d + "/FULL.INI", "[a]\r\nx=1\r\n");
  ASSERT_EQ(DosMapDrive('D', d, 512 * 2), DOS_OK);
  Put(root_ + "/WINDOWS/RO.INI", "[a]\r\nx=1\r\n");
  ASSERT_EQ(DosSetAttributes("C:\\WINDOWS\\RO.INI", DOS_ATTR_READONLY), DOS_OK);
  Put(root_ + "/WINDOWS/OLD.INI", "[a]\r\nx=1\r\n");
  std::string e = base_ + "/drive_e";
  Put(e + "/LOCKED.INI", "[a]\r\nx=1\r\n");
  ASSERT_EQ(DosMapDrive('E', e), DOS_OK);
  ASSERT_EQ(DosWriteProtectDrive('E'), DOS_OK);
  const struct {
    const char* name;
    const char* file;
    const char* key;
    std::string value;
    const char* events;  // op:path:bytes:result of each create or write event
  } cases[] = {
      {"a new file", "NEW.INI", "k", "v", "create:C:\\WINDOWS\\NEW.INI:-:0 write:C:\\WINDOWS\\NEW.INI:10:0"},
      {"a file that is there", "OLD.INI", "x", "2", "write:C:\\WINDOWS\\OLD.INI:10:0"},
      {"the same value again", "OLD.INI", "x", "2", ""},
      {"a read-only file", "RO.INI", "x", "2", "write:C:\\WINDOWS\\RO.INI:0:5"},
      {"a full drive", "D:\\FULL.INI", "long", std::string(2000, 'v'), "write:D:\\FULL.INI:0:39"},
      {"a write-protected drive", "E:\\LOCKED.INI", "x", "2", "write:E:\\LOCKED.INI:0:19"},
      {"a new file there", "E:\\NEW.INI", "x", "2", "create:E:\\NEW.INI:-:19"},
      {"a missing directory", "C:\\NONE\\NEW.INI", "k", "v", "create:C:\\NONE\\NEW.INI:-:3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    WritePrivateProfileString("a", c.key, c.value.c_str(), c.file);
    std::string got;
    for (const nlohmann::json& e : EventsOf("file")) {
      std::string op = e["op"];
      if (op != "create" && op != "write") continue;
      got += (got.empty() ? "" : " ") + op + ":" + e["path"].get<std::string>() + ":" +
             (e.contains("bytes") ? std::to_string(e["bytes"].get<int>()) : "-") + ":" +
             std::to_string(e["result"].get<int>());
    }
    EXPECT_EQ(got, c.events);
  }
}

// A file that is there but cannot be opened or read whole is not taken for
// an empty one: the edit fails, and the file stays as it was.
TEST_F(KernelProfileTest, AnUnreadableFileIsNotRewritten) {
  const struct {
    const char* name;
    DosFault kind;
  } cases[] = {{"open", DosFault::kOpen}, {"read", DosFault::kRead}};
  const std::string old = "[a]\r\nx=1\r\n[b]\r\ny=2\r\n";
  for (const auto& c : cases) {
    Put(root_ + "/WINDOWS/APP.INI", old);
    DosFailOperation(c.kind, 1);
    EXPECT_EQ(WritePrivateProfileString("a", "z", "3", "APP.INI"), FALSE) << c.name;
    EXPECT_TRUE(DosFaultTaken(c.kind)) << c.name;
    DosResetFaults();
    EXPECT_EQ(Get(root_ + "/WINDOWS/APP.INI"), old) << c.name;
  }
  EXPECT_EQ(WritePrivateProfileString("a", "z", "3", "APP.INI"), TRUE) << "and without the fault";
  EXPECT_EQ(Get(root_ + "/WINDOWS/APP.INI"), "[a]\r\nx=1\r\nz=3\r\n[b]\r\ny=2\r\n");
}

TEST_F(KernelProfileTest, ReadsValuesDefaultsAndKeyLists) {
  Put(root_ + "/WINDOWS/WIN.INI",
      "[Windows]\r\nLoad = a.exe  \r\nRun=\"quoted\"\r\n[Extensions]\r\ntxt=x\r\n");
  char buf[64];
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    int16_t size;
    std::string value;
    int16_t length;
  } cases[] = {
      {"windows", "LOAD", "d", 64, "a.exe", 5},     {"Windows", "Run", "", 64, "quoted", 6},
      {"Windows", "None", "dflt  ", 64, "dflt", 4}, {"Nope", "Load", nullptr, 64, "", 0},
      {"Windows", "Load", "", 3, "a.", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(GetProfileString(c.section, c.key, c.def, buf, c.size), c.length);
    EXPECT_EQ(std::string(buf), c.value);
  }
  int16_t n = GetPrivateProfileString("windows", nullptr, "", buf, sizeof buf, "WIN.INI");
  EXPECT_EQ(std::string(buf, n), std::string("Load\0Run\0", 9));
  EXPECT_EQ(buf[n], 0);
}

// What an INI write takes of a drive with a capacity counts at once: the
// next file written there finds the room gone and is cut short.
TEST_F(KernelProfileTest, AnEditTakesItsRoomOnTheDrive) {
  std::string d = base_ + "/drive_d";
  std::filesystem::create_directories(d);
  ASSERT_EQ(DosMapDrive('D', d, 1024), DOS_OK);
  DosDiskFree f;
  ASSERT_EQ(DosGetFreeSpace(4, &f), DOS_OK);
  ASSERT_EQ(WritePrivateProfileString("a", "k", std::string(600, 'v').c_str(), "D:\\APP.INI"), TRUE);
  int h = 0;
  ASSERT_EQ(DosCreate("D:\\B.BIN", DOS_ATTR_NORMAL, &h), DOS_OK);
  std::string bytes(600, 'b');
  uint32_t done = 0;
  EXPECT_EQ(DosWrite(h, bytes.data(), static_cast<uint32_t>(bytes.size()), &done), DOS_EDISKFULL);
  DosClose(h);
  EXPECT_EQ(done, 1024 - std::filesystem::file_size(d + "/APP.INI"));
}

// A link inside the drive at an INI file's name is read through, and the
// edited file takes the link's place: the file it names stays as it was.
TEST_F(KernelProfileTest, ALinkAtTheNameIsReplacedNotWrittenThrough) {
  Put(root_ + "/WINDOWS/REAL.INI", "[a]\r\nx=1\r\n");
  std::filesystem::create_symlink("REAL.INI", root_ + "/WINDOWS/APP.INI");
  EXPECT_EQ(WritePrivateProfileString("a", "x", "2", "APP.INI"), TRUE);
  EXPECT_FALSE(std::filesystem::is_symlink(root_ + "/WINDOWS/APP.INI"));
  EXPECT_EQ(Get(root_ + "/WINDOWS/APP.INI"), "[a]\r\nx=2\r\n");
  EXPECT_EQ(Get(root_ + "/WINDOWS/REAL.INI"), "[a]\r\nx=1\r\n");
}

}  // namespace
