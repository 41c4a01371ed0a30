// The journal of a run's changes: what each DOS service that changes a drive
// writes before and after its change, the old content kept for the files it
// rewrites, the reading of a journal cut short, and the paths a reader may
// act on.
#include "platform/dos/dos_journal.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include "dos_test_util.h"
#include "platform/blockdev/sector_device.h"
#include "platform/dos/dos_faults.h"
#include "platform/fat/volume.h"

namespace {

// The fixture keeps one journal open around each test, in a run directory below the base
// directory. Put writes a file that is simply there beforehand, with no record of its own, while
// the Dos calls go through the services whose changes are journaled. The tests then read the
// journal file back and compare its records, the copies kept in its saved directory and the files
// on the drive.
class DosJournalTest : public DosTest {
 protected:
  // The base class goes first because run_ is built from base_. The second argument of the open is
  // the prefix that the paths in the records are relative to, so the C drive shows up as
  // drive_c/... in them.
  void SetUp() override {
    DosTest::SetUp();
    run_ = base_ + "/run";
    std::filesystem::create_directories(run_);
    std::string error;
    ASSERT_TRUE(DosJournalOpen(run_, base_, {{"disk", "test"}}, &error)) << error;
  }
  // The journal is closed before the base class clears up. Some tests have closed it themselves by
  // then, so this may be a second close.
  void TearDown() override {
    DosJournalClose();
    DosTest::TearDown();
  }

  // Reads the file again on each call, so a test sees what is on disk at that moment, with the
  // journal still open or already closed. The records keep the order of the file, which lets
  // callers pick the first or the last one of a path.
  std::vector<nlohmann::json> Records(const std::string& type) {
    std::vector<nlohmann::json> out;
    for (const nlohmann::json& r : DosJournalRead(run_ + "/journal.jsonl").records)
      if (r.value("type", "") == type) out.push_back(r);
    return out;
  }
  // The first record of the type for the path below the prefix.
  nlohmann::json RecordOf(const std::string& type, const std::string& path) {
    // Gives a null value when nothing matches, so callers check is_null before they index it. Only
    // the first match is returned; a test that wants the final state of a path has to walk Records
    // itself. Image records carry no path and are not found here.
    for (const nlohmann::json& r : Records(type))
      if (r.value("path", "") == path) return r;
    return nullptr;
  }

  std::string run_;
};

// The expected hash in the tests: the whole content given in a single Update, against which the
// hashes in the records are compared.
std::string HashOf(const std::string& data) {
  ContentHash hash;
  hash.Update(data.data(), data.size());
  return hash.HexDigest();
}

// The digests xxh128sum prints for the same bytes.
TEST(ContentHashTest, KnownDigests) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "99aa06d3014798d86001c324468d497f"},
      {"abc", "06b05ab6733a618578af5f94892f3950"},
      {std::string(1000, 'a'), "b01da365eddaa29cb3e7af627147db7c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HashOf(c.input), c.digest) << c.input.size() << " bytes";
    // The same bytes in uneven steps.
    ContentHash hash;
    // The 1000 byte input takes 142 steps of 7 and a last one of 6. For the empty input the loop
    // makes no Update at all, and the digest must still be the one that an Update of zero bytes
    // gives.
    for (size_t at = 0; at < c.input.size(); at += 7)
      hash.Update(c.input.data() + at, std::min<size_t>(7, c.input.size() - at));
    EXPECT_EQ(hash.HexDigest(), c.digest) << c.input.size() << " bytes in steps";
  }
}

