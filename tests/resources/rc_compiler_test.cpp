// The resource compiler: a small script through every statement and field,
// texts and escapes, style expressions, and malformed scripts with the line
// the error is reported on.
#define INFSETUP_RC_NO_MAIN
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../../tools/rc/rc.cpp"

namespace {

// Includes the resource compiler's source with its main switched off and drives it at three
// levels. CompileScript turns script text into a Script or an Error with a line number, CLiteral
// turns bytes into C++ source text, and Main goes from an input file to an output file with an
// exit status. The helpers build image rows of one script line each, which lets the error tests
// work out line numbers by counting. The tests of Main write to a directory of their own and read
// the result back.
std::string Row(char fill) { return std::string(32, fill); }

// Each row takes exactly one script line, so count rows move whatever follows down by count lines.
std::string ImageRows(int count, const std::string& row) {
  std::string s;
  for (int i = 0; i < count; ++i) s += "  \"" + row + "\"\n";
  return s;
}

// Two levels of escapes meet here: \\t reaches the compiler as backslash and t, while \xC3\xA9
// reaches it as two raw bytes. The script also covers a hexadecimal id, a text joined across
// lines, the highest id, and a dialog whose CAPTION stands before its STYLE.
const char kScript[] =
    "// a comment line\n"
    "MODULE \"DEMO\"\n"
    "STRINGTABLE\n"
    "BEGIN\n"
    "  1 \"plain\"\n"
    "  0x20 \"tab\\there \\\"quoted\\\" back\\\\slash\\nnext\"  // trailing comment\n"
    "  65535 \"joined \" \"from \"\n"
    "        \"three\"\n"
    "  7 \"caf\xC3\xA9 \xE2\x82\xAC \\x41\\x7f\"\n"
    "END\n"
    "DIALOG 460 1000, -100, 37, 16\n"
    "STYLE WS_POPUP | WS_VISIBLE | DS_SETFONT\n"
    "FONT 4, \"Helv\"\n"
    "BEGIN\n"
    "  CONTROL \"Quit\", 1, \"BUTTON\", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, -1, -1, 39, "
    "18\n"
    "  CONTROL \"\", -1, \"stext\", 0x80 | WS_CHILD | 0x0003, -32768, 32767, 0, 0\n"
    "END\n"
    "DIALOG 9 1, 2, 3, 4\n"
    "CAPTION \"cap\"\n"
    "STYLE 0x80C00080\n"
    "BEGIN\n"
    "END\n";

TEST(RcCompiler, EveryFieldOfASmallScriptComesThrough) {
  // The cursor has 31 blank rows and a marked last one, so a lost or shifted row shows up at index
  // 31. The icon row uses each upper-case pixel character.
  const std::string source = std::string(kScript) + "CURSOR 500 HOTSPOT 3, 31\nBEGIN\n" +
                             ImageRows(31, Row('.')) + "  \"~0F.............................\"\nEND\n" +
                             "ICON 1000\nBEGIN\n" + ImageRows(32, "0123456789ABCDEF~.0123456789ABCD") +
                             "END\n";
  rc::Script s;
  rc::Error e;
  ASSERT_TRUE(rc::CompileScript(source, &s, &e)) << e.line << ": " << e.message;

  EXPECT_EQ(s.module_name, "DEMO");
  // The size is checked before the indexing below, so a missing id is reported as a wrong count
  // first.
  ASSERT_EQ(s.strings.size(), 4u);
  EXPECT_EQ(s.strings[1], "plain");
  EXPECT_EQ(s.strings[0x20], "tab\there \"quoted\" back\\slash\nnext");
  EXPECT_EQ(s.strings[65535], "joined from three");
  // The euro sign's three bytes E2 82 AC become the single byte 80, and C3 A9 becomes E9. The
  // escapes \x41 and \x7f give their bytes directly.
  EXPECT_EQ(s.strings[7], "caf\xE9 \x80 A\x7F");  // UTF-8 in the file, Windows-1252 in the table

  ASSERT_EQ(s.dialogs.size(), 2u);
  const rc::Dialog& d = s.dialogs[0];
  EXPECT_EQ(d.id, 460);
  // 0x80000000, 0x10000000 and 0x40 combined with OR.
  EXPECT_EQ(d.style, 0x90000040u);
  EXPECT_EQ(d.x, 1000);
  EXPECT_EQ(d.y, -100);
  EXPECT_EQ(d.cx, 37);
  EXPECT_EQ(d.cy, 16);
  EXPECT_EQ(d.caption, "");
  EXPECT_TRUE(d.has_font);
  EXPECT_EQ(d.font_face, "Helv");
  EXPECT_EQ(d.font_points, 4);
  ASSERT_EQ(d.controls.size(), 2u);
  const rc::Control& quit = d.controls[0];
  EXPECT_EQ(quit.text, "Quit");
  EXPECT_EQ(quit.id, 1);
  EXPECT_EQ(quit.class_name, "BUTTON");
  EXPECT_EQ(quit.style, 0x50010001u);
  EXPECT_EQ(quit.x, -1);
  EXPECT_EQ(quit.y, -1);
  EXPECT_EQ(quit.cx, 39);
  EXPECT_EQ(quit.cy, 18);
  const rc::Control& line = d.controls[1];
  // Ids are kept in 16 bits, so the -1 in the script reads back as 65535.
  EXPECT_EQ(line.id, 0xFFFF);
  EXPECT_EQ(line.class_name, "stext");
  // Names and numbers mix in one expression: 0x80, 0x40000000 and 3 give 0x40000083. WS_VISIBLE is
  // absent because the script does not name it; no default bits are added.
  EXPECT_EQ(line.style, 0x40000083u);
  // The two ends of the signed 16-bit range are still accepted; 40000 is refused in the test
  // below.
  EXPECT_EQ(line.x, -32768);
  EXPECT_EQ(line.y, 32767);

  const rc::Dialog& plain = s.dialogs[1];
  EXPECT_EQ(plain.style, 0x80C00080u);
  EXPECT_EQ(plain.caption, "cap");
  // The style 0x80C00080 lacks the 0x40 bit, so leaving out FONT is valid.
  EXPECT_FALSE(plain.has_font);
  EXPECT_TRUE(plain.controls.empty());

  ASSERT_EQ(s.cursors.size(), 1u);
  EXPECT_EQ(s.cursors[0].id, 500);
  EXPECT_EQ(s.cursors[0].hot_x, 3);
  // 31 is the highest hot spot coordinate in a 32-pixel image; 32 is an error.
  EXPECT_EQ(s.cursors[0].hot_y, 31);
  EXPECT_EQ(s.cursors[0].rows[31], "~0F.............................");
  ASSERT_EQ(s.icons.size(), 1u);
  EXPECT_EQ(s.icons[0].hot_x, 16);  // the centre when no HOTSPOT is given
  EXPECT_EQ(s.icons[0].hot_y, 16);
  EXPECT_EQ(s.icons[0].rows[0], "0123456789ABCDEF~.0123456789ABCD");
}

TEST(RcCompiler, MalformedScriptsFailOnTheLineOfTheError) {
  const std::string cursor_head = "CURSOR 500\nBEGIN\n";
  struct Case {
    std::string script;
    int line;
    // A fragment that the message must contain, so the rest of the wording is free to change.
    const char* message;
  } cases[] = {
      {"STRINGTABLE\nBEGIN\n  1 \"a\"\n  1 \"b\"\nEND\n", 4, "defined twice"},
      {"STRINGTABLE\nBEGIN\n  70000 \"a\"\nEND\n", 3, "out of range"},
      {"STRINGTABLE\nBEGIN\n  1 \"open\nEND\n", 3, "unterminated string"},
      {"STRINGTABLE\nBEGIN\n\n  1 \"bad \\q\"\nEND\n", 4, "unknown escape"},
      {"STRINGTABLE\nBEGIN\n  1 \"nul \\x00\"\nEND\n", 3, "NUL"},
      {"STRINGTABLE\nBEGIN\n  1 \"arrow \xE2\x86\x92\"\nEND\n", 3, "U+2192"},
      {"STRINGTABLE\nBEGIN\n  1 \"cut \xC3\"\nEND\n", 3, "UTF-8"},
      {"STRINGTABLE\nBEGIN\n  1 \"a\"\n", 4, "resource number"},
      {"DIALOG 1 0, 0, 1, 1\nSTYLE WS_POPUP | WS_NOSUCH\nBEGIN\nEND\n", 2, "WS_NOSUCH"},
      {"DIALOG 1 0, 0, 1, 1\nSTYLE WS_POPUP\nFONT 8, \"Helv\"\nBEGIN\nEND\n", 1, "DS_SETFONT"},
      {"DIALOG 1 0, 0, 1, 1\nSTYLE DS_SETFONT\nBEGIN\nEND\n", 1, "FONT"},
      {"DIALOG 1 0, 0, 1, 1\nBEGIN\nEND\n", 1, "no STYLE"},
      {"DIALOG 1 0, 0, 1\nSTYLE 0\nBEGIN\nEND\n", 2, "','"},
      {"DIALOG 1 0, 0, 1, 1\nSTYLE 0\nBEGIN\n  CONTROL \"a\", 1, \"BUTTON\", 0, 0, 40000, 1, 1\nEND\n", 4,
       "out of range"},
      {"DIALOG 1 0, 0, 1, 1\nSTYLE 0\nBEGIN\n  CONTROL \"a\" 1, \"BUTTON\", 0, 0, 0, 1, 1\nEND\n", 4, "','"},
      {cursor_head + ImageRows(31, Row('.')) + "END\n", 34, "32 rows"},
      {cursor_head + ImageRows(33, Row('.')) + "END\n", 35, "32 rows"},
      {cursor_head + ImageRows(5, Row('.')) + "  \"" + std::string(31, '.') + "\"\n", 8, "32 characters"},
      {cursor_head + ImageRows(2, Row('.')) + ImageRows(1, Row('5')) + ImageRows(29, Row('.')) + "END\n", 5,
       "not a cursor pixel"},
      {"ICON 1000\nBEGIN\n" + ImageRows(1, Row('G')), 3, "not an icon pixel"},
      {"CURSOR 500 HOTSPOT 32, 0\nBEGIN\nEND\n", 1, "out of range"},
      {"STRINGTABLE\nBEGIN\nEND\nFROB\n", 4, "unknown statement"},
      {"STRINGTABLE\nBEGIN\nEND\n  # \n", 4, "unexpected character"},
      {"STRINGTABLE\nBEGIN\n  12ab \"x\"\nEND\n", 3, "malformed number"},
  };
  for (const Case& c : cases) {
    // Fresh objects for each case, so a line or message left from the previous one cannot pass.
    rc::Script s;
    rc::Error e;
    EXPECT_FALSE(rc::CompileScript(c.script, &s, &e)) << c.script;
    EXPECT_EQ(e.line, c.line) << c.script << "\n" << e.message;
    EXPECT_NE(e.message.find(c.message), std::string::npos) << e.message;
  }
}

// Bytes outside printable ASCII become octal escapes of three digits. Octal stops after three
// digits, while a hexadecimal escape would take in a following digit: E9 and then '1' is written
// \3511, which reads as \351 and 1. The inputs are split into adjacent literals for the same
// reason.
TEST(RcCompiler, LiteralsKeepEveryByte) {
  struct Case {
    std::string bytes;
    const char* literal;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c\nd", "\"a\\\"b\\\\c\\nd\""},
      {"\xE9"
       "1",
       "\"\\3511\""},  // the digit after the escape stays a digit
      {"\t\x7F\x80", "\"\\011\\177\\200\""},
      {"?"
       "?=",
       "\"\\077\\077=\""},  // no trigraph can form
  };
  for (const Case& c : cases) EXPECT_EQ(rc::CLiteral(c.bytes), c.literal);
}

