// Whole [dos] sections run by the installer on the headless machine: what
// lands on C:, the progress window's lines and bar, the boxes and programs
// started, and how the section ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../lzh/archive_builder.h"
#include "dos_run.h"
#include "platform/display/display.h"
#include "platform/dos/dos_faults.h"
#include "platform/user/user.h"
#include "ui/progress_window.h"

namespace {

using Texts = std::vector<std::string>;

const char* const kBadParameters = "QUIT: There were either too few, or invalid parameters in section [DOS]";
const char* const kSectionError = "QUIT: There was an error in the DOS section";
const char* const kConfirmQuitDos =
    "Exit Install: Application installation is not yet complete.\nAre you sure you want to exit Install ?";

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The members of the fixtures in tests/actions/data (see make_fixtures.sh).
std::string ReadmeText() { return Repeat("Read me first.\r\n", 40); }
std::string NotesText() {
  std::string out;
  for (int i = 1; i <= 60; ++i) out += "Note " + std::to_string(i) + "\r\n";
  return out;
}
const char* const kSetupIni = "[setup]\r\nx=1\r\n";
std::string Fixture(const char* name) {
  return ReadHostFile(std::string(INFSETUP_TEST_DATA) + "/actions/data/" + name);
}

struct BarState {
  int range;
  int position;
  bool operator==(const BarState&) const = default;
};
std::ostream& operator<<(std::ostream& os, const BarState& b) { return os << b.position << "/" << b.range; }

BarState ReadBar() {
  HWND bar = GetDlgItem(Progress.window, kProgressBarId);
  return {GetWindowWord(bar, kProgressRangeWord), GetWindowWord(bar, kProgressPositionWord)};
}

std::string DosScript(const std::string& lines) { return "[dos]\r\n" + lines; }

TEST(DosCopy, DirectoryOfNFiles) {
  for (const char* destination : {"C:\\APP", "C:\\APP\\"}) {
    DosSetup setup;
    setup.script = DosScript(std::string("md,C:\\APP\r\ncopy,A:\\DISK1\\*.*,") + destination +
                             "\r\ncopy,B.TXT,C:\\CUR.TXT\r\n");
    setup.disk = {{"DISK1/A.TXT", "a"},
                  {"DISK1/B.TXT", "bb"},
                  {"DISK1/C.TXT", "ccc"},
                  {"DISK1/D.TXT", "dddd"},
                  {"DISK1/SUB/X.TXT", "in a subdirectory"}};
    // The bar before each file's copy, and when the window goes.
    std::vector<BarState> bar;
    setup.on_event = [&](const nlohmann::json& e) {
      std::string kind = e.value("event", "");
      if (Progress.window != 0 && e.value("window", 0) == Progress.window &&
          ((kind == "text" && e.value("control", 0) == kProgressLine4) || kind == "destroy"))
        bar.push_back(ReadBar());
    };
    DosRun run = RunDos(setup);
    EXPECT_EQ(run.code, 1) << destination;
    EXPECT_EQ(run.Boxes(), Texts{}) << destination;
    EXPECT_EQ(run.File("APP/A.TXT"), "a");
    EXPECT_EQ(run.File("APP/B.TXT"), "bb");
    EXPECT_EQ(run.File("APP/C.TXT"), "ccc");
    EXPECT_EQ(run.File("APP/D.TXT"), "dddd");
    EXPECT_FALSE(run.Has("APP/SUB/X.TXT")) << "directories are not copied";
    // A:\DISK1 stays the current directory of the current drive.
    EXPECT_EQ(run.File("CUR.TXT"), "bb");
    // Range 4 from the start; the bar moves from the second file on: 3 steps.
    EXPECT_EQ(bar, (std::vector<BarState>{{4, 0}, {4, 0}, {4, 1}, {4, 2}, {4, 3}})) << destination;
    EXPECT_EQ(run.Lines(kProgressLine1), Texts{"Install is copying files to:"});
    EXPECT_EQ(run.Lines(kProgressLine2), Texts{"          C:\\APP"});
    EXPECT_EQ(run.Lines(kProgressLine3), Texts{});
    EXPECT_EQ(run.Lines(kProgressLine4), (Texts{"          Copying:   A.TXT", "          Copying:   B.TXT",
                                                "          Copying:   C.TXT", "          Copying:   D.TXT"}));
  }
}

TEST(DosCopy, SingleFiles) {
  DosSetup setup;
  setup.script = DosScript(
      "copy,A:\\DRIVERS\\HIMEM.SYS,&WinDir\\HIMEM.SYS\r\n"
      "copy,A:\\DRIVERS\\EMM.SYS,C:\\EMM.SYS\r\n"
      "copy,A:\\NOPE.TXT,C:\\NOPE.TXT\r\n"
      "copy,A:\\DRIVERS\\EMM.SYS,C:\\WINDOWS\r\n"
      "copy,A:\\LONGFILENAME.TEXT,C:\\LONGDESTINATION.TEXT\r\n"
      "md,C:\\AFTER\r\n");
  setup.disk = {{"DRIVERS/HIMEM.SYS", "plain"},
                {"DRIVERS/HIMEM.SY$", "twin"},
                {"DRIVERS/EMM.SYS", "emm"},
                {"LONGFILE.TEX", "short name"}};
  DosRun run = RunDos(setup);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.Boxes(), Texts{});
  EXPECT_EQ(run.File("WINDOWS/HIMEM.SYS"), "twin");
  EXPECT_EQ(run.File("EMM.SYS"), "emm");
  EXPECT_FALSE(run.Has("NOPE.TXT"));
  EXPECT_EQ(run.File("LONGDEST.TEX"), "short name");
  EXPECT_TRUE(run.c_dirs.count("AFTER")) << "every copy failure above passes silently";
}

