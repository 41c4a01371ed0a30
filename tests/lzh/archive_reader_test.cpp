// The archive reader on archives built byte by byte in the tests and on the
// committed fixtures, through the machine's DOS services: drive C is a
// fresh host directory for every test.
#include "lzh/archive_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "lh1_encoder.h"
#include "lzh/crc16.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_faults.h"
#include "platform/runtime/runtime.h"

namespace fs = std::filesystem;

namespace {

Bytes ReadHost(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

int g_boxes = 0;
void CountBox(int16_t) { ++g_boxes; }

class ArchiveReader : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("lzh-reader-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "OUT");
    DosReset();
    RtReset();
    ArchiveReaderReset();
    ASSERT_EQ(DosMapDrive('C', root_.string()), DOS_OK);
    SetArchiveErrorHook(CountBox);
    g_boxes = 0;
  }
  void TearDown() override {
    ArchiveReaderReset();
    RtReset();
    DosReset();
    fs::remove_all(root_);
  }
  // Writes the archive as C:\A.LZH.
  void Write(const Bytes& archive, const char* name = "A.LZH") {
    std::ofstream f(root_ / name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
  }
  fs::path Out(const std::string& name) { return root_ / "OUT" / name; }
  size_t OutCount() { return static_cast<size_t>(std::distance(fs::directory_iterator(root_ / "OUT"), {})); }

  fs::path root_;
};

TEST_F(ArchiveReader, CountsMembersAndFailsOnDamagedHeaders) {
  Member a{"A.TXT", B("alpha")};
  Member b{"B.TXT", B("beta"), "-lh1-"};
  Bytes two = Archive({a, b});
  Bytes bad_sum = Archive({a, b});
  bad_sum[Header(a, 5).size() + 5 + 1] ^= 0x40;  // checksum byte of the second header
  Bytes cut_header(two.begin(), two.begin() + static_cast<long>(Header(a, 5).size() + 5 + 10));
  Bytes small_s = Archive({a});
  small_s.insert(small_s.end() - 1, {19, 0});  // S = 19: fields cannot fit
  small_s.insert(small_s.end() - 1, 20, 0);
  Bytes name_past = Archive({a, b});
  {
    // Second header: a name length running past byte S + 1 (checksum kept right).
    size_t h2 = Header(a, 5).size() + 5;
    name_past[h2 + 21] = 200;
    uint8_t sum = 0;
    for (size_t i = h2 + 2; i < h2 + 2 + name_past[h2]; ++i) sum = static_cast<uint8_t>(sum + name_past[i]);
    name_past[h2 + 1] = sum;
  }
  Bytes after_end = two;
  after_end.insert(after_end.end(), {0x55, 0x66, 0x77});  // junk after the end mark
  const struct {
    const char* what;
    Bytes archive;
    int expected;
  } cases[] = {
      {"empty file", {}, 0},
      {"end mark only", {0}, 0},
      {"two members", two, 2},
      {"no end mark", Archive({a, b}, false), 2},
      {"bytes after the end mark", after_end, 2},
      {"bad checksum after a good member", bad_sum, LZH_E_HEADER},
      {"file ends inside a header", cut_header, LZH_E_READ},
      {"header size below 20", small_s, LZH_E_BAD_FIELDS},
      {"name past the header", name_past, LZH_E_BAD_FIELDS},
  };
  for (const auto& c : cases) {
    Write(c.archive);
    EXPECT_EQ(CountArchiveMembers("C:\\A.LZH"), c.expected) << c.what;
    EXPECT_EQ(ArchiveStatus(), LZH_OK) << c.what;
  }
  EXPECT_EQ(CountArchiveMembers("C:\\MISSING.LZH"), LZH_E_OPEN);
}

bool VisitAll(void* ctx, const LzhMemberInfo& member) {
  static_cast<std::vector<uint32_t>*>(ctx)->push_back(member.offset);
  return true;
}

// Every entry point walks the member headers the same way: where a header
// is damaged, cut short or out of reach, each of them meets it with the
// same code; an end mark or the end of the file ends the walk.
TEST_F(ArchiveReader, EveryEntryPointMeetsTheSameHeaders) {
  Member a{"A.TXT", B("alpha")};
  Member b{"B.TXT", B("beta"), "-lh1-"};
  const size_t second = Header(a, 5).size() + 5;  // offset of the second header
  Bytes two = Archive({a, b});
  Bytes bad_sum = two;
  bad_sum[second + 1] ^= 0x40;
  Bytes cut_header(two.begin(), two.begin() + static_cast<long>(second + 10));
  Bytes small_s = Archive({a}, false);
  small_s.insert(small_s.end(), {19, 0});  // S = 19: its fields cannot fit
  small_s.insert(small_s.end(), 20, 0);
  Bytes cut_data(two.begin(), two.begin() + static_cast<long>(second - 2));
  Member far = a;
  far.packed = B("alpha");
  Bytes out_of_reach = Archive({far, b});
  {
    // A packed size that puts the next header past the reach of a stream offset.
    Bytes h = Header(a, 0x7FFFFFF0u);
    std::copy(h.begin(), h.end(), out_of_reach.begin());
  }
  Member nameless{"", B("x")};
  Bytes no_name_first = Archive({nameless, b});
  const uint32_t at2 = static_cast<uint32_t>(second);
  const uint32_t nameless_at2 = static_cast<uint32_t>(Header(nameless, 1).size() + 1);
  struct Case {
    const char* what;
    Bytes archive;
    int count;                      // CountArchiveMembers
    int walk;                       // WalkArchiveMembers
    std::vector<uint32_t> visited;  // the header offsets it visits
    int second;                     // ExtractMemberByNumber 2
    int third;                      // ExtractMemberByNumber 3
    int all;                        // ExtractToPath to a directory
    int find_b;                     // ExtractToPath B.TXT
    int find_missing;               // ExtractToPath C.TXT
  };
  // A damaged header makes every call fail with the same code.
  auto every_call_fails = [](const char* what, Bytes archive, int code) {
    return Case{what, std::move(archive), code, code, {0}, code, code, code, code, code};
  };
  const Case cases[] = {
      {"two members", two, 2, 2, {0, at2}, LZH_OK, LZH_NOTHING, LZH_OK, LZH_OK, LZH_NOTHING},
      {"no end mark",
       Archive({a, b}, false),
       2,
       2,
       {0, at2},
       LZH_OK,
       LZH_NOTHING,
       LZH_OK,
       LZH_OK,
       LZH_NOTHING},
      {"empty file", {}, 0, 0, {}, LZH_NOTHING, LZH_NOTHING, LZH_OK, LZH_NOTHING, LZH_NOTHING},
      every_call_fails("bad checksum in the second header", bad_sum, LZH_E_HEADER),
      every_call_fails("file ends inside the second header", cut_header, LZH_E_READ),
      every_call_fails("second header size below 20", small_s, LZH_E_BAD_FIELDS),
      // The next header would lie past the end of the file: the walk ends there.
      {"file ends inside the first member's data",
       cut_data,
       1,
       1,
       {0},
       LZH_NOTHING,
       LZH_NOTHING,
       LZH_E_READ,
       LZH_NOTHING,
       LZH_NOTHING},
      every_call_fails("next header out of reach", out_of_reach, LZH_E_READ),
      // A member without a name ends a search by name, and cannot be written.
      {"nameless first member",
       no_name_first,
       2,
       2,
       {0, nameless_at2},
       LZH_OK,
       LZH_NOTHING,
       LZH_E_BAD_NAME,
       LZH_NOTHING,
       LZH_NOTHING},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write(c.archive);
    fs::remove_all(root_ / "OUT");
    fs::create_directories(root_ / "OUT");
    std::vector<uint32_t> offsets;
    EXPECT_EQ(CountArchiveMembers("C:\\A.LZH"), c.count);
    EXPECT_EQ(WalkArchiveMembers("C:\\A.LZH", VisitAll, &offsets), c.walk);
    EXPECT_EQ(ExtractMemberByNumber("C:\\A.LZH", "C:\\OUT", 2), c.second);
    EXPECT_EQ(ExtractMemberByNumber("C:\\A.LZH", "C:\\OUT", 3), c.third);
    EXPECT_EQ(ExtractToPath("C:\\A.LZH", "C:\\OUT\\"), c.all);
    EXPECT_EQ(ExtractToPath("C:\\A.LZH", "C:\\OUT\\B.TXT"), c.find_b);
    EXPECT_EQ(ExtractToPath("C:\\A.LZH", "C:\\OUT\\C.TXT"), c.find_missing);
    EXPECT_EQ(offsets, c.visited);
    EXPECT_EQ(ArchiveStatus(), LZH_OK);
  }
  EXPECT_EQ(g_boxes, 0);
}

TEST_F(ArchiveReader, ExtractsByNumberWithAttributesDateAndTime) {
  Member a{"SUB\\ONE.TXT", Pattern(1000, 1)};
  Member b{"two.bin", Pattern(3000, 2), "-lh1-"};
  b.attr = DOS_ATTR_READONLY | DOS_ATTR_ARCHIVE;
  Write(Archive({a, b}));
  for (int n : {0, -1, 3, 99}) {
    EXPECT_EQ(ExtractMemberByNumber("C:\\A.LZH", "C:\\OUT", n), LZH_NOTHING) << n;
    EXPECT_EQ(OutCount(), 0u) << n;
  }
  EXPECT_EQ(ExtractMemberByNumber("C:\\A.LZH", "C:\\OUT", 1), LZH_OK);
  EXPECT_EQ(ReadHost(Out("ONE.TXT")), a.data);  // the directory part is dropped
  EXPECT_EQ(ExtractMemberByNumber("C:\\A.LZH", "C:\\OUT\\", 2), LZH_OK);
  EXPECT_EQ(ReadHost(Out("TWO.BIN")), b.data);
  uint8_t attr = 0;
  uint16_t date = 0, time = 0;
  ASSERT_EQ(DosGetAttributes("C:\\OUT\\TWO.BIN", &attr), DOS_OK);
  EXPECT_EQ(attr & (DOS_ATTR_READONLY | DOS_ATTR_ARCHIVE), DOS_ATTR_READONLY | DOS_ATTR_ARCHIVE);
  // A read-only file still gets its date and time.
  ASSERT_EQ(DosGetFileDateTimeByPath("C:\\OUT\\TWO.BIN", &date, &time), DOS_OK);
  EXPECT_EQ(date, b.date);
  EXPECT_EQ(time, b.time);
  // Extracting again over the read-only file cannot create it.
  EXPECT_EQ(ExtractMemberByNumber("C:\\A.LZH", "C:\\OUT", 2), LZH_E_CREATE);
  EXPECT_EQ(ExtractMemberByNumber("C:\\A.LZH", "C:\\NODIR", 1), LZH_E_CREATE);
  EXPECT_EQ(ExtractMemberByNumber("C:\\NONE.LZH", "C:\\OUT", 1), LZH_E_OPEN);
  EXPECT_EQ(g_boxes, 0);
}

TEST_F(ArchiveReader, ExtractToPathFindsMembersByName) {
  Member readme{"README.TXT", B("top readme")};
  Member sub{"SUB\\README.TXT", B("sub readme")};
  Member tail{"Z.TXT", B("zed")};
  Write(Archive({sub, readme, tail}));
  const struct {
    const char* target;
    int expected;
    const char* file;  // under OUT, when one is written
  } cases[] = {
      {"C:\\OUT\\readme.txt", LZH_OK, "README.TXT"},  // letter case does not matter
      {"C:\\OUT\\z.txt", LZH_OK, "Z.TXT"},
      {"C:\\OUT\\SUB\\README.TXT", LZH_E_CREATE, nullptr},  // finds README.TXT; OUT has no SUB
      {"C:\\OUT\\EADME.TXT", LZH_NOTHING, nullptr},         // lengths differ
      {"C:\\OUT\\MISSING.TXT", LZH_NOTHING, nullptr},
  };
  for (const auto& c : cases) {
    fs::remove_all(root_ / "OUT");
    fs::create_directories(root_ / "OUT");
    EXPECT_EQ(ExtractToPath("C:\\A.LZH", c.target), c.expected) << c.target;
    if (c.file) {
      EXPECT_EQ(OutCount(), 1u) << c.target;
      EXPECT_TRUE(fs::exists(Out(c.file))) << c.target;
    } else {
      EXPECT_EQ(OutCount(), 0u) << c.target;
    }
  }
  // The stored name SUB\README.TXT never matches README.TXT: the found
  // member is the second one.
  EXPECT_EQ(ExtractToPath("C:\\A.LZH", "C:\\OUT\\README.TXT"), LZH_OK);
  EXPECT_EQ(ReadHost(Out("README.TXT")), B("top readme"));
  // A member without a name ends the search.
  Member nameless{"", B("x")};
  Write(Archive({nameless, tail}));
  EXPECT_EQ(ExtractToPath("C:\\A.LZH", "C:\\OUT\\Z.TXT.NEW"), LZH_NOTHING);
  EXPECT_EQ(ExtractToPath("C:\\A.LZH", "C:\\OUT\\Z.TXT"), LZH_NOTHING);
}

TEST_F(ArchiveReader, ExtractToDirectoryStopsAtTheFirstFailure) {
  Member a{"A.TXT", B("first")};
  Member lh5{"B.TXT", B("second"), "-lh5-"};
  Member c{"C.TXT", B("third")};
  Write(Archive({a, lh5, c}));
  EXPECT_EQ(ExtractToPath("C:\\A.LZH", "C:\\OUT\\"), LZH_E_HEADER);
  EXPECT_EQ(ReadHost(Out("A.TXT")), B("first"));
  EXPECT_FALSE(fs::exists(Out("B.TXT")));  // nothing is left of the member that failed
  EXPECT_FALSE(fs::exists(Out("C.TXT")));
  EXPECT_EQ(OutCount(), 1u);
  // A file the failed member would have replaced stays as it was.
  { std::ofstream(Out("B.TXT"), std::ios::binary) << "the old B"; }
  EXPECT_EQ(ExtractToPath("C:\\A.LZH", "C:\\OUT\\"), LZH_E_HEADER);
  EXPECT_EQ(ReadHost(Out("B.TXT")), B("the old B"));
  EXPECT_EQ(OutCount(), 2u);
  // An archive without members extracts nothing, successfully.
  fs::remove_all(root_ / "OUT");
  fs::create_directories(root_ / "OUT");
  Write({});
  EXPECT_EQ(ExtractToPath("C:\\A.LZH", "C:\\OUT\\"), LZH_OK);
  EXPECT_EQ(OutCount(), 0u);
  // A drive-relative target: the current directory of drive C.
  Write(Archive({a, c}));
  ASSERT_EQ(DosChangeDir("C:\\OUT"), DOS_OK);
  EXPECT_EQ(ExtractToPath("C:\\A.LZH", "C:"), LZH_OK);
  EXPECT_EQ(ReadHost(Out("C.TXT")), B("third"));
}

// A read of the archive that fails where a header is due is a failure of
// the read (-8), never the archive's end: counting, extracting by number and
// by name all say so, and nothing is extracted.
TEST_F(ArchiveReader, AFailedHeaderReadIsNotTheEnd) {
  Member a{"A.TXT", B("first")};
  Member b{"B.TXT", B("second")};
  Write(Archive({a, b}));
  const struct {
    const char* name;
    std::function<int16_t()> call;
  } cases[] = {
      {"count", [] { return CountArchiveMembers("C:\\A.LZH"); }},
      {"by number", [] { return ExtractMemberByNumber("C:\\A.LZH", "C:\\OUT", 1); }},
      {"by name", [] { return ExtractToPath("C:\\A.LZH", "C:\\OUT\\B.TXT"); }},
      {"every member", [] { return ExtractToPath("C:\\A.LZH", "C:\\OUT\\"); }},
  };
  for (const auto& c : cases) {
    DosFailOperation(DosFault::kRead, 1);
    EXPECT_EQ(c.call(), LZH_E_READ) << c.name;
    EXPECT_TRUE(DosFaultTaken(DosFault::kRead)) << c.name;
    DosResetFaults();
    EXPECT_EQ(OutCount(), 0u) << c.name;
  }
}

// The extracted file's date reaches it when the handle that set it is
// closed: a close that fails there fails the member, which is not left.
TEST_F(ArchiveReader, AFailedCloseAfterTheDateFailsTheMember) {
  Write(Archive({Member{"A.TXT", B("first")}}));
  DosFailOperation(DosFault::kClose, 2);  // the first closes the member's data
  EXPECT_EQ(ExtractMemberByNumber("C:\\A.LZH", "C:\\OUT", 1), LZH_E_WRITE);
  EXPECT_TRUE(DosFaultTaken(DosFault::kClose));
  DosResetFaults();
  EXPECT_EQ(OutCount(), 0u);
}

TEST_F(ArchiveReader, DamagedDataFailsAndLeavesNoFile) {
  Member stored{"S.TXT", Pattern(1000, 3)};
  Member coded{"L.TXT", Pattern(2000, 4), "-lh1-"};
  Member bad_stored = stored;
  bad_stored.packed = stored.data;
  (*bad_stored.packed)[500] ^= 1;
  Member bad_coded = coded;
  bad_coded.packed = Packed(coded);
  (*bad_coded.packed)[100] ^= 0x10;
  Member overlong{"O.TXT", Bytes(30, 'x'), "-lh1-"};
  {
    Lh1TestEncoder enc;
    enc.Literal('x');
    enc.Match(60, 0);
    overlong.packed = enc.Finish();
  }
  Member no_crc = bad_stored;  // without a CRC the damage cannot be seen
  no_crc.with_crc = false;
  const struct {
    const char* what;
    Member member;
    bool truncate;
    int expected;
  } cases[] = {
      {"stored, CRC mismatch", bad_stored, false, LZH_E_DAMAGED},
      {"coded, CRC mismatch", bad_coded, false, LZH_E_DAMAGED},
      {"last match past the original size", overlong, false, LZH_E_DAMAGED},
      {"stored, data cut short", stored, true, LZH_E_READ},
      {"coded, data cut short", coded, true, LZH_E_READ},
      {"stored, no CRC in the header", no_crc, false, LZH_OK},
  };
  for (const auto& c : cases) {
    Bytes archive = Archive({c.member}, false);
    if (c.truncate) archive.resize(archive.size() / 2 + 20);
    Write(archive);
    EXPECT_EQ(ExtractMemberByNumber("C:\\A.LZH", "C:\\OUT", 1), c.expected) << c.what;
    EXPECT_EQ(fs::exists(Out(c.member.name)), c.expected == LZH_OK) << c.what;
  }
  EXPECT_EQ(g_boxes, 0);
}

TEST_F(ArchiveReader, HostileNamesStayInsideTheDirectory) {
  const struct {
    const char* name;
    int expected;
    const char* file;
  } cases[] = {
      {"..\\..\\EVIL.TXT", LZH_OK, "EVIL.TXT"},
      {"C:\\WIN\\X.TXT", LZH_OK, "X.TXT"},
      {"../../UP.TXT", LZH_OK, "UP.TXT"},
      {"SUB\\..", LZH_E_BAD_NAME, nullptr},
      {".", LZH_E_BAD_NAME, nullptr},
      {"SUB\\", LZH_E_BAD_NAME, nullptr},
      {"", LZH_E_BAD_NAME, nullptr},
  };
  for (const auto& c : cases) {
    Member m{c.name, B("payload")};
    Write(Archive({m}));
    EXPECT_EQ(ExtractMemberByNumber("C:\\A.LZH", "C:\\OUT", 1), c.expected) << c.name;
    if (c.file) {
      EXPECT_TRUE(fs::exists(Out(c.file))) << c.name;
    }
  }
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root_)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u + 3u);  // the archive and the three files under OUT
}