// A path is judged by its components: an absolute path, a component of "..", "." or nothing, a
// trailing slash and control characters are refused. The journal's own directory is refused only
// at the top, so drive_c/APP/.infsetup passes while .infsetup does not. The empty path is
// accepted.
TEST(DosJournalPathTest, OnlyPathsBelowTheRootAreActedOn) {
  struct Case {
    std::string path;
    bool safe;
  } cases[] = {
      {"", true},
      {"drive_c/WINDOWS/WIN.INI", true},
      {"drive_c/APP/.infsetup", true},
      {"/etc/passwd", false},
      {"../outside/SECRET.TXT", false},
      {"drive_c/../../outside", false},
      {"drive_c//WIN.INI", false},
      {"drive_c/./WIN.INI", false},
      {"drive_c/", false},
      {".infsetup/runs/0001/journal.jsonl", false},
      {".infsetup", false},
      {std::string("drive_c/A\x1b[2J"), false},
      {std::string("drive_c/A\nB"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(DosJournalPathSafe(c.path), c.safe) << c.path;
  // A saved name has to be exactly "saved/" and then one or more digits: "saved/12" passes,
  // "saved/" has no digit and "saved/1a" has a letter among them.
  struct Saved {
    std::string name;
    bool safe;
  } saved[] = {{"saved/12", true},    {"saved/", false},     {"saved/1a", false},
               {"saved/../x", false}, {"../saved/1", false}, {"/saved/1", false}};
  for (const Saved& s : saved) EXPECT_EQ(DosJournalSavedNameSafe(s.name), s.safe) << s.name;
}

// A record counts only once its newline is there, so {"seq":2} without one is dropped although it
// parses. An unreadable last line counts as cut even when it ends in a newline, since nothing
// follows it. An unreadable line with more after it is damage: reading stops there, and the good
// line behind it is not returned.
TEST(DosJournalReadTest, ALineCutShortIsLeftOutAndADamagedOneStopsTheReading) {
  struct Case {
    const char* name;
    std::string text;
    size_t records;
    bool cut;
    // Counted from 1, with 0 for no damage. In "damaged in the middle" the bad line is the second,
    // so the result is 2 and only the first record is kept.
    int damaged_line;
  } cases[] = {
      {"whole", "{\"seq\":1}\n{\"seq\":2}\n", 2, false, 0},
      {"last line cut", "{\"seq\":1}\n{\"seq\":2}\n{\"se", 2, true, 0},
      {"last line cut after its brace", "{\"seq\":1}\n{\"seq\":2}", 1, true, 0},
      {"garbage last line", "{\"seq\":1}\n{\"se\n", 1, true, 0},
      {"damaged in the middle", "{\"seq\":1}\nnot json\n{\"seq\":3}\n", 1, false, 2},
      {"not an object", "[1,2]\n{\"seq\":2}\n", 0, false, 1},
      {"empty", "", 0, false, 0},
  };
  char tmpl[] = "/tmp/journalread.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string path = std::string(tmpl) + "/journal.jsonl";
  for (const Case& c : cases) {
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before it is read. Truncating drops what the previous case wrote.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    JournalRead read = DosJournalRead(path);
    EXPECT_EQ(read.records.size(), c.records) << c.name;
    EXPECT_EQ(read.cut, c.cut) << c.name;
    EXPECT_EQ(read.damaged_line, c.damaged_line) << c.name;
  }
  // A journal that does not exist is told apart from an empty one, which reads as no records with
  // neither a cut nor a damaged line.
  EXPECT_TRUE(DosJournalRead(std::string(tmpl) + "/none").missing);
  std::filesystem::remove_all(tmpl);
}

// One change of each kind is made, then each path is checked at both ends: its first record before
// tells what the run found, its last record after tells what the run left.
TEST_F(DosJournalTest, EachChangeIsJournaledWithWhatWasThereBefore) {
  Put(root_ + "/APP/OLD.DAT", "old content");
  Put(root_ + "/APP/GONE.DAT", "to be deleted");
  Put(root_ + "/APP/KEEP.DAT", "only its attributes change");
  ASSERT_EQ(DosMakeDir("C:\\NEW"), DOS_OK);
  ASSERT_EQ(DosPut("C:\\NEW\\MADE.TXT", "made by the run"), DOS_OK);
  ASSERT_EQ(DosPut("C:\\APP\\OLD.DAT", "new content"), DOS_OK);
  ASSERT_EQ(DosDeleteFile("C:\\APP\\GONE.DAT"), DOS_OK);
  ASSERT_EQ(DosSetAttributes("C:\\APP\\KEEP.DAT", DOS_ATTR_READONLY), DOS_OK);
  // A file the run made and then rewrote has no old content to keep.
  ASSERT_EQ(DosPut("C:\\NEW\\MADE.TXT", "made twice"), DOS_OK);

  // The table expects old content only where the run takes bytes away. KEEP.DAT existed but has
  // none, because its content stays in place when just the attributes change.
  struct Case {
    std::string path;
    std::string before;       // state before
    std::string old_content;  // kept content, "" for none
    std::string after;        // last state after
    std::string after_content;
  } cases[] = {
      {"drive_c/NEW", "absent", "", "dir", ""},
      {"drive_c/NEW/MADE.TXT", "absent", "", "file", "made twice"},
      {"drive_c/APP/OLD.DAT", "file", "old content", "file", "new content"},
      {"drive_c/APP/GONE.DAT", "file", "to be deleted", "absent", ""},
      {"drive_c/APP/KEEP.DAT", "file", "", "file", "only its attributes change"},
  };
  for (const Case& c : cases) {
    nlohmann::json before = RecordOf("before", c.path);
    ASSERT_FALSE(before.is_null()) << c.path;
    EXPECT_EQ(before["state"], c.before) << c.path;
    EXPECT_EQ(before["drive"], "C") << c.path;
    EXPECT_FALSE(before.contains("root")) << c.path;
    if (c.old_content.empty()) {
      // Looks at all the before records of the path, not just the first: MADE.TXT is written
      // twice, and the second write must not keep a copy of the run's own earlier bytes either.
      for (const nlohmann::json& r : Records("before"))
        if (r["path"] == c.path) {
          EXPECT_FALSE(r.contains("saved")) << c.path;
        }
    } else {
      ASSERT_TRUE(before.contains("saved")) << c.path;
      // The saved field is a name relative to the run directory, such as saved/ and a number.
      EXPECT_EQ(Get(run_ + "/" + before["saved"].get<std::string>()), c.old_content) << c.path;
      EXPECT_EQ(before["hash"], HashOf(c.old_content)) << c.path;
    }
    nlohmann::json after;
    // There is no early exit, so the last record wins. MADE.TXT ends with the hash of "made
    // twice", not of its first content.
    for (const nlohmann::json& r : Records("after"))
      if (r["path"] == c.path) after = r;
    ASSERT_FALSE(after.is_null()) << c.path;
    EXPECT_EQ(after["state"], c.after) << c.path;
    if (c.after == "file") {
      EXPECT_EQ(after["hash"], HashOf(c.after_content)) << c.path;
    }
  }
  // The attribute-only change kept the file's mode and date as they were.
  nlohmann::json keep = RecordOf("before", "drive_c/APP/KEEP.DAT");
  EXPECT_EQ(keep["hash"], HashOf("only its attributes change"));
  // 0200 is the owner's write bit. It must be set in the record, which shows that the mode was
  // taken before the read-only attribute was applied.
  EXPECT_NE(keep["mode"].get<unsigned>() & 0200, 0u);
  // The directory that held each entry comes first, with its date.
  nlohmann::json app = RecordOf("before", "drive_c/APP");
  // The parent flag marks a directory recorded for the sake of an entry in it. Its seq must be
  // lower than that of OLD.DAT, so that its date is noted before a change in it can move that
  // date.
  ASSERT_FALSE(app.is_null());
  EXPECT_TRUE(app.value("parent", false));
  EXPECT_LT(app["seq"].get<int>(), RecordOf("before", "drive_c/APP/OLD.DAT")["seq"].get<int>());
  struct stat st {};
  ASSERT_EQ(stat((root_ + "/NEW").c_str(), &st), 0);
  // One for each path in the table. The second write of MADE.TXT does not count again, and neither
  // does APP, which is recorded only as a parent.
  EXPECT_EQ(DosJournalChanges(), 5);
}

// A drive backed by a volume has no host paths, so its records are of the types image_before and
// image_after and name the file by its DOS path. The rules for what is kept are those of the host
// drives.
TEST_F(DosJournalTest, AnImageDriveIsJournaledByDosPathWithItsOldContent) {
  std::string img = base_ + "/e.img";
  // Needs mkfs.fat on the machine. The size is in blocks of 1024 bytes, so 1440 makes an image as
  // large as a 1.44 MB floppy. The bytes are then copied to memory, and the volume works on that
  // copy.
  ASSERT_EQ(std::system(("mkfs.fat -C -F 12 " + img + " 1440 >/dev/null").c_str()), 0);
  std::string bytes = Get(img);
  std::string error;
  auto volume = dos::OpenFatVolume(
      std::make_shared<dos::MemorySectorDevice>(std::vector<uint8_t>(bytes.begin(), bytes.end())), true,
      &error);
  ASSERT_TRUE(volume) << error;
  ASSERT_EQ(DosMapDriveBackend('E', volume), DOS_OK);
  // The volume's starting files are made before the run's journal.
  DosJournalClose();
  ASSERT_EQ(DosMakeDir("E:\\APP"), DOS_OK);
  for (const char* name : {"E:\\APP\\OLD.DAT", "E:\\APP\\GONE.DAT", "E:\\APP\\KEEP.DAT", "E:\\APP\\MOVE.DAT",
                           "E:\\APP\\DATED.DAT"})
    ASSERT_EQ(DosPut(name, std::string("was ") + name), DOS_OK);
  // The fixture's first journal is thrown away with its directory, so the one opened here holds
  // the changes below and nothing from before them.
  std::filesystem::remove_all(run_);
  std::filesystem::create_directories(run_);
  ASSERT_TRUE(DosJournalOpen(run_, base_, {{"disk", "test"}}, &error)) << error;

  ASSERT_EQ(DosMakeDir("E:\\NEW"), DOS_OK);
  ASSERT_EQ(DosPut("E:\\NEW\\MADE.TXT", "made by the run"), DOS_OK);
  int h = -1;
  // Only 3 bytes at the start are overwritten and the file is not truncated, yet the table expects
  // the copy to hold all 18 bytes of the old content.
  ASSERT_EQ(DosOpen("E:\\APP\\OLD.DAT", DOS_OPEN_READWRITE, &h), DOS_OK);
  uint32_t done = 0;
  ASSERT_EQ(DosWrite(h, "new", 3, &done), DOS_OK);
  ASSERT_EQ(DosClose(h), DOS_OK);
  ASSERT_EQ(DosDeleteFile("E:\\APP\\GONE.DAT"), DOS_OK);
  ASSERT_EQ(DosSetAttributes("E:\\APP\\KEEP.DAT", DOS_ATTR_READONLY), DOS_OK);
  // A rename is expected as two changes: the old name goes from file to absent with its content
  // kept, and the new name goes from absent to file.
  ASSERT_EQ(DosRename("E:\\APP\\MOVE.DAT", "E:\\APP\\MOVED.DAT"), DOS_OK);
  // A date set through a handle opened only to read it.
  ASSERT_EQ(DosOpen("E:\\APP\\DATED.DAT", DOS_OPEN_READ, &h), DOS_OK);
  // Setting a date is a change even though the handle was opened for reading, so records are
  // expected. The content stays, hence no copy in the table.
  ASSERT_EQ(DosSetFileDateTime(h, 0x1A2B, 0x3C4D), DOS_OK);
  ASSERT_EQ(DosClose(h), DOS_OK);

  struct Case {
    std::string dos;
    std::string before;       // state before
    std::string old_content;  // kept content, "" for none
    std::string after;        // last state after
  } cases[] = {
      {"E:\\NEW", "absent", "", "dir"},
      {"E:\\NEW\\MADE.TXT", "absent", "", "file"},
      {"E:\\APP\\OLD.DAT", "file", "was E:\\APP\\OLD.DAT", "file"},
      {"E:\\APP\\GONE.DAT", "file", "was E:\\APP\\GONE.DAT", "absent"},
      {"E:\\APP\\KEEP.DAT", "file", "", "file"},
      {"E:\\APP\\MOVE.DAT", "file", "was E:\\APP\\MOVE.DAT", "absent"},
      {"E:\\APP\\MOVED.DAT", "absent", "", "file"},
      {"E:\\APP\\DATED.DAT", "file", "", "file"},
  };
  for (const Case& c : cases) {
    // The first record before and the last one after are taken, because a path may have several of
    // each: MADE.TXT, for one, is created and then written.
    nlohmann::json before, after;
    for (const nlohmann::json& r : Records("image_before"))
      if (r["dos"] == c.dos && before.is_null()) before = r;
    for (const nlohmann::json& r : Records("image_after"))
      if (r["dos"] == c.dos) after = r;
    ASSERT_FALSE(before.is_null()) << c.dos;
    EXPECT_EQ(before["state"], c.before) << c.dos;
    EXPECT_EQ(before["drive"], "E") << c.dos;
    // Image records have no path field at all, which is why this test matches on dos and does not
    // use RecordOf.
    EXPECT_FALSE(before.contains("path")) << c.dos;
    if (c.old_content.empty()) {
      EXPECT_FALSE(before.contains("saved")) << c.dos;
    } else {
      ASSERT_TRUE(before.contains("saved")) << c.dos;
      EXPECT_EQ(Get(run_ + "/" + before["saved"].get<std::string>()), c.old_content) << c.dos;
      EXPECT_EQ(before["hash"], HashOf(c.old_content)) << c.dos;
    }
    ASSERT_FALSE(after.is_null()) << c.dos;
    EXPECT_EQ(after["state"], c.after) << c.dos;
  }
  // The attribute-only change: the old attributes and the content's hash.
  for (const nlohmann::json& r : Records("image_before"))
    if (r["dos"] == "E:\\APP\\KEEP.DAT") {
      // The attributes in the record are the old ones, so the read-only bit that the run sets must
      // still be clear.
      EXPECT_EQ(r["attrib"].get<int>() & DOS_ATTR_READONLY, 0);
      EXPECT_EQ(r["hash"], HashOf("was E:\\APP\\KEEP.DAT"));
    }
}

// The new content goes to a temporary file, which then takes the target's place. The journal must
// show the target's old bytes as kept, and the temporary name as absent both before and after the
// run.
TEST_F(DosJournalTest, AReplacementIsJournaledAsTheFileItReplaces) {
  Put(root_ + "/APP/OLD.DAT", "old");
  char temp[DOS_MAX_PATH];
  int h = 0;
  ASSERT_EQ(DosCreateReplacement("C:\\APP\\OLD.DAT", 0, temp, sizeof temp, &h), DOS_OK);
  uint32_t done = 0;
  ASSERT_EQ(DosWrite(h, "brand new", 9, &done), DOS_OK);
  ASSERT_EQ(DosClose(h), DOS_OK);
  ASSERT_EQ(DosReplaceFile(temp, "C:\\APP\\OLD.DAT"), DOS_OK);
  nlohmann::json before = RecordOf("before", "drive_c/APP/OLD.DAT");
  ASSERT_FALSE(before.is_null());
  EXPECT_EQ(Get(run_ + "/" + before["saved"].get<std::string>()), "old");
  // The service returns a full DOS path. Its last component is put behind drive_c/APP/, because
  // the temporary file is made in the target's directory.
  std::string temp_path = "drive_c/APP/" + std::string(std::strrchr(temp, '\\') + 1);
  nlohmann::json temp_before = RecordOf("before", temp_path);
  ASSERT_FALSE(temp_before.is_null());
  EXPECT_EQ(temp_before["state"], "absent");
  nlohmann::json last_temp;
  for (const nlohmann::json& r : Records("after"))
    if (r["path"] == temp_path) last_temp = r;
  EXPECT_EQ(last_temp["state"], "absent");
  // The temporary file came and went: the run changed one file.
  EXPECT_EQ(DosJournalChanges(), 2);
}

// A temporary file without a name is journaled as the change of its
// target: for a new file, its state before and after (with the hash of the
// bytes written, not read back), nothing of the temporary file; over a
// file, as a temporary file with a name. A second change of a file the
// run changed already is announced by a record of its own before it is
// made.
TEST_F(DosJournalTest, AFileWithoutANameIsJournaledAsItsTarget) {
  Put(root_ + "/APP/OLD.DAT", "old");
  struct Case {
    const char* target;
    std::vector<std::string> records;  // type and path of the records the replacement adds
  };
  // The order matters. NEW.DAT is missing in the first case and exists in the third because the
  // first made it, so the same target goes from two records to the four of a replaced file.
  const Case cases[] = {
      {"C:\\APP\\NEW.DAT", {"before NEW.DAT", "after NEW.DAT"}},
      {"C:\\APP\\OLD.DAT", {"before ~", "before OLD.DAT", "after ~", "after OLD.DAT"}},
      {"C:\\APP\\NEW.DAT", {"before ~", "before NEW.DAT", "after ~", "after NEW.DAT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    int reads = DosJournalReadBacks();
    // The records from this index on are the ones this case adds. The number also goes into the
    // data, so that the two rounds of NEW.DAT write different bytes and cannot pass on each
    // other's hash.
    size_t known = DosJournalRead(run_ + "/journal.jsonl").records.size();
    std::string data = std::string("bytes for ") + c.target + std::to_string(known);
    char temp[DOS_MAX_PATH];
    int h = 0;
    ASSERT_EQ(DosCreateUnnamedReplacement(c.target, 0, temp, sizeof temp, &h), DOS_OK);
    uint32_t done = 0;
    ASSERT_EQ(DosWrite(h, data.data(), static_cast<uint32_t>(data.size()), &done), DOS_OK);
    ASSERT_EQ(DosClose(h), DOS_OK);
    ASSERT_EQ(DosReplaceFile(temp, c.target), DOS_OK);
    std::vector<nlohmann::json> all = DosJournalRead(run_ + "/journal.jsonl").records;
    std::vector<std::string> added;
    for (size_t i = known; i < all.size(); ++i) {
      if (all[i].value("parent", false)) continue;
      std::string leaf = all[i]["path"].get<std::string>().substr(std::strlen("drive_c/APP/"));
      // The rest of a temporary name is not known in advance, so each name that starts with a
      // tilde is folded to "~" before the comparison.
      added.push_back(all[i]["type"].get<std::string>() + " " + (leaf[0] == '~' ? "~" : leaf));
    }
    EXPECT_EQ(added, c.records);
    // The last record of each case is the one after the target's change. Its hash must be that of
    // the bytes written, while the unchanged count below shows that it was not got by reading the
    // file.
    EXPECT_EQ(all.back()["hash"], HashOf(data));
    EXPECT_EQ(DosJournalReadBacks(), reads);
  }
  // The first change of OLD.DAT kept its old bytes; the second of NEW.DAT
  // only marks its start.
  nlohmann::json old_before = RecordOf("before", "drive_c/APP/OLD.DAT");
  EXPECT_EQ(Get(run_ + "/" + old_before["saved"].get<std::string>()), "old");
  std::vector<nlohmann::json> new_befores;
  for (const nlohmann::json& r : Records("before"))
    if (r["path"] == "drive_c/APP/NEW.DAT") new_befores.push_back(r);
  // The second record before carries only the again mark. The state that an undo needs is in the
  // first, where NEW.DAT was absent.
  ASSERT_EQ(new_befores.size(), 2u);
  EXPECT_EQ(new_befores[0]["state"], "absent");
  EXPECT_EQ(new_befores[1]["again"], true);
  EXPECT_FALSE(new_befores[1].contains("state"));
  // NEW.DAT, OLD.DAT and the two temporary files that took a name.
  EXPECT_EQ(DosJournalChanges(), 4);
}

// A file written from its start through one handle is hashed as it is
// written: its record after needs no read of it. Any other write makes the
// handle's hash go, and the file is read back; either way the record's hash
// is the one of the bytes the file holds.
TEST_F(DosJournalTest, AFileWrittenInOrderIsHashedWithoutReadingItBack) {
  // Bytes past a copy's direct transfer, so that both the gathered and the
  // direct writes are hashed.
  std::string big(150 * 1024, '\0');
  // With i * 7 alone the bytes would repeat every 256. The slowly growing i / 251 breaks that
  // period, so a block that is skipped, doubled or moved changes the hash.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  auto write = [](int h, const std::string& data) {
    uint32_t done = 0;
    return DosWrite(h, data.data(), static_cast<uint32_t>(data.size()), &done);
  };
  // Origin 0 counts from the start of the file, so the positions in the cases below are absolute.
  auto seek = [](int h, int32_t to) {
    uint32_t pos = 0;
    return DosSeek(h, to, 0, &pos);
  };
  struct Case {
    const char* name;
    std::function<void(const char* path)> run;
    // Compared with the counter of read-backs: false means that it must not move at all during the
    // case, true that it must grow by at least one.
    bool read_back;  // the hash went and the file was read to hash it
  } cases[] = {
      {"a copy in transfers of several sizes",
       [&](const char* path) {
         int h = 0;
         ASSERT_EQ(DosCreate(path, DOS_ATTR_NORMAL, &h), DOS_OK);
         // The 153600 bytes go out as 100, 65536 and 87964, so a small write comes before the
         // large ones and they start at an odd offset.
         ASSERT_EQ(write(h, big.substr(0, 100)), DOS_OK);
         ASSERT_EQ(write(h, big.substr(100, 64 * 1024)), DOS_OK);
         ASSERT_EQ(write(h, big.substr(100 + 64 * 1024)), DOS_OK);
         ASSERT_EQ(DosSetFileDateTime(h, 0x2021, 0x6000), DOS_OK);
         ASSERT_EQ(DosClose(h), DOS_OK);
       },
       false},
      {"a file rewritten from its start",
       [&](const char* path) {
         // The second DosPut starts the file again from nothing, so its hash covers just "new".
         // The longer old content must leave no trace in it.
         ASSERT_EQ(DosPut(path, "an older and longer content"), DOS_OK);
         ASSERT_EQ(DosPut(path, "new"), DOS_OK);
       },
       false},
      {"a write that goes back over the middle",
       [&](const char* path) {
         int h = 0;
         ASSERT_EQ(DosCreate(path, DOS_ATTR_NORMAL, &h), DOS_OK);
         ASSERT_EQ(write(h, "abcdefgh"), DOS_OK);
         // The file ends as "abcXYfgh", while a hash taken in the order of writing would cover
         // "abcdefghXY".
         ASSERT_EQ(seek(h, 3), DOS_OK);
         ASSERT_EQ(write(h, "XY"), DOS_OK);
         ASSERT_EQ(DosClose(h), DOS_OK);
       },
       true},
      {"a write past the end",
       [&](const char* path) {
         int h = 0;
         ASSERT_EQ(DosCreate(path, DOS_ATTR_NORMAL, &h), DOS_OK);
         ASSERT_EQ(write(h, "abc"), DOS_OK);
         // Three bytes are written, then ten more from position 10. The file is 20 bytes long with
         // a gap of 7, and a hash of the 13 written bytes would miss that gap.
         ASSERT_EQ(seek(h, 10), DOS_OK);
         ASSERT_EQ(write(h, "gap before"), DOS_OK);
         ASSERT_EQ(DosClose(h), DOS_OK);
       },
       true},
      {"writes back over the start and past the end, to the length written",
       [&](const char* path) {
         int h = 0;
         ASSERT_EQ(DosCreate(path, DOS_ATTR_NORMAL, &h), DOS_OK);
         ASSERT_EQ(write(h, "abcd"), DOS_OK);
         // The writes add up to 4 + 2 + 2 = 8 bytes, and the last one ends at position 8, so the
         // file is also 8 bytes long. Comparing the count of bytes with the length would not
         // notice that the hash is wrong; only the positions give it away.
         ASSERT_EQ(seek(h, 0), DOS_OK);
         ASSERT_EQ(write(h, "XY"), DOS_OK);
         ASSERT_EQ(seek(h, 6), DOS_OK);
         ASSERT_EQ(write(h, "ef"), DOS_OK);
         ASSERT_EQ(DosClose(h), DOS_OK);
       },
       true},
      {"a truncation",
       [&](const char* path) {
         int h = 0;
         ASSERT_EQ(DosCreate(path, DOS_ATTR_NORMAL, &h), DOS_OK);
         ASSERT_EQ(write(h, big.substr(0, 70 * 1024)), DOS_OK);
         ASSERT_EQ(seek(h, 5), DOS_OK);
         // In DOS a write of no bytes cuts the file at the current position, here 5. With "tail"
         // behind it the file is 9 bytes long, and most of what was hashed is no longer in it.
         ASSERT_EQ(write(h, ""), DOS_OK);
         ASSERT_EQ(write(h, "tail"), DOS_OK);
         ASSERT_EQ(DosClose(h), DOS_OK);
       },
       true},
      {"a write of no bytes at the end",
       [&](const char* path) {
         int h = 0;
         ASSERT_EQ(DosCreate(path, DOS_ATTR_NORMAL, &h), DOS_OK);
         ASSERT_EQ(write(h, "abc"), DOS_OK);
         // The position is already the end of the file, so the cut removes nothing. The hash stays
         // valid and goes on with "def".
         ASSERT_EQ(write(h, ""), DOS_OK);
         ASSERT_EQ(write(h, "def"), DOS_OK);
         ASSERT_EQ(DosClose(h), DOS_OK);
       },
       false},
      {"two handles of the file",
       [&](const char* path) {
         int a = 0, b = 0;
         ASSERT_EQ(DosCreate(path, DOS_ATTR_NORMAL, &a), DOS_OK);
         ASSERT_EQ(write(a, "first handle "), DOS_OK);
         ASSERT_EQ(DosOpen(path, DOS_OPEN_READWRITE, &b), DOS_OK);
         // The second handle starts at position 0, so its 6 bytes replace "first " and the file
         // ends as "SECONDhandle goes on". Neither handle has seen all of these bytes in order.
         ASSERT_EQ(write(b, "SECOND"), DOS_OK);
         ASSERT_EQ(DosClose(b), DOS_OK);
         ASSERT_EQ(write(a, "goes on"), DOS_OK);
         ASSERT_EQ(DosClose(a), DOS_OK);
       },
       true},
      {"a write after another handle's record",
       [&](const char* path) {
         int a = 0, b = 0;
         ASSERT_EQ(DosCreate(path, DOS_ATTR_NORMAL, &a), DOS_OK);
         ASSERT_EQ(write(a, "abcdef"), DOS_OK);
         ASSERT_EQ(DosOpen(path, DOS_OPEN_READWRITE, &b), DOS_OK);
         ASSERT_EQ(write(b, "X"), DOS_OK);
         ASSERT_EQ(DosClose(b), DOS_OK);
         // Closing b leaves a record of "Xbcdef". The write through a then makes it "Ybcdef", so
         // the last record must come from this later change and not repeat the earlier hash.
         ASSERT_EQ(seek(a, 0), DOS_OK);
         ASSERT_EQ(write(a, "Y"), DOS_OK);
         ASSERT_EQ(DosClose(a), DOS_OK);
       },
       true},
      {"the file truncated by its path while open",
       [&](const char* path) {
         int a = 0, b = 0;
         ASSERT_EQ(DosCreate(path, DOS_ATTR_NORMAL, &a), DOS_OK);
         ASSERT_EQ(write(a, big.substr(0, 40 * 1024)), DOS_OK);
         // Creating the file again by its path empties it while a still stands at 40960. The next
         // write of a lands there, behind a gap that its own hash knows nothing of.
         ASSERT_EQ(DosCreate(path, DOS_ATTR_NORMAL, &b), DOS_OK);
         ASSERT_EQ(DosClose(b), DOS_OK);
         ASSERT_EQ(write(a, "after the gap"), DOS_OK);
         ASSERT_EQ(DosClose(a), DOS_OK);
       },
       true},
      {"a short write on a full disk",
       [&](const char* path) {
         int h = 0;
         ASSERT_EQ(DosCreate(path, DOS_ATTR_NORMAL, &h), DOS_OK);
         ASSERT_EQ(write(h, "whole "), DOS_OK);
         // Arms the fault for the very next write, which ends with a full disk. How much of the
         // 1000 bytes arrived is left open: the test hashes whatever the file holds. The reset has
         // to come before "more", which must succeed.
         DosFailOperation(DosFault::kWrite, 1);
         ASSERT_EQ(write(h, big.substr(0, 1000)), DOS_EDISKFULL);
         DosResetFaults();
         ASSERT_EQ(write(h, "more"), DOS_OK);
         ASSERT_EQ(DosClose(h), DOS_OK);
       },
       true},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets a file of its own, so the last record after that path belongs to this case
    // alone.
    std::string name = "F" + std::to_string(++n) + ".DAT";
    std::string dos = "C:\\" + name;
    int reads = DosJournalReadBacks();
    c.run(dos.c_str());
    nlohmann::json after;
    for (const nlohmann::json& r : Records("after"))
      if (r["path"] == "drive_c/" + name) after = r;
    ASSERT_FALSE(after.is_null()) << c.name;
    // The content is read from the host file and not worked out from the writes, so size and hash
    // are held against what is really there.
    std::string content = Get(root_ + "/" + name);
    EXPECT_EQ(after["state"], "file") << c.name;
    EXPECT_EQ(after["size"], content.size()) << c.name;
    EXPECT_EQ(after["hash"], HashOf(content)) << c.name;
    EXPECT_EQ(DosJournalReadBacks() > reads, c.read_back) << c.name;
  }
}

// A copy as the installer makes it: a replacement written beside the file,
// dated, and put in its place. Neither the temporary file's record nor the
// file's is made by reading it back.
TEST_F(DosJournalTest, AReplacementWrittenInOrderIsNotReadBack) {
  Put(root_ + "/APP/OLD.DAT", "old");
  std::string data(90 * 1024, 'r');
  // The two targets cover a replacement over an existing file and one for a name not yet in use.
  for (const char* target : {"C:\\APP\\OLD.DAT", "C:\\APP\\NEW.DAT"}) {
    int reads = DosJournalReadBacks();
    char temp[DOS_MAX_PATH];
    int h = 0;
    ASSERT_EQ(DosCreateReplacement(target, 0, temp, sizeof temp, &h), DOS_OK);
    uint32_t done = 0;
    ASSERT_EQ(DosWrite(h, data.data(), 60 * 1024, &done), DOS_OK);
    ASSERT_EQ(DosWrite(h, data.data() + 60 * 1024, 30 * 1024, &done), DOS_OK);
    ASSERT_EQ(DosSetFileDateTime(h, 0x2021, 0x6000), DOS_OK);
    ASSERT_EQ(DosClose(h), DOS_OK);
    ASSERT_EQ(DosReplaceFile(temp, target), DOS_OK);
    std::string path = std::string("drive_c/APP/") + (std::strrchr(target, '\\') + 1);
    std::string temp_path = "drive_c/APP/" + std::string(std::strrchr(temp, '\\') + 1);
    nlohmann::json after, temp_after;
    for (const nlohmann::json& r : Records("after")) {
      if (r["path"] == path) after = r;
      // The temporary name also gets a later record as absent, once the file has moved. Only the
      // one with state file carries the hash and date to compare.
      if (r["path"] == temp_path && r["state"] == "file") temp_after = r;
    }
    ASSERT_FALSE(after.is_null()) << target;
    EXPECT_EQ(after["hash"], HashOf(data)) << target;
    ASSERT_FALSE(temp_after.is_null()) << target;
    EXPECT_EQ(temp_after["hash"], HashOf(data)) << target;
    // The date is set on the temporary file before it is moved, and it must arrive at the target
    // unchanged.
    EXPECT_EQ(temp_after["mtime_ns"], after["mtime_ns"]) << target;
    EXPECT_EQ(DosJournalReadBacks(), reads) << target;
  }
}

// A run killed right after its N-th record of a change finds that record
// written, whole, and none after it, at every record of a copy (records
// that a service writes together included).
TEST_F(DosJournalTest, AKillAfterARecordLeavesItWrittenAndNoneAfter) {
  Put(root_ + "/APP/OLD.DAT", "old");
  // The fixture's journal is closed before the fork, so that the child opens the only one and the
  // parent holds none while the child changes the drive.
  DosJournalClose();
  bool finished = false;
  // Each round kills the child one record later than the round before. Once n is larger than the
  // number of records the child runs to its end, and that stops the loop; 40 is only a bound, and
  // the check after the loop fails if it is reached.
  for (int n = 1; n < 40 && !finished; ++n) {
    std::string dir = base_ + "/kill" + std::to_string(n);
    std::filesystem::create_directories(dir);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves only through _exit, so it neither runs the test framework's exit work nor
    // flushes buffers it shares in copy with the parent. The codes 2 to 5 tell which step failed.
    if (child == 0) {
      std::string error;
      if (!DosJournalOpen(dir, base_, {{"disk", "test"}}, &error)) _exit(2);
      DosJournalKillAt(n);
      char temp[DOS_MAX_PATH];
      int h = 0;
      uint32_t done = 0;
      for (const char* target : {"C:\\APP\\OLD.DAT", "C:\\APP\\NEW.DAT"}) {
        if (DosCreateReplacement(target, 0, temp, sizeof temp, &h) != DOS_OK) _exit(3);
        DosWrite(h, "new content", 11, &done);
        DosSetFileDateTime(h, 0x2021, 0x6000);
        DosClose(h);
        if (DosReplaceFile(temp, target) != DOS_OK) _exit(4);
      }
      if (DosRename("C:\\APP\\NEW.DAT", "C:\\APP\\MOVED.DAT") != DOS_OK) _exit(5);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    JournalRead read = DosJournalRead(dir + "/journal.jsonl");
    EXPECT_FALSE(read.cut) << n;
    EXPECT_EQ(read.damaged_line, 0) << n;
    // Only before and after records count towards n. The run record that opens the journal is left
    // out, so a child killed at n = 1 leaves a count of exactly 1.
    int changes = 0;
    for (const nlohmann::json& r : read.records)
      if (r["type"] == "before" || r["type"] == "after") ++changes;
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0) << n;
      // A child that ended by itself must have made fewer than n records; with n or more the kill
      // should have struck.
      EXPECT_LT(changes, n);
      finished = true;
    } else {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << n;
      EXPECT_EQ(changes, n) << n;
    }
    // The next run starts from the same files.
    std::filesystem::remove_all(root_ + "/APP");
    Put(root_ + "/APP/OLD.DAT", "old");
  }
  EXPECT_TRUE(finished);
}

// Rewrites C:\APP\OLD.DAT through one DOS service: the first error, or DOS_OK.
int ReplaceNamed(bool unnamed) {
  char temp[DOS_MAX_PATH];
  int h = 0;
  int rc = unnamed ? DosCreateUnnamedReplacement("C:\\APP\\OLD.DAT", 0, temp, sizeof temp, &h)
                   : DosCreateReplacement("C:\\APP\\OLD.DAT", 0, temp, sizeof temp, &h);
  if (rc != DOS_OK) return rc;
  uint32_t done = 0;
  // The results of the write and the close are not looked at; the code returned is that of the
  // step that puts the file in place.
  DosWrite(h, "the run's", 9, &done);
  DosClose(h);
  rc = DosReplaceFile(temp, "C:\\APP\\OLD.DAT");
  // After a refusal the temporary file has to go, because the caller expects OLD.DAT to be the
  // only entry left in the directory.
  if (rc != DOS_OK) DosDiscardReplacement(temp);
  return rc;
}

// Takes the result of the open or create and passes a failure straight on without touching the
// handle. Otherwise the write decides the result, and the handle is closed whether it worked or
// not.
int WriteThrough(int h, int rc) {
  if (rc != DOS_OK) return rc;
  uint32_t done = 0;
  rc = DosWrite(h, "the run's", 9, &done);
  DosClose(h);
  return rc;
}

// Every write and every sync the journal makes for a change of a user's
// file, and the copy of its old content, failing in turn: the change is
// either refused with a write fault, the file as it was and nothing of a
// saved copy left (a whole one of a record written before the one that
// failed may stay: it holds what the file still holds), or made with its
// record and a whole copy of the old content in the journal (a record
// after the change may be lost). The
// journal reads whole either way, and takes the same change once the disk
// is well again.
TEST_F(DosJournalTest, NoChangeIsMadeWithoutItsRecordAndItsSavedCopy) {
  // More than one piece of a copy.
  std::string old(150000, 'u');
  // A changing letter every 97 bytes makes the stretches of the content differ, so a saved copy
  // with a piece missing or out of place does not compare equal.
  for (size_t i = 0; i < old.size(); i += 97) old[i] = static_cast<char>('a' + i % 26);
  const struct {
    const char* name;
    std::function<int()> change;
  } services[] = {
      {"replaced", [] { return ReplaceNamed(false); }},
      {"replaced by a file without a name", [] { return ReplaceNamed(true); }},
      {"created over",
       [] {
         int h = 0;
         return WriteThrough(h, DosCreate("C:\\APP\\OLD.DAT", DOS_ATTR_NORMAL, &h));
       }},
      {"opened to be written",
       [] {
         int h = 0;
         return WriteThrough(h, DosOpen("C:\\APP\\OLD.DAT", DOS_OPEN_WRITE, &h));
       }},
      {"deleted", [] { return DosDeleteFile("C:\\APP\\OLD.DAT"); }},
      {"renamed", [] { return DosRename("C:\\APP\\OLD.DAT", "C:\\APP\\MOVED.DAT"); }},
      {"rewritten as a profile",
       [] {
         // The profile call only tells success or failure, so a failure is turned into the write
         // fault that the refusals below are compared with.
         return WritePrivateProfileString("run", "key", "value", "C:\\APP\\OLD.DAT") ? DOS_OK : DOS_EWRITE;
       }},
  };
  const struct {
    const char* name;
    DosFault kind;
  } faults[] = {
      {"copy", DosFault::kJournalCopy},
      {"write", DosFault::kJournalWrite},
      {"sync", DosFault::kJournalSync},
  };
  const std::string saved_dir = run_ + "/saved";
  for (const auto& service : services) {
    for (const auto& fault : faults) {
      bool refused_once = false;
      bool done = false;
      // The n-th operation of the kind fails, for n = 1, 2 and so on. When the change finishes
      // without reaching the n-th one, all of them have had their turn and the loop ends.
      for (int n = 1; n < 20 && !done; ++n) {
        SCOPED_TRACE(std::string(service.name) + ", " + fault.name + " #" + std::to_string(n));
        // Each round starts afresh: the journal is closed before its directory is removed, and
        // OLD.DAT is put back since the round before may have changed, moved or deleted it.
        DosJournalClose();
        std::filesystem::remove_all(run_);
        std::filesystem::remove_all(root_ + "/APP");
        std::filesystem::create_directories(run_);
        Put(root_ + "/APP/OLD.DAT", old);
        std::string error;
        ASSERT_TRUE(DosJournalOpen(run_, base_, {{"disk", "test"}}, &error)) << error;
        events_.clear();
        // Armed only after the journal is open, so that the count starts with the operations of
        // the change and not with those of the opening.
        DosFailOperation(fault.kind, n);
        int rc = service.change();
        // Has to be asked before the reset, which would clear what it tells.
        bool taken = DosFaultTaken(fault.kind);
        DosResetFaults();
        done = !taken;
        JournalRead read = DosJournalRead(run_ + "/journal.jsonl");
        EXPECT_EQ(read.damaged_line, 0);
        EXPECT_FALSE(read.cut);
        // Every saved copy left is one a record names, whole.
        std::set<std::string> named;
        nlohmann::json kept;
        for (const nlohmann::json& r : read.records) {
          if (!r.contains("saved")) continue;
          named.insert(r["saved"].get<std::string>());
          EXPECT_EQ(Get(run_ + "/" + r["saved"].get<std::string>()), old);
          if (r["path"] == "drive_c/APP/OLD.DAT") kept = r;
          EXPECT_FALSE(r.contains("saved_error"));
        }
        // Together with the loop above this checks both directions: a named copy is whole, and a
        // file in the directory that no record names is an error.
        for (const auto& e : std::filesystem::directory_iterator(saved_dir))
          EXPECT_TRUE(named.count("saved/" + e.path().filename().string())) << e.path();
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(root_ + "/APP"))
          left.push_back(e.path().filename().string());
        // Reached in the last round, where no fault struck, and also when the fault hit only a
        // record after the change. In both cases the old content must have been kept by then.
        if (rc == DOS_OK) {
          EXPECT_FALSE(kept.is_null()) << "changed without a saved copy";
          EXPECT_NE(Get(root_ + "/APP/OLD.DAT"), old);
          continue;
        }
        refused_once = true;
        EXPECT_EQ(rc, DOS_EWRITE);
        // Neither a temporary file nor MOVED.DAT may be left behind by a refused change.
        EXPECT_EQ(left, std::vector<std::string>{"OLD.DAT"});
        EXPECT_EQ(Get(root_ + "/APP/OLD.DAT"), old);
        // Told as a failed write, where the service tells of its changes.
        bool told = false;
        for (const nlohmann::json& e : EventsOf("file"))
          if (e["path"] == "C:\\APP\\OLD.DAT" && e["result"] == DOS_EWRITE) told = true;
        std::string name = service.name;
        if (name != "opened to be written" && name != "renamed") {
          EXPECT_TRUE(told);
        }
        // The journal takes the same change once the disk is well.
        EXPECT_EQ(service.change(), DOS_OK);
        read = DosJournalRead(run_ + "/journal.jsonl");
        EXPECT_EQ(read.damaged_line, 0);
        EXPECT_FALSE(read.cut);
        // The last record with a copy decides, so the retry must have kept the old content whole
        // or left a good earlier copy as the latest.
        bool saved = false;
        for (const nlohmann::json& r : read.records)
          if (r.value("path", "") == "drive_c/APP/OLD.DAT" && r.contains("saved"))
            saved = Get(run_ + "/" + r["saved"].get<std::string>()) == old;
        EXPECT_TRUE(saved);
      }
      EXPECT_TRUE(done);
      // Without at least one refusal the rounds would prove nothing about the fault, for instance
      // if it never struck before the change.
      EXPECT_TRUE(refused_once);
    }
  }
}

// The same on a drive image: a change of a file whose old content or
// record cannot be kept is refused, the volume's file as it was.
TEST_F(DosJournalTest, NoChangeOfAnImageIsMadeWithoutItsRecordAndItsSavedCopy) {
  std::string img = base_ + "/e.img";
  ASSERT_EQ(std::system(("mkfs.fat -C -F 12 " + img + " 1440 >/dev/null").c_str()), 0);
  std::string bytes = Get(img);
  const std::string old(70000, 'o');
  const struct {
    const char* name;
    std::function<int()> change;
  } services[] = {
      {"deleted", [] { return DosDeleteFile("E:\\OLD.DAT"); }},
      {"replaced",
       [] {
         char temp[DOS_MAX_PATH];
         int h = 0;
         int rc = DosCreateReplacement("E:\\OLD.DAT", 0, temp, sizeof temp, &h);
         if (rc != DOS_OK) return rc;
         uint32_t done = 0;
         DosWrite(h, "new", 3, &done);
         DosClose(h);
         rc = DosReplaceFile(temp, "E:\\OLD.DAT");
         if (rc != DOS_OK) DosDiscardReplacement(temp);
         return rc;
       }},
  };
  for (const auto& service : services) {
    for (DosFault kind : {DosFault::kJournalCopy, DosFault::kJournalWrite, DosFault::kJournalSync}) {
      bool refused_once = false;
      bool done = false;
      // The volume is built again from the formatted bytes in each round, so nothing that a round
      // did to it carries over to the next.
      for (int n = 1; n < 20 && !done; ++n) {
        SCOPED_TRACE(std::string(service.name) + ", fault " + std::to_string(static_cast<int>(kind)) + " #" +
                     std::to_string(n));
        // The journal stays closed while the volume is mapped and OLD.DAT is written, so the file
        // counts as there before the run and its content has to be kept.
        DosJournalClose();
        std::string error;
        auto volume = dos::OpenFatVolume(
            std::make_shared<dos::MemorySectorDevice>(std::vector<uint8_t>(bytes.begin(), bytes.end())), true,
            &error);
        ASSERT_TRUE(volume) << error;
        ASSERT_EQ(DosMapDriveBackend('E', volume), DOS_OK);
        ASSERT_EQ(DosPut("E:\\OLD.DAT", old), DOS_OK);
        std::filesystem::remove_all(run_);
        std::filesystem::create_directories(run_);
        ASSERT_TRUE(DosJournalOpen(run_, base_, {{"disk", "test"}}, &error)) << error;
        DosFailOperation(kind, n);
        int rc = service.change();
        done = !DosFaultTaken(kind);
        DosResetFaults();
        JournalRead read = DosJournalRead(run_ + "/journal.jsonl");
        EXPECT_EQ(read.damaged_line, 0);
        EXPECT_FALSE(read.cut);
        bool kept = false;
        for (const nlohmann::json& r : read.records)
          if (r.contains("saved"))
            kept = r["dos"] == "E:\\OLD.DAT" && Get(run_ + "/" + r["saved"].get<std::string>()) == old;
        // One file when a record names a whole copy of OLD.DAT, none otherwise: a half-written
        // copy, or one whose record failed, must have been removed.
        size_t saved_files = std::distance(std::filesystem::directory_iterator(run_ + "/saved"),
                                           std::filesystem::directory_iterator());
        EXPECT_EQ(saved_files, kept ? 1u : 0u);
        if (rc == DOS_OK) {
          EXPECT_TRUE(kept) << "changed without a saved copy";
          continue;
        }
        refused_once = true;
        EXPECT_EQ(rc, DOS_EWRITE);
        int h = 0;
        ASSERT_EQ(DosOpen("E:\\OLD.DAT", DOS_OPEN_READ, &h), DOS_OK);
        // The buffer is one byte longer than the old content, so a file that has grown gives 70001
        // bytes and fails the comparison instead of being cut to fit.
        std::string now(old.size() + 1, '\0');
        uint32_t got = 0;
        DosRead(h, now.data(), static_cast<uint32_t>(now.size()), &got);
        DosClose(h);
        EXPECT_EQ(now.substr(0, got), old);
      }
      EXPECT_TRUE(done);
      EXPECT_TRUE(refused_once);
    }
  }
}

// For a drive outside the prefix the path is relative to the drive's own root, and a root field
// says where that is. Drives inside the prefix have no such field.
TEST_F(DosJournalTest, ADriveOutsideThePrefixIsJournaledBelowItsRoot) {
  char tmpl[] = "/tmp/journald.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string elsewhere = tmpl;
  ASSERT_EQ(DosMapDrive('D', elsewhere), DOS_OK);
  ASSERT_EQ(DosPut("D:\\NEW.TXT", "x"), DOS_OK);
  nlohmann::json before;
  for (const nlohmann::json& r : Records("before"))
    if (r.value("dos", "") == "D:\\NEW.TXT") before = r;
  ASSERT_FALSE(before.is_null());
  EXPECT_EQ(before["drive"], "D");
  EXPECT_EQ(before["path"], "NEW.TXT");
  // The expected root is the resolved path, since a temporary directory may be reached through a
  // symbolic link.
  EXPECT_EQ(before["root"], std::filesystem::canonical(elsewhere).string());
  std::filesystem::remove_all(elsewhere);
}

// Opening and reading a file leaves no record before. After the close a change still succeeds on
// the drive, but nothing is added to the journal, which can still be read.
TEST_F(DosJournalTest, NothingIsJournaledOnceClosedOrForReading) {
  Put(root_ + "/APP/READ.DAT", "read only here");
  int h = 0;
  ASSERT_EQ(DosOpen("C:\\APP\\READ.DAT", DOS_OPEN_READ, &h), DOS_OK);
  char buf[8];
  uint32_t done = 0;
  DosRead(h, buf, sizeof buf, &done);
  DosClose(h);
  EXPECT_TRUE(Records("before").empty());
  DosJournalClose();
  ASSERT_EQ(DosPut("C:\\APP\\LATE.DAT", "after the journal"), DOS_OK);
  EXPECT_TRUE(Records("before").empty());
}

}  // namespace

namespace {

// The running mark follows the holder of the journal and not its content: the same file reads as
// running before the close and as not running after it.
TEST_F(DosJournalTest, AJournalReadsAsRunningWhileItsRunHoldsIt) {
  EXPECT_TRUE(DosJournalRead(run_ + "/journal.jsonl").running);
  DosJournalClose();
  JournalRead read = DosJournalRead(run_ + "/journal.jsonl");
  EXPECT_FALSE(read.running);
  // With no change made, the journal holds just the record written at the opening, with the fields
  // that were passed to DosJournalOpen, here disk.
  ASSERT_EQ(read.records.size(), 1u);
  EXPECT_EQ(read.records[0]["type"], "run");
  EXPECT_EQ(read.records[0]["disk"], "test");
}

}  // namespace