// A copy cut short by a full disk is told and the section goes on; no
// part of the cut file is left.
TEST(DosCopy, FullDiskIsToldAndTheSectionGoesOnWithoutAPartialFile) {
  struct Case {
    const char* what;
    std::string line;
    std::map<std::string, std::string> disk;
    const char* named;                   // the file the failure names
    std::vector<std::string> remaining;  // what the copy leaves on C:
  };
  const std::string big(100000, 'z');
  const Case cases[] = {
      {"one file", "copy,A:\\BIG.DAT,C:\\BIG.DAT", {{"BIG.DAT", big}}, "C:\\BIG.DAT", {}},
      {"a directory",
       "md,C:\\APP\r\ncopy,A:\\DISK1\\*.*,C:\\APP",
       {{"DISK1/A.DAT", "small"}, {"DISK1/B.DAT", big}},
       "C:\\APP\\B.DAT",
       {"APP/A.DAT"}},
  };
  for (const Case& c : cases) {
    DosSetup setup;
    setup.script = DosScript(c.line + "\r\nmd,C:\\LATER\r\n");
    setup.disk = c.disk;
    setup.c_capacity = 32768;
    DosRun run = RunDos(setup);
    EXPECT_EQ(run.code, 1) << c.what;
    EXPECT_EQ(run.Boxes(), Texts{}) << c.what;
    std::vector<std::string> copied;
    for (const auto& [path, data] : run.c)
      if (path.rfind("WINDOWS/", 0) != 0) copied.push_back(path);
    EXPECT_EQ(copied, c.remaining) << c.what << ": no truncated file stays";
    EXPECT_TRUE(run.c_dirs.count("LATER")) << c.what;
    Texts failures = run.Failures();
    ASSERT_EQ(failures.size(), 1u) << c.what;
    EXPECT_EQ(failures[0].rfind(std::string("copy ") + c.named + ": ", 0), 0u) << failures[0];
    EXPECT_NE(failures[0].find("disk full"), std::string::npos) << failures[0];
  }
}