TEST_F(ArchiveReader, PathLimitAndLongHeaders) {
  // A directory that with the name just fits 79 characters, and one over.
  std::string dir = "C:\\OUT";
  std::string host = "OUT";
  while (dir.size() + 9 < 79 - 12) {
    dir += "\\DDDDDDDD";
    host += "/DDDDDDDD";
  }
  fs::create_directories(root_ / host);
  Member fits{"A.TXT", B("x")};
  Write(Archive({fits}));
  std::string at_limit = dir + "\\" + std::string(79 - dir.size() - 1 - 4, 'A') + ".TXT";
  ASSERT_EQ(at_limit.size(), 79u);
  EXPECT_EQ(ExtractToPath("C:\\A.LZH", (at_limit + "X").c_str()), LZH_E_PATH_LONG);
  Member long_name{std::string(79 - dir.size(), 'L'), B("y")};
  Write(Archive({long_name}));
  EXPECT_EQ(ExtractMemberByNumber("C:\\A.LZH", dir.c_str(), 1), LZH_E_PATH_LONG);
  // A header of S = 118 (a long stored name) reads and checks like any other.
  Member wide{std::string(90, 'D') + "\\W.TXT", B("wide")};
  Bytes archive = Archive({wide});
  ASSERT_EQ(archive[0], 20 + 96 + 2);
  Write(archive);
  EXPECT_EQ(CountArchiveMembers("C:\\A.LZH"), 1);
  EXPECT_EQ(ExtractMemberByNumber("C:\\A.LZH", "C:\\OUT", 1), LZH_OK);
  EXPECT_EQ(ReadHost(Out("W.TXT")), B("wide"));
}

