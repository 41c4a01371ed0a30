// OpenFile's search and styles, the _l* functions, WinExec.
#include <chrono>
#include <thread>

#include "dos_test_util.h"
#include "platform/machine.h"

namespace {

class KernelFilesTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    std::string a = base_ + "/drive_a";
    for (const char* d : {"/CUR", "/WINDOWS/SYSTEM", "/BIN"}) std::filesystem::create_directories(root_ + d);
    std::filesystem::create_directories(a + "/DISK1");
    ASSERT_EQ(DosMapDrive('A', a), DOS_OK);
    host_a_ = a;
    MachineConfig config;
    config.windows_dir = "C:\\WINDOWS";
    config.program_dir = "A:\\DISK1";
    config.dos_path = "C:\\BIN;C:\\NOWHERE";
    KernelConfigure(config);
    ASSERT_EQ(DosChangeDir("C:\\CUR"), DOS_OK);
  }
  std::string host_a_;
};

TEST_F(KernelFilesTest, BareNamesAreSearchedInOrder) {
  struct Place {
    std::string host;
    const char* dos;
  };
  std::vector<Place> places = {{root_ + "/CUR/F.INF", "C:\\CUR\\F.INF"},
                               {root_ + "/WINDOWS/F.INF", "C:\\WINDOWS\\F.INF"},
                               {root_ + "/WINDOWS/SYSTEM/F.INF", "C:\\WINDOWS\\SYSTEM\\F.INF"},
                               {host_a_ + "/DISK1/F.INF", "A:\\DISK1\\F.INF"},
                               {root_ + "/BIN/F.INF", "C:\\BIN\\F.INF"}};
  for (const Place& p : places) Put(p.host, "x");
  // Remove from the front: each time the next place in the order is found.
  for (const Place& p : places) {
    SCOPED_TRACE(p.dos);
    OFSTRUCT of;
    HFILE h = OpenFile("f.inf", &of, OF_EXIST);
    ASSERT_NE(h, HFILE_ERROR);
    EXPECT_STREQ(of.szPathName, p.dos);
    EXPECT_EQ(of.fFixedDisk, p.dos[0] == 'A' ? 0 : 1);
    std::filesystem::remove(p.host);
  }
  OFSTRUCT of;
  EXPECT_EQ(OpenFile("F.INF", &of, OF_EXIST), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, DOS_ENOENT);
  // The host's PATH never takes part; a name with a directory is not searched.
  EXPECT_EQ(OpenFile("SH", &of, OF_EXIST), HFILE_ERROR);
  Put(root_ + "/WINDOWS/W.INI", "x");
  EXPECT_EQ(OpenFile("C:\\CUR\\W.INI", &of, OF_EXIST), HFILE_ERROR);
  EXPECT_NE(OpenFile("W.INI", &of, OF_READ), HFILE_ERROR);
}

TEST_F(KernelFilesTest, OpenFileStylesAndTheLowLevelCalls) {
  OFSTRUCT of;
  HFILE h = OpenFile("c:new.dat", &of, OF_CREATE | OF_WRITE);
  ASSERT_NE(h, HFILE_ERROR);
  EXPECT_STREQ(of.szPathName, "C:\\CUR\\NEW.DAT");
  EXPECT_EQ(_lwrite(h, "0123456789", 10), 10);
  EXPECT_EQ(_lclose(h), 0);

  h = _lopen("NEW.DAT", READ);
  ASSERT_NE(h, HFILE_ERROR);
  EXPECT_EQ(_llseek(h, 0, 2), 10);
  EXPECT_EQ(_llseek(h, 4, 0), 4);
  char buf[16] = {};
  EXPECT_EQ(_lread(h, buf, sizeof buf), 6);
  EXPECT_STREQ(buf, "456789");
  EXPECT_EQ(_lwrite(h, "x", 1), static_cast<UINT>(-1));
  EXPECT_EQ(_lclose(h), 0);
  EXPECT_EQ(_lclose(h), HFILE_ERROR);
  EXPECT_EQ(_lread(h, buf, 1), static_cast<UINT>(-1));

  h = _lcreat("C:\\CUR\\RO.DAT", DOS_ATTR_READONLY);
  ASSERT_NE(h, HFILE_ERROR);
  EXPECT_EQ(_lwrite(h, "ro", 2), 2);  // the new handle may write
  _lclose(h);
  EXPECT_EQ(_lopen("RO.DAT", WRITE), HFILE_ERROR);
  EXPECT_EQ(OpenFile("RO.DAT", &of, OF_READWRITE), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, DOS_EACCES);
  EXPECT_NE(OpenFile("RO.DAT", &of, OF_READ), HFILE_ERROR);

  EXPECT_NE(OpenFile("NEW.DAT", &of, OF_DELETE), HFILE_ERROR);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/CUR/NEW.DAT"));
  EXPECT_EQ(OpenFile("C:\\NOPE\\X.DAT", &of, OF_CREATE), HFILE_ERROR);
}

TEST_F(KernelFilesTest, WinExecResults) {
  Put(root_ + "/BIN/TOOL.EXE", "MZ");
  Put(root_ + "/WINDOWS/NOTEPAD.EXE", "MZ");
  std::string seen_args;
  RegisterBuiltinProgram("PROGMAN.EXE", [](HINSTANCE, const char*, int16_t) { return 0; });
  SetBuiltinTaskStarter([&](const BuiltinProgram&, const std::string& args, int16_t) -> UINT {
    seen_args = args;
    return 40;
  });
  struct Case {
    const char* command;
    UINT result;
  } cases[] = {
      {"TOOL", 33},
      {"tool.exe /x", 33},
      {"NOTEPAD C:\\README.TXT", 33},
      {"MISSING.EXE", 2},
      {"C:\\CUR\\TOOL.EXE", 2},
      {"progman", 40},
      {"C:\\WINDOWS\\PROGMAN.EXE a  b", 40},
      {"", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(WinExec(c.command, SW_SHOWNORMAL), c.result);
  }
  EXPECT_EQ(seen_args, "a  b");
  std::vector<nlohmann::json> execs = EventsOf("exec");
  ASSERT_EQ(execs.size(), std::size(cases));
  EXPECT_EQ(execs[3]["command"], "MISSING.EXE");
  EXPECT_EQ(execs[3]["result"], 2);
}

TEST_F(KernelFilesTest, WinExecStartsTheLauncherWithHostPathAndArguments) {
  Put(root_ + "/BIN/TOOL.EXE", "MZ-program");
  MachineConfig config;
  config.windows_dir = "C:\\WINDOWS";
  config.dos_path = "C:\\BIN";
  config.exec_launcher = "cp -p";
  KernelConfigure(config);
  std::string copy = base_ + "/copied";
  // cp -p <host path of TOOL.EXE> <the DOS argument>
  ASSERT_EQ(WinExec(("TOOL " + copy).c_str(), SW_SHOWNORMAL), 33);
  for (int i = 0; i < 500 && Get(copy) != "MZ-program"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(Get(copy), "MZ-program");
}

}  // namespace