TEST(DosCopy, QuitAfterTheSecondFileStopsTheCopy) {
  DosSetup setup;
  setup.script = DosScript("md,C:\\APP\r\ncopy,A:\\DISK1\\*.*,C:\\APP\r\nmd,C:\\LATER\r\n");
  setup.disk = {{"DISK1/A.TXT", "a"}, {"DISK1/B.TXT", "b"}, {"DISK1/C.TXT", "c"}, {"DISK1/D.TXT", "d"}};
  setup.answers = "in \"Exit Install\": answer yes\n";
  // A click on the Quit button, as real input, once B.TXT is written.
  setup.on_event = [](const nlohmann::json& e) {
    if (e.value("event", "") != "file" || e.value("op", "") != "write" ||
        e.value("path", "") != "C:\\APP\\B.TXT")
      return;
    RECT r;
    GetWindowRect(GetDlgItem(Installer.QuitButton, kQuitButtonId), &r);
    InputEvent click;
    click.x = (r.left + r.right) / 2;
    click.y = (r.top + r.bottom) / 2;
    for (InputEvent::Kind kind :
         {InputEvent::Kind::MouseMove, InputEvent::Kind::MouseDown, InputEvent::Kind::MouseUp}) {
      click.kind = kind;
      PostInputEvent(click);
    }
  };
  DosRun run = RunDos(setup);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.Boxes(), Texts{kConfirmQuitDos}) << "no section error follows the quit";
  EXPECT_EQ(run.FileOps("write"), (Texts{"C:\\APP\\A.TXT", "C:\\APP\\B.TXT"}));
  EXPECT_FALSE(run.c_dirs.count("LATER"));
}

TEST(DosUnarc, BothForms) {
  DosSetup setup;
  setup.script = DosScript(
      "md,C:\\APP\r\n"
      "unarc,C:\\APP\\,A:\\LH1.LZH\r\n"
      "md,C:\\ONE\r\n"
      "unarc,C:\\ONE\\README.TXT,A:\\LH0.LZH\r\n"
      "unarc,C:\\NONE\\,A:\\NONE.LZH\r\n"
      "md,C:\\BETWEEN\r\n"
      "unarc,C:\\NONE.TXT,A:\\NONE.LZH\r\n"
      "md,C:\\AFTER\r\n");
  setup.disk = {{"LH1.LZH", Fixture("lh1.lzh")}, {"LH0.LZH", Fixture("lh0.lzh")}};
  ASSERT_NE(setup.disk["LH1.LZH"].find("-lh1-"), std::string::npos);
  ASSERT_EQ(setup.disk["LH0.LZH"].find("-lh1-"), std::string::npos);
  // The bar as each member of the first archive is written.
  std::vector<BarState> bar;
  setup.on_event = [&](const nlohmann::json& e) {
    if (e.value("event", "") == "file" && e.value("op", "") == "write" && Progress.window != 0)
      bar.push_back(ReadBar());
  };
  DosRun run = RunDos(setup);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.File("APP/README.TXT"), ReadmeText());
  EXPECT_EQ(run.File("APP/NOTES.TXT"), NotesText());
  EXPECT_EQ(run.File("APP/SETUP.INI"), kSetupIni);
  EXPECT_EQ(run.File("ONE/README.TXT"), ReadmeText());
  EXPECT_FALSE(run.Has("ONE/SETUP.INI")) << "the file form writes only its member";
  EXPECT_EQ(bar, (std::vector<BarState>{{3, 0}, {3, 1}, {3, 2}}));
  EXPECT_EQ(run.Lines(kProgressLine1),
            (Texts{"Install is unarcing files from:", "Install is unarcing files from:"}));
  EXPECT_EQ(run.Lines(kProgressLine3), (Texts{"     A:\\LH1.LZH", "     A:\\NONE.LZH"}));
  // A missing archive passes without a message in the directory form; the
  // file form shows its box, and the section goes on after both. Each is
  // told as a source not on the disk.
  EXPECT_TRUE(run.c_dirs.count("BETWEEN"));
  EXPECT_EQ(run.Boxes(), Texts{" : Error Unarchiving Files(s)"});
  EXPECT_TRUE(run.c_dirs.count("AFTER"));
  EXPECT_EQ(run.Missing(), (Texts{"unarc A:\\NONE.LZH", "unarc A:\\NONE.LZH"}));
  EXPECT_EQ(run.Failures(), Texts{});
}