// Runs rc::Main on real files. The directory name holds the process id and the test name, so tests
// running in parallel do not share files.
class RcMain : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("rc_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  int Run(const std::string& script, std::string* messages, const char* symbol = "kDemo") {
    // The temporary stream is closed at the end of this statement, so the script is fully on disk
    // before Main opens it. Opening it truncates, so a second Run replaces the first script.
    std::ofstream(dir_ / "demo.rc") << script;
    const std::string in = (dir_ / "demo.rc").string(), out = (dir_ / "demo_rc.cpp").string();
    // Main takes writable char pointers, so the arguments live in strings that outlast the call.
    // The 4 passed below includes the program name.
    std::string args[] = {"infsetup_rc", in, out, symbol};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data()};
    std::ostringstream err;
    const int status = rc::Main(4, argv, err);
    *messages = err.str();
    return status;
  }
  std::string Output() const {
    std::ifstream in(dir_ / "demo_rc.cpp");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool OutputExists() const { return std::filesystem::exists(dir_ / "demo_rc.cpp"); }

  std::filesystem::path dir_;
};

TEST_F(RcMain, WritesTheTableUnderTheGivenSymbol) {
  std::string messages;
  ASSERT_EQ(Run("STRINGTABLE\nBEGIN\n  500 \"QUIT\"\nEND\n", &messages), 0) << messages;
  const std::string out = Output();
  EXPECT_NE(out.find("{500, \"QUIT\"}"), std::string::npos) << out;
  EXPECT_NE(out.find("extern const ResourceTable kDemo;"), std::string::npos);
  EXPECT_NE(out.find("\"DEMO\""), std::string::npos);  // module name from the file name
  // A pointer and its count go into the table together; an absent kind is written as a null
  // pointer with 0.
  EXPECT_NE(out.find("kStrings, 1"), std::string::npos);
  EXPECT_NE(out.find("nullptr, 0"), std::string::npos);  // no dialogs, cursors, icons
}

TEST_F(RcMain, AnErrorNamesFileAndLineAndLeavesNoOutput) {
  std::string messages;
  // A good run comes first so that an output file exists; the failing run must then remove it, not
  // merely avoid writing one.
  ASSERT_EQ(Run("STRINGTABLE\nBEGIN\n  500 \"QUIT\"\nEND\n", &messages), 0);
  ASSERT_TRUE(OutputExists());
  EXPECT_EQ(Run("STRINGTABLE\nBEGIN\n  500 QUIT\nEND\n", &messages), 1);
  EXPECT_NE(messages.find("demo.rc:3: expected a string"), std::string::npos) << messages;
  EXPECT_FALSE(OutputExists());
  // An empty string table is valid, so only the symbol is at fault. It gives status 2, apart from
  // the 1 of a script error.
  EXPECT_EQ(Run("STRINGTABLE\nBEGIN\nEND\n", &messages, "not an identifier"), 2);
}

}  // namespace
