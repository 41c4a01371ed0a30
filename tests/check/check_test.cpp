// The script checker: one small script per finding, each reported at its
// line, and the demo disk checks clean.
#include "check/check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kDemo = fs::path(INFSETUP_SOURCE_DIR) / "examples" / "demo";

// A file of the case's disk: copied from the demo disk, or with its bytes
// given; `damage` flips a byte at that offset of the copy.
struct DiskFile {
  std::string name;
  std::string demo_file;  // empty: `bytes`
  std::string bytes;
  long damage = -1;
};

struct Case {
  const char* what;
  std::string script;
  int line;
  const char* code;
  Severity severity;
  std::string in_message = "";  // a text the message must hold
  std::vector<DiskFile> files = {};
};

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

std::string Repeat(char c, size_t n) { return std::string(n, c); }

class CheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("check_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  CheckReport Check(const std::string& script, const std::vector<DiskFile>& files, const std::string& sub) {
    fs::path disk = dir_ / sub;
    fs::create_directories(disk);
    for (const DiskFile& f : files) {
      fs::path to = disk / f.name;
      if (!f.demo_file.empty()) {
        fs::copy_file(kDemo / f.demo_file, to, fs::copy_options::overwrite_existing);
      } else {
        std::ofstream(to, std::ios::binary) << f.bytes;
      }
      if (f.damage >= 0) {
        std::fstream io(to, std::ios::binary | std::ios::in | std::ios::out);
        io.seekg(f.damage);
        char c = 0;
        io.get(c);
        io.seekp(f.damage);
        io.put(static_cast<char>(c ^ 0x5A));
      }
    }
    std::ofstream(disk / "INSTALL.INF", std::ios::binary) << script;
    CheckSetup setup;
    setup.disk_dir = disk.string();
    setup.script_path = (disk / "INSTALL.INF").string();
    return CheckScript(setup);
  }

  fs::path dir_;
};

std::string Shown(const CheckReport& report) {
  std::string out;
  for (const Finding& f : report.findings)
    out += std::to_string(f.line) + (f.severity == Severity::Error ? " error " : " warning ") + f.code +
           ": " + f.message + "\n";
  return out;
}

// After the script's own lines, a section that gives every label used a
// target, so that a case shows only its own finding.
const std::string kEnd = "[exit]:a\r\n\"a\"\r\n[exit]:b\r\n\"b\"\r\n";