// An archive that is on the disk but cannot be counted (damaged, or not
// readable) unpacks nothing and shows nothing; it is told as a failure and
// the section goes on.
TEST(DosUnarc, AnArchiveThereButUnreadableUnpacksNothingAndTheSectionGoesOn) {
  const struct {
    const char* name;
    std::string archive;
  } cases[] = {
      {"a damaged header",
       [] {
         std::string a = Fixture("lh0.lzh");
         a[1] = static_cast<char>(a[1] + 1);  // the first header's checksum
         return a;
       }()},
      {"cut inside a header", Fixture("lh0.lzh").substr(0, 10)},
      {"a damaged second header",
       [] {
         Bytes a = Archive({Member{"ONE.TXT", B("one"), "-lh0-"}, Member{"TWO.TXT", B("two"), "-lh0-"}});
         std::string s(a.begin(), a.end());
         size_t second = s.find("TWO.TXT");
         s[second - 21] = static_cast<char>(s[second - 21] + 1);  // its header's checksum
         return s;
       }()},
  };
  for (const auto& c : cases) {
    DosSetup setup;
    setup.script = DosScript("md,C:\\APP\r\nunarc,C:\\APP\\,A:\\BAD.LZH\r\nmd,C:\\AFTER\r\n");
    setup.disk = {{"BAD.LZH", c.archive}};
    DosRun run = RunDos(setup);
    EXPECT_EQ(run.code, 1) << c.name;
    EXPECT_EQ(run.Boxes(), Texts{}) << c.name;
    EXPECT_TRUE(run.c_dirs.count("AFTER")) << c.name;
    Texts unpacked;
    for (const auto& [path, data] : run.c)
      if (path.rfind("APP/", 0) == 0) unpacked.push_back(path);
    EXPECT_EQ(unpacked, Texts{}) << c.name;
    Texts failures = run.Failures();
    ASSERT_EQ(failures.size(), 1u) << c.name;
    EXPECT_EQ(failures[0].rfind("unarc A:\\BAD.LZH: ", 0), 0u) << failures[0];
    EXPECT_EQ(run.Missing(), Texts{}) << c.name;
  }
}

// A copy whose source is found but cannot be opened or dated is told and
// the section goes on; the destination stays as it was.
TEST(DosCopy, ASourceFoundButUnreadableIsToldAndTheSectionGoesOn) {
  const struct {
    const char* name;
    DosFault kind;
  } cases[] = {
      {"not opened", DosFault::kOpen},
      {"not dated", DosFault::kDate},
  };
  const struct {
    const char* name;
    const char* line;
  } forms[] = {
      {"one file", "copy,A:\\DISK1\\OLD.DAT,C:\\APP\\OLD.DAT"},
      {"a directory", "copy,A:\\DISK1\\*.*,C:\\APP"},
  };
  for (const auto& form : forms) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(form.name) + ", " + c.name);
      DosSetup setup;
      setup.script = DosScript(std::string(form.line) + "\r\nmd,C:\\AFTER\r\n");
      setup.disk = {{"DISK1/OLD.DAT", "the new content"}};
      setup.c = {{"APP/OLD.DAT", "the old content"}};
      bool armed = false;
      bool taken = false;
      setup.on_event = [&](const nlohmann::json& e) {
        if (!armed && e.value("event", "") == "cursor") {
          armed = true;
          DosFailOperation(c.kind, 1);
        }
        taken = taken || DosFaultTaken(c.kind);
      };
      DosRun run = RunDos(setup);
      DosResetFaults();
      EXPECT_TRUE(taken);
      EXPECT_EQ(run.code, 1);
      EXPECT_EQ(run.Boxes(), Texts{});
      EXPECT_EQ(run.File("APP/OLD.DAT"), "the old content");
      EXPECT_TRUE(run.c_dirs.count("AFTER"));
      Texts failures = run.Failures();
      ASSERT_EQ(failures.size(), 1u);
      EXPECT_EQ(failures[0].rfind("copy C:\\APP\\OLD.DAT: ", 0), 0u) << failures[0];
    }
  }
}