TEST_F(ArchiveReader, FullDiskShowsOneBoxAndFails) {
  Member coded{"BIG.BIN", Pattern(150000, 5), "-lh1-"};
  Member stored{"BIG.TXT", Pattern(150000, 6)};
  ASSERT_EQ(DosMapDrive('D', (root_ / "OUT").string(), 100000), DOS_OK);
  Write(Archive({coded, stored}));
  EXPECT_EQ(ExtractMemberByNumber("C:\\A.LZH", "D:\\", 1), LZH_E_WRITE);
  EXPECT_EQ(g_boxes, 1);
  EXPECT_EQ(ArchiveStatus(), LZH_E_WRITE);
  EXPECT_EQ(ExtractMemberByNumber("C:\\A.LZH", "D:\\", 2), LZH_E_WRITE);
  EXPECT_EQ(g_boxes, 1);  // a stored copy shows no box
  EXPECT_EQ(OutCount(), 0u);
}

TEST_F(ArchiveReader, UnsupportedHeaderLevelIsRefused) {
  Member m{"A.TXT", B("abc")};
  m.level = 1;
  Write(Archive({m}));
  EXPECT_EQ(CountArchiveMembers("C:\\A.LZH"), 1);
  EXPECT_EQ(ExtractMemberByNumber("C:\\A.LZH", "C:\\OUT", 1), LZH_E_HEADER);
}