TEST_F(CheckTest, EachFindingAtItsLine) {
  const std::vector<Case> cases = {
      // Headers and labels.
      {"two blanks in a keyword", Join({"[get  data]", "Name,x"}), 1, "unknown-section", Severity::Warning,
       "did you mean [get data]"},
      {"a blank before a keyword", Join({"[ dos]", "md,C:\\X"}), 1, "unknown-section", Severity::Warning,
       "did you mean [dos]"},
      {"a keyword cut short", Join({"[progman.group]", "G"}), 1, "unknown-section", Severity::Warning,
       "[progman.groups]"},
      {"a recognised section without lines", Join({"[message]", "[dos]", "md,C:\\X"}), 1, "empty-section",
       Severity::Error},
      {"a label that is nowhere", Join({"[Goto]", "nowhere"}), 2, "missing-label", Severity::Error},
      {"a label on a section without lines", Join({"[Goto]", "end", "[exit]:end", "[dos]", "md,C:\\X"}), 2,
       "missing-label", Severity::Error, "without lines"},
      {"a label found by its beginning first",
       Join({"[Goto]", "end", "[exit]:endinstall", "\"Bye\"", "[exit]:end", "\"Done\""}), 2, "shadowed-label",
       Severity::Warning, "endinstall"},
      {"a label twice", Join({"[Goto]", "fin", "[exit]:fin", "\"a\"", "[exit]:fin", "\"b\""}), 5,
       "duplicate-label", Severity::Warning},
      {"a section after an exit", Join({"[exit]", "\"a\"", "[message]", "\"b\""}), 3, "unreachable-section",
       Severity::Warning},
      // Missing fields, section by section.
      {"verify without its argument", Join({"[verify]", "f", "Y,a"}) + kEnd, 2, "missing-field",
       Severity::Error, "[VERIFY]"},
      {"a d test without its path", Join({"[verify]", "d,1000", "Y,a"}) + kEnd, 2, "missing-field",
       Severity::Error},
      {"a verify Y line without its label", Join({"[verify]", "v,3", "Y"}) + kEnd, 3, "missing-field",
       Severity::Error},
      {"a verify N line without its label", Join({"[verify]", "v,3", "N"}) + kEnd, 3, "missing-field",
       Severity::Error},
      {"get data entry line without its default", Join({"[get data]", "\"t\"", "Name", "Y,a", "N,b"}) + kEnd,
       3, "missing-field", Severity::Error, "[GET DATA]"},
      {"get data without a Y line", Join({"[get data]", "\"t\"", "Name,x"}) + kEnd, 3, "missing-field",
       Severity::Error, "no Y line"},
      {"get data Y line without its label", Join({"[get data]", "Name,x", "Y", "N,b"}) + kEnd, 3,
       "missing-field", Severity::Error},
      {"get data without a line after Y", Join({"[get data]", "Name,x", "Y,a"}) + kEnd, 3, "missing-field",
       Severity::Error, "Cancel"},
      {"get data Cancel line without its label", Join({"[get data]", "Name,x", "Y,a", "N"}) + kEnd, 4,
       "missing-field", Severity::Error, "the Cancel (the line after the Y line) line has no field 2"},
      {"Ask without a Y line", Join({"[Ask]", "\"Go?\"", "N,b"}) + kEnd, 3, "missing-field", Severity::Error,
       "[ASK]"},
      {"Ask whose texts end at a line that is not the Y line",
       Join({"[Ask]", "\"Go?\"", "y,a", "N,b"}) + kEnd, 3, "missing-field", Severity::Error,
       "finds no Y line"},
      {"Ask whose texts end at a line that is not the Y line: a lower-case y",
       Join({"[Ask]", "\"Go?\"", "y,a", "N,b"}) + kEnd, 3, "lower-case-yn", Severity::Warning, "capital Y"},
      {"Ask of texts only", Join({"[Ask]", "\"Go?\"", "\"Sure?\""}) + kEnd, 3, "missing-field",
       Severity::Error, "finds no Y line"},
      {"Ask Y line without its label", Join({"[Ask]", "\"Go?\"", "Y", "N,b"}) + kEnd, 3, "missing-field",
       Severity::Error},
      {"Ask without an N line", Join({"[Ask]", "\"Go?\"", "Y,a"}) + kEnd, 3, "missing-field", Severity::Error,
       "no line follows the Y line: NO ends the run"},
      {"Ask N line without its label", Join({"[Ask]", "\"Go?\"", "Y,a", "N"}) + kEnd, 4, "missing-field",
       Severity::Error, "the N line has no field 2"},
      {"an option line without its sixth field",
       Join({"[options]", "C:\\", "P,\"Prog\",1,K,1", "Y,a", "N,b"}) + kEnd, 3, "missing-field",
       Severity::Error, "field 6"},
      {"options without a Y line", Join({"[options]", "C:\\", "P,\"Prog\",1,K,1,"}) + kEnd, 3,
       "missing-field", Severity::Error, "[OPTIONS]"},
      {"options with more option lines than the dialog reads",
       [] {
         std::vector<std::string> lines = {"[options]", "C:\\"};
         for (int i = 0; i < 11; ++i) lines.push_back("P" + std::to_string(i) + ",\"P\",1,K,1,");
         lines.push_back("Y,a");
         lines.push_back("N,b");
         return Join(lines);
       }() +
           kEnd,
       13, "missing-field", Severity::Error, "reads 10 option lines and finds no Y line after them"},
      {"options Y line without its label",
       Join({"[options]", "C:\\", "P,\"Prog\",1,K,1,", "Y", "N,b"}) + kEnd, 4, "missing-field",
       Severity::Error},
      {"options without a line after Y", Join({"[options]", "C:\\", "P,\"Prog\",1,K,1,", "Y,a"}) + kEnd, 4,
       "missing-field", Severity::Error, "no line follows the Y line: Cancel ends the run"},
      {"options Cancel line without its label",
       Join({"[options]", "C:\\", "P,\"Prog\",1,K,1,", "Y,a", "N"}) + kEnd, 5, "missing-field",
       Severity::Error, "the Cancel (the line after the Y line) line has no field 2"},
      {"a language line without its label", Join({"[lang-opts]", "a,\"A\",Default", "b"}) + kEnd, 3,
       "missing-field", Severity::Error, "[LANG-OPTS]"},
      {"copy without its destination", Join({"[dos]", "copy,A:\\INSTALL.INF"}), 2, "missing-field",
       Severity::Error, "[DOS]"},
      {"copy without its source", Join({"[dos]", "copy"}), 2, "missing-field", Severity::Error, "field 2"},
      {"del without its file", Join({"[dos]", "del"}), 2, "missing-field", Severity::Error},
      {"md without its directory", Join({"[dos]", "md"}), 2, "missing-field", Severity::Error},
      {"cd without its directory", Join({"[dos]", "cd"}), 2, "missing-field", Severity::Error},
      {"pif without its directory", Join({"[dos]", "pif"}), 2, "missing-field", Severity::Error},
      {"unarc without its archive", Join({"[dos]", "unarc,C:\\X\\"}), 2, "missing-field", Severity::Error,
       "field 3"},
      {"merge erase without its section", Join({"[merge]", "C:\\A.INI", "erase"}), 3, "missing-field",
       Severity::Error, "[MERGE]"},
      {"merge add without its value", Join({"[merge]", "C:\\A.INI", "add,s,k"}), 3, "missing-field",
       Severity::Error, "field 4"},
      // Limits.
      {"a Goto label of 21 characters", Join({"[Goto]", Repeat('g', 21)}), 2, "too-long", Severity::Error},
      {"an exit line of 151 characters", Join({"[exit]", "\"" + Repeat('e', 150)}), 2, "too-long",
       Severity::Error},
      {"a message line of 151 characters", Join({"[message]", "\"c\"", "\"" + Repeat('m', 150)}), 3,
       "too-long", Severity::Error},
      {"an inform text of 151 characters", Join({"[inform]", "\"" + Repeat('i', 151) + "\""}), 2, "too-long",
       Severity::Error},
      {"a quoted dos line of 131 characters", Join({"[dos]", "\"" + Repeat('q', 129) + "\""}), 2, "too-long",
       Severity::Error},
      {"an md path of 131 characters",
       Join({"[dos]", "md,C:\\" +
                          [] {
                            std::string p;
                            for (int i = 0; i < 16; ++i) p += "ABCDEFGH\\";
                            return p + "ABCD";
                          }()}),
       2, "too-long", Severity::Error},
      {"a program line of 129 characters", Join({"[dos]", Repeat('p', 125) + ".EXE"}), 2, "too-long",
       Severity::Error},
      {"a verify path of 145 characters", Join({"[verify]", "f,C:\\" + Repeat('f', 142), "Y,a"}) + kEnd, 2,
       "too-long", Severity::Error},
      {"a variable name of 20 characters", Join({"[get data]", Repeat('n', 20) + ",x", "Y,a", "N,b"}) + kEnd,
       2, "too-long", Severity::Error},
      {"an option name of 20 characters",
       Join({"[options]", "C:\\", Repeat('o', 20) + ",\"P\",1,K,1,", "Y,a", "N,b"}) + kEnd, 3, "too-long",
       Severity::Error},
      {"an option count of 10 characters",
       Join({"[options]", "C:\\", "P,\"P\",1234567890,K,1,", "Y,a", "N,b"}) + kEnd, 3, "too-long",
       Severity::Error},
      {"an option label past 59 characters",
       Join({"[options]", "C:\\", "P,\"" + Repeat('l', 50) + "\",350,K,1000,", "Y,a", "N,b"}) + kEnd, 3,
       "too-long", Severity::Error},
      {"a language code of 20 characters", Join({"[lang-opts]", Repeat('c', 20) + ",\"C\",Default"}), 2,
       "too-long", Severity::Error},
      {"an INI key of 30 characters", Join({"[merge]", "C:\\A.INI", "add,s," + Repeat('k', 30) + ",v"}), 3,
       "too-long", Severity::Error},
      {"eleven option lines",
       Join({"[options]", "C:\\", "A,a,,,,", "B,b,,,,", "C,c,,,,", "D,d,,,,", "E,e,,,,", "F,f,,,,", "G,g,,,,",
             "H,h,,,,", "I,i,,,,", "J,j,,,,", "K,k,,,,", "Y,a", "N,b"}) +
           kEnd,
       13, "missing-field", Severity::Error, "10 option lines"},
      {"eight language lines",
       Join({"[lang-opts]", "a,A,Default", "b,B", "c,C", "d,D", "e,E", "f,F", "g,G", "h,H"}) +
           Join({"[exit]:c", "\"c\"", "[exit]:d", "\"d\"", "[exit]:e", "\"e\"", "[exit]:f", "\"f\"",
                 "[exit]:g", "\"g\"", "[exit]:h", "\"h\""}) +
           kEnd,
       9, "too-many-rows", Severity::Warning},
      {"eleven message lines",
       Join({"[message]", "\"c\"", "\"1\"", "\"2\"", "\"3\"", "\"4\"", "\"5\"", "\"6\"", "\"7\"", "\"8\"",
             "\"9\"", "\"10\"", "\"11\""}),
       13, "too-many-rows", Severity::Warning},
      // Letters and keywords.
      {"a verify letter that tests nothing", Join({"[verify]", "x,3", "N,b"}) + kEnd, 2, "unknown-test",
       Severity::Warning},
      {"a lower-case y in verify", Join({"[verify]", "v,3", "y,a", "N,b"}) + kEnd, 3, "lower-case-yn",
       Severity::Warning},
      {"a lower-case y in Ask", Join({"[Ask]", "\"Go?\"", "y,a", "N,b"}) + kEnd, 3, "lower-case-yn",
       Severity::Warning},
      {"an o test no option begins with", Join({"[verify]", "o,Tutor", "N,b"}) + kEnd, 2, "unknown-option",
       Severity::Warning},
      {"a program line a keyword captures", Join({"[dos]", "cdplayer.exe"}), 2, "keyword-capture",
       Severity::Warning, "cd command"},
      {"a merge line that is no command", Join({"[merge]", "C:\\A.INI", "ad,s,k,v"}), 3, "ignored-line",
       Severity::Warning},
      {"an About box without a product", Join({"[inform]", "AboutBox"}), 2, "missing-field",
       Severity::Warning},
      {"languages without a Default", Join({"[lang-opts]", "a,A", "b,B"}) + kEnd, 2, "no-default",
       Severity::Warning},
      {"an exit text without quotes", Join({"[exit]", "Done."}), 2, "unquoted-text", Severity::Warning,
       "one."},
      // Variables.
      {"a variable not entered on every path",
       Join({"[verify]", "v,3", "Y,skip", "[get data]", "T,C:\\A", "Y,go", "N,go", "[message]:skip", "\"x\"",
             "[message]:go", "\"&T\""}),
       11, "undefined-on-path", Severity::Error},
      {"a variable no section enters", Join({"[message]", "\"&Nobody\""}), 2, "undefined-variable",
       Severity::Error},
      {"a reference by abbreviation",
       Join({"[get data]", "Target,C:\\A", "Y,go", "N,go", "[message]:go", "\"&Targ\""}), 6,
       "abbreviated-reference", Severity::Warning, "Target"},
      {"an ampersand meant literally", Join({"[message]", "\"Smith & Sons\""}), 2, "literal-ampersand",
       Severity::Error},
      {"a semicolon inside quotes", Join({"[message]", "\"Total; more\""}), 2, "semicolon-in-quotes",
       Severity::Warning, "\"Total"},
      {"blanks lost in a program line", Join({"[dos]", "notepad.exe C:\\X"}), 2, "lost-blanks",
       Severity::Warning, "notepad.exeC:\\X"},
      {"blanks lost in a label", Join({"[Goto]", "my label", "[exit]:my label", "\"x\""}), 2, "lost-blanks",
       Severity::Warning},
      // Paths, items and the disk.
      {"a path shortened to 8.3", Join({"[dos]", "md,C:\\LONGDIRECTORY\\SUB"}), 2, "shortened-path",
       Severity::Warning, "C:\\LONGDIRE\\SUB"},
      {"a default value shortened to 8.3",
       Join({"[get data]", "Dir,\"C:\\MY PROGRAMS\"", "Y,a", "N,b"}) + kEnd, 2, "shortened-path",
       Severity::Warning, "C:\\MY PROGR"},
      {"an item reduced to an argument's name",
       Join({"[progman.groups]", "G", "[G]", "\"Read\",\"C:\\APP\\VIEW.EXE A:\\README.TXT\""}),
       4,
       "bare-name",
       Severity::Warning,
       "becomes README.TXT",
       {{"README.TXT", "", "read me"}}},
      {"a copy from a file the disk lacks", Join({"[dos]", "copy,A:\\NOFILE.EXE,C:\\X.EXE"}), 2,
       "missing-file", Severity::Error, "A:\\NOFILE.EXE"},
      {"a directory copy from a directory the disk lacks", Join({"[dos]", "copy,A:\\NODIR\\*.*,C:\\X"}), 2,
       "missing-file", Severity::Error},
      {"an archive the disk lacks", Join({"[dos]", "unarc,C:\\X\\,A:\\NONE.LZH"}), 2, "missing-file",
       Severity::Error},
      {"a member the archive lacks",
       Join({"[dos]", "unarc,C:\\X\\NOPE.TXT,A:\\DOCS.LZH"}),
       2,
       "missing-member",
       Severity::Error,
       "NOPE.TXT",
       {{"DOCS.LZH", "DOCS.LZH"}}},
      {"a damaged archive",
       Join({"[dos]", "unarc,C:\\X\\,A:\\DOCS.LZH"}),
       2,
       "damaged-archive",
       Severity::Error,
       "",
       {{"DOCS.LZH", "DOCS.LZH", "", 40}}},
      // Where the run goes otherwise than the lines suggest.
      {"a section after a byte 0x1A", "[dos]\r\nmd,C:\\X\r\n\x1A\r\n[message]\r\n\"b\"\r\n", 4,
       "unreachable-section", Severity::Warning, "0x1A on line 3"},
      {"a 0x1A inside a line ends the scans as well", "[dos]\r\nmd,C:\\X\x1A\r\n[message]\r\n\"b\"\r\n", 3,
       "unreachable-section", Severity::Warning, "0x1A on line 2"},
      {"a Y line between two verify texts",
       Join({"[verify]", "f,C:\\X", "\"one\"", "Y,a", "\"two\"", "N,b"}) + kEnd, 4, "ignored-line",
       Severity::Warning, "never tested"},
      {"a Y line after a verify text that no N line follows",
       Join({"[verify]", "f,C:\\X", "\"one\"", "Y,a"}) + kEnd, 4, "ignored-line", Severity::Warning,
       "never tested"},
      {"an inform text after an n line", Join({"[inform]", "\"one\"", "n", "\"two\""}), 4, "ignored-line",
       Severity::Warning, "never shown"},
      {"an item whose program is on the disk",
       Join({"[progman.groups]", "G", "[G]", "\"App\",C:\\APP\\APP.EXE"}),
       4,
       "bare-name",
       Severity::Warning,
       "distribution disk",
       {{"APP.EXE", "", "MZ"}}},
      {"an item with an empty command", Join({"[progman.groups]", "G", "[G]", "\"App\","}), 4, "refused-item",
       Severity::Warning, "no command line"},
      {"an item whose command holds a comma",
       Join({"[progman.groups]", "G", "[G]", "\"App\",\"C:\\APP\\APP.EXE a,b\""}), 4, "refused-item",
       Severity::Warning, "not two numbers"},
      {"an item whose command holds a ')'",
       Join({"[progman.groups]", "G", "[G]", "\"App\",C:\\APP\\A(1).EXE"}), 4, "refused-item",
       Severity::Warning, "cannot read"},
      {"a refused item's icon index read from the handler's working string",
       Join({"[progman.groups]", "G", "[G]", "\"App\",C:\\APP\\A(1).EXE,,1234567890"}), 4, "refused-item",
       Severity::Warning, ",-13035)]"},
      {"an md written with '='", Join({"[dos]", "md=C:\\EQ"}), 2, "missing-field", Severity::Error,
       "'md=C:\\EQ'"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    CheckReport report = Check(c.script, c.files, "case" + std::to_string(i));
    ASSERT_TRUE(report.loaded) << report.error;
    bool found = false;
    for (const Finding& f : report.findings)
      if (f.line == c.line && f.code == c.code && f.severity == c.severity &&
          f.message.find(c.in_message) != std::string::npos)
        found = true;
    EXPECT_TRUE(found) << "wanted line " << c.line << " " << c.code << "; got:\n" << Shown(report);
  }
}

// A script without faults of the kinds above gives nothing, so that each
// case's finding is its own.
TEST_F(CheckTest, SoundScriptsGiveNoFindings) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"labels, a variable and a copy",
       Join({"[get data]", "\"Where?\"", "Target,C:\\APP", "Y,go", "N,stop", "[dos]:go", "md,&Target",
             "copy,A:\\INSTALL.INF,&Target\\INSTALL.INF", "[exit]:stop", "\"Stopped.\""})},
      {"a Goto of exactly 20 characters",
       Join({"[Goto]", Repeat('g', 20), "[exit]:" + Repeat('g', 20), "\"x\""})},
      {"a quoted program line keeps its blanks", Join({"[dos]", "\"notepad.exe C:\\X\""})},
  };
  for (const auto& [what, script] : cases) {
    SCOPED_TRACE(what);
    CheckReport report = Check(script, {}, "sound");
    ASSERT_TRUE(report.loaded) << report.error;
    EXPECT_TRUE(report.findings.empty()) << Shown(report);
  }
}