TEST(DosCommands, DirectoriesAndDeletes) {
  DosSetup setup;
  setup.script = DosScript(
      "md,C:\\A\\B\\C\r\n"
      "md,C:\\A\\B\r\n"
      "md,C:\\LONGDIRECTORY\\SUBDIRECTORY\r\n"
      "del,C:\\APP\\*.TXT\r\n"
      "del,C:\\APP\\KEEP.DAT\r\n"
      "del,C:\\APP\\NOTHERE.DAT\r\n"
      "cd,\\SUB\r\n"
      "copy,X.TXT,C:\\ROOT.TXT\r\n"
      "cd,c:\\app\r\n"
      "copy,Y.TXT,Z.TXT\r\n");
  setup.disk = {{"X.TXT", "root of A"}, {"SUB/X.TXT", "A:\\SUB"}};
  setup.c = {{"APP/Y.TXT", "C:\\APP"}, {"APP/A.TXT", "kept"}, {"APP/KEEP.DAT", "deleted"}};
  DosRun run = RunDos(setup);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.Boxes(), Texts{});
  EXPECT_EQ(run.FileOps("mkdir"),
            (Texts{"C:\\A", "C:\\A\\B", "C:\\A\\B\\C", "C:\\LONGDIRE", "C:\\LONGDIRE\\SUBDIREC"}));
  EXPECT_TRUE(run.c_dirs.count("A/B/C"));
  EXPECT_TRUE(run.c_dirs.count("LONGDIRE/SUBDIREC"));
  EXPECT_EQ(run.File("APP/A.TXT"), "kept") << "del expands no wildcard";
  EXPECT_FALSE(run.Has("APP/KEEP.DAT"));
  EXPECT_EQ(run.File("ROOT.TXT"), "root of A") << "cd without a drive changes nothing";
  EXPECT_EQ(run.File("APP/Z.TXT"), "C:\\APP") << "cd,c:\\app makes C: current and \\APP its directory";
}

// A directory that cannot be made for a part of its path that is not a DOS
// name is named as the script gave it, never by the levels before that part.
TEST(DosCommands, AnInvalidPartOfAPathIsNamedWithTheWholePath) {
  const struct {
    const char* line;
    Texts refused;  // the mkdir events that failed, in order
  } cases[] = {
      {"md,C:\\OK\\A*B", {"C:\\OK\\A*B"}},
      {"md,C:\\A+B\\C", {"C:\\A+B", "C:\\A+B\\C"}},
  };
  for (const auto& c : cases) {
    DosSetup setup;
    setup.script = DosScript(std::string(c.line) + "\r\n");
    DosRun run = RunDos(setup);
    Texts refused;
    for (const auto& e : run.Of("file"))
      if (e.value("op", "") == "mkdir" && e.value("result", 0) != 0) refused.push_back(e.value("path", ""));
    EXPECT_EQ(refused, c.refused) << c.line;
  }
}

// The sources a copy or an unarc takes from the disk that are not there
// pass without a message, and each is told by name; the run goes on.
TEST(DosCommands, SourcesNotOnTheDiskAreNamed) {
  DosSetup setup;
  setup.script = DosScript(
      "md,C:\\APP\r\n"
      "copy,A:\\WIDGET.EXE,C:\\APP\\WIDGET.EXE\r\n"
      "copy,A:\\WIDGET.HLP,C:\\APP\\WIDGET.HLP\r\n"
      "unarc,C:\\APP\\,A:\\SAMPLES.LZH\r\n"
      "copy,A:\\DISK2\\*.*,C:\\APP\r\n"
      "md,C:\\AFTER\r\n");
  setup.disk = {{"WIDGET.EXE", "MZ"}};
  DosRun run = RunDos(setup);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.Boxes(), Texts{});
  EXPECT_EQ(run.File("APP/WIDGET.EXE"), "MZ");
  EXPECT_TRUE(run.c_dirs.count("AFTER"));
  EXPECT_EQ(run.Missing(), (Texts{"copy A:\\WIDGET.HLP", "unarc A:\\SAMPLES.LZH", "copy A:\\DISK2"}));
  EXPECT_EQ(run.Failures(), Texts{});
}