// The fixtures, made by an independent encoder: every member extracts, and
// matches what lhasa extracts from the same archive.
TEST_F(ArchiveReader, FixturesMatchLhasa) {
  const fs::path data = fs::path(INFSETUP_TEST_DATA) / "lzh" / "data";
  bool have_lhasa = std::system("command -v lhasa >/dev/null 2>&1") == 0;
  for (const char* name : {"sizes.lzh", "stored.lzh", "dirs.lzh"}) {
    fs::copy_file(data / name, root_ / "F.LZH", fs::copy_options::overwrite_existing);
    fs::remove_all(root_ / "OUT");
    fs::create_directories(root_ / "OUT");
    int count = CountArchiveMembers("C:\\F.LZH");
    ASSERT_GT(count, 0) << name;
    EXPECT_EQ(ExtractToPath("C:\\F.LZH", "C:\\OUT\\"), LZH_OK) << name;
    EXPECT_EQ(OutCount(), static_cast<size_t>(count)) << name;
    if (!have_lhasa) continue;
    fs::path theirs = root_ / "LHASA";
    fs::remove_all(theirs);
    fs::create_directories(theirs);
    std::string cmd =
        "cd '" + theirs.string() + "' && lhasa xfiq '" + (data / name).string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << name;
    size_t compared = 0;
    for (const auto& e : fs::directory_iterator(theirs)) {
      std::string upper = e.path().filename().string();
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(ReadHost(Out(upper)), ReadHost(e.path())) << name << " " << upper;
      ++compared;
    }
    EXPECT_EQ(compared, static_cast<size_t>(count)) << name;
  }
  if (!have_lhasa) GTEST_SKIP() << "lhasa is not installed; contents checked by CRC only";
}

}  // namespace