// Findings the rules do not give, though a near case does.
TEST_F(CheckTest, WhatIsNotReported) {
  const std::vector<Case> cases = {
      {"a language line without a button, not marked Default, is never jumped to",
       Join({"[lang-opts]", "a,A,Default", "b,B", "c,C", "d,D", "e,E", "f,F", "g,G", "h,H"}) +
           Join({"[exit]:b", "\"b\"", "[exit]:c", "\"c\"", "[exit]:d", "\"d\"", "[exit]:e", "\"e\"",
                 "[exit]:f", "\"f\"", "[exit]:g", "\"g\""}) +
           kEnd,
       9, "missing-label", Severity::Error},
      {"an item whose argument's name is on no search path",
       Join({"[progman.groups]", "G", "[G]", "\"Read\",\"C:\\APP\\VIEW.EXE C:\\APP\\README.TXT\""}), 4,
       "bare-name", Severity::Warning},
      {"an item found by its own program's name on the search path",
       Join({"[dos]", "copy,A:\\README.TXT,C:\\WINDOWS\\README.TXT", "[progman.groups]", "G", "[G]",
             "\"Read\",\"C:\\APP\\README.TXT\""}),
       6,
       "bare-name",
       Severity::Warning,
       "",
       {{"README.TXT", "", "read me"}}},
      {"a verify Y line after the last text before an N line is tested",
       Join({"[verify]", "f,C:\\X", "\"one\"", "Y,a", "N,b"}) + kEnd, 4, "ignored-line", Severity::Warning},
      {"a target ending in ':' unpacks every member",
       Join({"[dos]", "unarc,C:,A:\\DOCS.LZH"}),
       2,
       "missing-member",
       Severity::Error,
       "",
       {{"DOCS.LZH", "DOCS.LZH"}}},
      {"a section a dialog text reads by a dotted reference",
       Join({"[inform]", "\"hello.world\"", "[hello]", "world=Hello"}), 3, "unknown-section",
       Severity::Warning},
      {"a keyword written whole", Join({"[dos]", "cd,C:\\"}), 2, "keyword-capture", Severity::Warning},
      {"a NUL ends a comment, and the rest of its line is a line of the image",
       std::string("[dos]\r\n; a note\0more words\r\n", 28), 2, "lost-blanks", Severity::Warning},
      {"blanks around separators", Join({"[Goto]", "  fin  ", "[exit]:fin", "\"x\""}), 2, "lost-blanks",
       Severity::Warning},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    CheckReport report = Check(c.script, c.files, "not" + std::to_string(i));
    ASSERT_TRUE(report.loaded) << report.error;
    for (const Finding& f : report.findings)
      EXPECT_FALSE(f.line == c.line && f.code == c.code) << Shown(report);
  }
}

TEST_F(CheckTest, TheDemoChecksClean) {
  CheckSetup setup;
  setup.disk_dir = kDemo.string();
  setup.script_path = (kDemo / "install.inf").string();
  CheckReport report = CheckScript(setup);
  ASSERT_TRUE(report.loaded) << report.error;
  EXPECT_TRUE(report.findings.empty()) << Shown(report);
}

TEST_F(CheckTest, AnUnreadableScriptIsReported) {
  CheckSetup setup;
  setup.disk_dir = dir_.string();
  setup.script_path = (dir_ / "INSTALL.INF").string();
  CheckReport report = CheckScript(setup);
  EXPECT_FALSE(report.loaded);
  EXPECT_FALSE(report.error.empty());
}

}  // namespace