std::string PifBytes() {
  std::string pif(545, '\0');
  for (size_t i = 0; i < pif.size(); ++i) pif[i] = static_cast<char>(i % 251);
  return pif;
}

TEST(DosPif, PatchesTheProgramField) {
  DosSetup setup;
  setup.script = DosScript("pif,&WinDir\\ARCHIVERS\r\n");
  setup.c = {{"WINDOWS/LHARC.PIF", PifBytes()}};
  DosRun run = RunDos(setup);
  EXPECT_EQ(run.code, 1);
  std::string expected = PifBytes();
  // Expanded but not shortened; its zero byte, then blanks to the field's end.
  std::string field = std::string("C:\\WINDOWS\\ARCHIVERS\\LHARC.EXE") + '\0';
  field.resize(63, ' ');
  expected.replace(36, 63, field);
  EXPECT_EQ(run.File("WINDOWS/LHARC.PIF"), expected);
}

TEST(DosPif, MissingPifChangesNothingAndSaysSo) {
  DosRun run = RunDos(DosSetup{DosScript("pif,C:\\INSTALL\r\nmd,C:\\AFTER\r\n")});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.Boxes(), Texts{});
  EXPECT_FALSE(run.Has("WINDOWS/LHARC.PIF"));
  EXPECT_EQ(run.Notes(), Texts{"pif: C:\\WINDOWS\\LHARC.PIF is not there; nothing changed"});
  EXPECT_TRUE(run.c_dirs.count("AFTER"));
}

// A PIF that is there but cannot be read or rewritten stays as it was, and
// the section ends with its error.
TEST(DosPif, APifThatCannotBeRewrittenStaysWhole) {
  const struct {
    const char* name;
    DosFault kind;
    int n;  // the call that fails, counted from the section's start
  } cases[] = {
      {"not opened", DosFault::kOpen, 1},
      {"not read", DosFault::kRead, 1},
      {"its new copy cut short", DosFault::kWrite, 1},
      {"its new copy not closed", DosFault::kClose, 2},  // the first closes the file read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DosSetup setup;
    setup.script = DosScript("pif,&WinDir\\ARCHIVERS\r\nmd,C:\\AFTER\r\n");
    setup.c = {{"WINDOWS/LHARC.PIF", PifBytes()}};
    bool armed = false;
    bool taken = false;
    setup.on_event = [&](const nlohmann::json& e) {
      // Armed as the section starts its busy cursor, for the pif command's
      // own calls.
      if (!armed && e.value("event", "") == "cursor") {
        armed = true;
        DosFailOperation(c.kind, c.n);
      }
      taken = taken || DosFaultTaken(c.kind);
    };
    DosRun run = RunDos(setup);
    DosResetFaults();
    EXPECT_TRUE(taken);
    EXPECT_EQ(run.File("WINDOWS/LHARC.PIF"), PifBytes());
    // Told, and the section goes on.
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.Boxes(), Texts{});
    EXPECT_TRUE(run.c_dirs.count("AFTER"));
    Texts failures = run.Failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].rfind("pif C:\\WINDOWS\\LHARC.PIF: ", 0), 0u) << failures[0];
    for (const auto& [path, data] : run.c) EXPECT_EQ(path.find('~'), std::string::npos) << path;
  }
}

TEST(DosPrograms, LinesAndLimits) {
  // "&WinDir" (7 characters) becomes "C:\WINDOWS" (10).
  auto program_line = [](int expanded_length) {
    std::string head = "A:\\README.EXE &WinDir\\";
    return "\"" + head + std::string(static_cast<size_t>(expanded_length) - head.size() - 3, 'x') + "\"";
  };
  auto expanded = [](int length) {
    std::string head = "A:\\README.EXE C:\\WINDOWS\\";
    return head + std::string(static_cast<size_t>(length) - head.size(), 'x');
  };
  struct Case {
    const char* what;
    std::string lines;
    int code;
    Texts boxes;
    Texts started;  // exec commands, in order
  };
  const Case cases[] = {
      {"program on the disk", "A:\\README.EXE\r\n", 1, {}, {"A:\\README.EXE"}},
      {"quoted, with a blank and a comma",
       "\"A:\\README.EXE C:\\X,Y\"\r\n",
       1,
       {},
       {"A:\\README.EXE C:\\X,Y"}},
      {"unquoted: the blank is gone",
       "A:\\README.EXE C:\\X\r\n",
       0,
       {kSectionError},
       {"A:\\README.EXEC:\\X"}},
      {"not found", "NOTHERE.EXE\r\nA:\\README.EXE\r\n", 0, {kSectionError}, {"NOTHERE.EXE"}},
      {"a keyword starts the line", "delete.exe\r\nA:\\README.EXE\r\n", 0, {kBadParameters}, {}},
      {"quotes do not hide a keyword", "\"cdplayer.exe\"\r\n", 0, {kBadParameters}, {}},
      {"md keyword", "mdraw.exe\r\n", 0, {kBadParameters}, {}},
      {"128 characters after expansion", program_line(128) + "\r\n", 1, {}, {expanded(128)}},
      {"129 characters after expansion",
       program_line(129) + "\r\nA:\\README.EXE\r\n",
       0,
       {kSectionError},
       {}},
      {"quoted line of 131 characters",
       "\"A:\\README.EXE " + std::string(115, 'y') + "\"\r\n",
       0,
       {kSectionError},
       {}},
  };
  for (const Case& c : cases) {
    DosSetup setup;
    setup.script = DosScript(c.lines);
    setup.disk = {{"README.EXE", "MZ"}};
    DosRun run = RunDos(setup);
    EXPECT_EQ(run.code, c.code) << c.what;
    EXPECT_EQ(run.Boxes(), c.boxes) << c.what;
    Texts started;
    for (const auto& e : run.Of("exec"))
      if (e.value("command", "") != "PROGMAN") started.push_back(e.value("command", ""));
    EXPECT_EQ(started, c.started) << c.what;
  }
}

TEST(DosCommands, FieldGrowingPastItsStringIsAnError) {
  // The destination's string holds 143 characters; "&WinDir" adds three.
  struct Case {
    size_t letters;
    Texts boxes;
  };
  const Case cases[] = {{130, {}}, {131, {kBadParameters}}};
  for (const Case& c : cases) {
    DosSetup setup;
    setup.script =
        DosScript("copy,A:\\X.TXT,C:\\" + std::string(c.letters, 'L') + "&WinDir\r\nmd,C:\\AFTER\r\n");
    setup.disk = {{"X.TXT", "x"}};
    DosRun run = RunDos(setup);
    EXPECT_EQ(run.Boxes(), c.boxes) << c.letters;
    EXPECT_EQ(run.c_dirs.count("AFTER"), c.boxes.empty() ? 1u : 0u) << c.letters;
  }
}

// copy and unarc over a file that is there: the new content takes its place
// only when it is complete. On a drive too small for it the old file stays
// byte for byte, nothing is left beside it, and the section reports as for
// any full disk; where the old file's own room makes the space, it is
// replaced.
TEST(DosReplace, AFullDiskLeavesTheOldFileAndItsRoomCounts) {
  struct Form {
    const char* what;
    std::string line;
    // The disk, with `data` as the new content of OLD.DAT.
    std::function<std::map<std::string, std::string>(const std::string& data)> disk;
    int code;       // when the new content does not fit
    Texts boxes;    // likewise
    bool noted;     // a note or a failure names C:\APP\OLD.DAT
    Texts written;  // files of C:\APP after a copy that fits, OLD.DAT aside
  };
  auto archive = [](const char* method) {
    return [method](const std::string& data) {
      Bytes a = Archive({Member{"OLD.DAT", B(data), method}});
      return std::map<std::string, std::string>{{"NEW.LZH", std::string(a.begin(), a.end())}};
    };
  };
  const Form forms[] = {
      {"a file copy",
       "copy,A:\\NEW.DAT,C:\\APP\\OLD.DAT",
       [](const std::string& data) {
         return std::map<std::string, std::string>{{"NEW.DAT", data}};
       },
       1,
       {},
       true,
       {}},
      {"a directory copy",
       "copy,A:\\DISK1\\*.*,C:\\APP",
       [](const std::string& data) {
         return std::map<std::string, std::string>{{"DISK1/A.DAT", "a"}, {"DISK1/OLD.DAT", data}};
       },
       1,
       {},
       true,
       {"APP/A.DAT"}},
      {"a whole-archive unarc, stored",
       "unarc,C:\\APP\\,A:\\NEW.LZH",
       archive("-lh0-"),
       0,
       {kSectionError},
       false,
       {}},
      {"a whole-archive unarc, -lh1-",
       "unarc,C:\\APP\\,A:\\NEW.LZH",
       archive("-lh1-"),
       0,
       {"TEST: ERROR", kSectionError},
       false,
       {}},
      {"the unarc of one member",
       "unarc,C:\\APP\\OLD.DAT,A:\\NEW.LZH",
       archive("-lh0-"),
       1,
       {" : Error Unarchiving Files(s)"},
       true,
       {}},
  };
  auto text = [](size_t n, char seed) {
    std::string out(n, seed);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(seed + i % 23);
    return out;
  };
  struct Room {
    const char* what;
    uint64_t capacity;
    std::string old_data;
    std::string new_data;
    bool fits;
  };
  const Room rooms[] = {
      {"too small", 32768, "the old content\r\n", text(100000, 'a'), false},
      {"room once the old file goes", 65536, text(40000, 'o'), text(40000, 'n'), true},
  };
  for (const Form& f : forms) {
    for (const Room& room : rooms) {
      std::string what = std::string(f.what) + ", " + room.what;
      DosSetup setup;
      setup.script = DosScript("md,C:\\APP\r\n" + f.line + "\r\nmd,C:\\AFTER\r\n");
      setup.disk = f.disk(room.new_data);
      setup.c = {{"APP/OLD.DAT", room.old_data}};
      setup.c_capacity = room.capacity;
      DosRun run = RunDos(setup);
      Texts in_app;
      for (const auto& [path, data] : run.c)
        if (path.rfind("APP/", 0) == 0 && path != "APP/OLD.DAT") in_app.push_back(path);
      for (const auto& e : run.Of("file"))
        EXPECT_EQ(e.value("path", "").find('~'), std::string::npos) << what << ": " << e.dump();
      if (!room.fits) {
        EXPECT_EQ(run.File("APP/OLD.DAT"), room.old_data) << what;
        EXPECT_EQ(in_app, f.written) << what << ": nothing is left beside it";
        EXPECT_EQ(run.code, f.code) << what;
        EXPECT_EQ(run.Boxes(), f.boxes) << what;
        EXPECT_EQ(run.c_dirs.count("AFTER"), f.code == 1 ? 1u : 0u) << what;
        bool noted = false;
        Texts told = run.Notes();
        for (const std::string& failure : run.Failures()) told.push_back(failure);
        for (const std::string& note : told)
          noted = noted || note.find("C:\\APP\\OLD.DAT") != std::string::npos;
        EXPECT_EQ(noted, f.noted) << what;
        continue;
      }
      EXPECT_EQ(run.File("APP/OLD.DAT"), room.new_data) << what;
      EXPECT_EQ(in_app, f.written) << what;
      EXPECT_EQ(run.code, 1) << what;
      EXPECT_EQ(run.Boxes(), Texts{}) << what;
      // The transcript names the file written, as for any copy.
      Texts creates = run.FileOps("create");
      EXPECT_NE(std::find(creates.begin(), creates.end(), "C:\\APP\\OLD.DAT"), creates.end()) << what;
      Texts writes = run.FileOps("write");
      EXPECT_NE(std::find(writes.begin(), writes.end(), "C:\\APP\\OLD.DAT"), writes.end()) << what;
    }
  }
}

}  // namespace
