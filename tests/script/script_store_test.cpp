// The script store on scripts loaded from a mapped drive: preprocessing,
// navigation, fields, keys, dotted references and variables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_faults.h"
#include "platform/kernel/kernel.h"
#include "platform/resources/resource.h"
#include "platform/transcript/transcript.h"
#include "resources/installer_resources.h"
#include "run/run_state.h"
#include "script/script.h"

namespace {

constexpr HINSTANCE kInstance = 0x0100;

class ScriptStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetScriptLayer();
    KernelReset();
    DosReset();
    ResourcesReset();
    RegisterModuleResources(kInstance, &kInstallerResources);
    Installer.instance = kInstance;
    dir_ = std::filesystem::temp_directory_path() /
           ("script_store_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ASSERT_EQ(DosMapDrive('A', dir_.string()), DOS_OK);
  }
  void TearDown() override {
    DosReset();
    KernelReset();
    std::filesystem::remove_all(dir_);
  }

  // Loads `bytes` as the script; returns the whole image.
  std::string Load(const std::string& bytes) {
    std::ofstream(dir_ / "INSTALL.INF", std::ios::binary) << bytes;
    char* image = OpenScript("A:\\INSTALL.INF");
    if (!image) return "<none>";
    return std::string(image, Script.write_position);
  }

  std::filesystem::path dir_;
};

// The image with NUL shown as '|' and the end mark 0x1A as '^'.
std::string Show(const std::string& image) {
  std::string out = image;
  for (char& c : out) {
    if (c == 0) c = '|';
    if (c == kScriptEndMark) c = '^';
  }
  return out;
}

TEST_F(ScriptStoreTest, PreprocessingTable) {
  struct Case {
    const char* what;
    std::string file;
    const char* image;
  };
  const Case cases[] = {
      {"blanks go outside quotes", "key = value\r\n", "key=value|||^"},
      {"fields joined when separated by blanks only", "copy a:\\x.exe c:\\x\r\n", "copya:\\x.exec:\\x|||^"},
      {"quotes keep their blanks", "\"Dear user\"\r\nDear user\r\n", "\"Dear user\"|Dearuser|||^"},
      {"last line without a line end keeps its last byte", "[dos]\r\na\r\n[exit]", "[dos]|a||[exit]||^"},
      {"a final 0x1A is dropped", "a\r\n\x1A", "a|||^"},
      {"a final 0x1A right after text is dropped", "a\x1A", "a||^"},
      {"a 0x1A in the middle stays", std::string("a\x1A") + "b\r\n", "a^b|||^"},
      {"blanks after a header's bracket stay, the comment goes", "  [dos]  ;files\r\n", "[dos]  |||^"},
      {"a ';' inside quotes starts a comment", "\"Total;rest\"\r\n", "\"Total|||^"},
      {"a comment line inside a section leaves one NUL", "a\r\n; note\r\nb\r\n", "a|b|||^"},
      {"a comment line before a header leaves two NULs", "a\r\n;x\r\n[dos]\r\n", "a||[dos]|||^"},
      {"a bare line feed ends a line", "a\nb\n[x]\n", "a|b||[x]|||^"},
      {"a leading line break before a header gives two NULs", "\r\n[dos]\r\n", "||[dos]|||^"},
      {"a leading comment line gives one NUL", ";c\r\na\r\n", "|a|||^"},
      {"a '[' inside quotes keeps blanks to the line's end", "\"a [b c\" d\r\ne f\r\n",
       "\"a [b c\" d|ef|||^"},
      {"blank and indented lines", "a\r\n   \r\n\t b\r\n", "a|b|||^"},
      {"bytes 0x80 to 0xFF are taken over", "\xE4\xFC\r\n", "\xE4\xFC|||^"},
      {"an empty file", "", "||^"},
  };
  for (const Case& c : cases) {
    ResetScriptStore();
    EXPECT_EQ(Show(Load(c.file)), c.image) << c.what;
  }
}

// Every line of the image names the line of the file it came from, past
// comments, blank lines, indentation and the empty lines before headers.
TEST_F(ScriptStoreTest, LineOriginsNameTheFileLines) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::pair<std::string, DWORD>> lines;  // image line, file line
  };
  const Case cases[] = {
      {"plain lines", "a\r\nb\r\n", {{"a", 1}, {"b", 2}}},
      {"a comment and a blank line between", "a\r\n; note\r\n\r\n  b\r\n", {{"a", 1}, {"b", 4}}},
      {"headers after blank lines",
       "\r\n\r\n[dos]\r\nmd,x\r\n\r\n[exit]:e\r\n\"x\"\r\n",
       {{"[dos]", 3}, {"md,x", 4}, {"[exit]:e", 6}, {"\"x\"", 7}}},
      {"bare line feeds and a comment after text", "a ; c\nb\n", {{"a", 1}, {"b", 2}}},
  };
  for (const Case& c : cases) {
    ResetScriptStore();
    std::vector<ImageLineOrigin> origins;
    Script.line_origins = &origins;
    std::string image = Load(c.file);
    Script.line_origins = nullptr;
    std::vector<std::pair<std::string, DWORD>> got;
    for (const ImageLineOrigin& o : origins)
      got.push_back({std::string(image.c_str() + o.image_offset), o.file_line});
    EXPECT_EQ(got, c.lines) << c.what;
  }
}

TEST_F(ScriptStoreTest, WholeFileIsReadBeyond64K) {
  std::string file;
  while (file.size() < 70000) file += "line=1234567\r\n";
  file += "[exit]\r\nlast\r\n";
  std::string image = Load(file);
  ASSERT_NE(image, "<none>");
  EXPECT_NE(image.find(std::string("[exit]") + '\0' + "last"), std::string::npos);
  EXPECT_EQ(image.substr(image.size() - 3), std::string("\0\0\x1A", 3));
}

TEST_F(ScriptStoreTest, ImageFitsTheWorstCase) {
  // Bare line feeds before headers cost two NULs each.
  std::string file;
  for (int i = 0; i < 200; ++i) file += "\n[";
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += "||[";
  EXPECT_EQ(Show(Load(file)), expected + "||^");
}

TEST_F(ScriptStoreTest, WorstCaseFilesOfEitherParityAreWhole) {
  // Each "\n[" writes three bytes; a last line feed alone writes one NUL.
  struct Case {
    std::string file;
    std::string image;
  };
  const Case cases[] = {
      {"\n[\n[", "||[||[||^"},
      {"\n[\n[\n", "||[||[|||^"},
      {"[\n[\n[", "[||[||[||^"},
  };
  for (const Case& c : cases) {
    ResetScriptStore();
    EXPECT_EQ(Show(Load(c.file)), c.image) << Show(c.file);
  }
}

// A script of `size` bytes: a section, one long comment, and a last section
// whose line shows the whole file was read.
void WriteScriptOfSize(const std::filesystem::path& path, size_t size) {
  const std::string head = "[dos]\r\n;";
  const std::string tail = "\r\n[exit]\r\nlast\r\n";
  ASSERT_GT(size, head.size() + tail.size());
  std::ofstream out(path, std::ios::binary);
  out << head;
  std::string chunk(1 << 20, 'x');
  for (size_t left = size - head.size() - tail.size(); left > 0;) {
    size_t n = std::min(left, chunk.size());
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  out << tail;
  out.close();
  ASSERT_EQ(std::filesystem::file_size(path), size);
}

TEST_F(ScriptStoreTest, LargeScriptsLoadUpToTheLimit) {
  const size_t sizes[] = {8388607, kMaxScriptSize};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    ResetScriptStore();
    KernelReset();
    WriteScriptOfSize(dir_ / "INSTALL.INF", size);
    char* image = OpenScript("A:\\INSTALL.INF");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Show(std::string(image, Script.write_position)), "[dos]||[exit]|last|||^");
  }
}

TEST_F(ScriptStoreTest, ScriptPastTheLimitIsRefusedWithANote) {
  std::vector<std::string> notes;
  int listener = TranscriptAddListener([&](const nlohmann::json& e) {
    if (e.value("event", "") == "note") notes.push_back(e.value("text", ""));
  });
  { std::ofstream(dir_ / "INSTALL.INF", std::ios::binary) << "[dos]\r\n"; }
  // A sparse file: its size alone refuses it, before any byte is read.
  std::filesystem::resize_file(dir_ / "INSTALL.INF", uintmax_t{kMaxScriptSize} + 1);
  EXPECT_EQ(OpenScript("A:\\INSTALL.INF"), nullptr);
  EXPECT_EQ(Script.ScriptImage, nullptr);
  TranscriptRemoveListener(listener);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "script: the file has 67108865 bytes, more than the 67108864 a script may have");
  EXPECT_EQ(LiveGlobalBlocks(), 0);
}

TEST_F(ScriptStoreTest, MissingFileGivesNoImage) {
  EXPECT_EQ(OpenScript("A:\\NONE.INF"), nullptr);
  EXPECT_EQ(Script.ScriptImage, nullptr);
}

// A read that fails, in any block of the file, fails the load: no image is
// built from the blocks that were read (a script cut short, or with a
// block of NULs, would run as another script).
TEST_F(ScriptStoreTest, AFailedReadGivesNoImage) {
  std::string file;
  while (file.size() < 3 * kReadBufferSize) file += "[exit]\r\nline\r\n";
  for (int failing = 1; failing <= 3; ++failing) {
    ResetScriptLayer();
    std::ofstream(dir_ / "INSTALL.INF", std::ios::binary) << file;
    DosFailOperation(DosFault::kRead, failing);
    EXPECT_EQ(OpenScript("A:\\INSTALL.INF"), nullptr) << "read " << failing;
    EXPECT_TRUE(DosFaultTaken(DosFault::kRead)) << "read " << failing;
    EXPECT_EQ(Script.ScriptImage, nullptr) << "read " << failing;
    DosResetFaults();
  }
  ResetScriptLayer();
  EXPECT_NE(OpenScript("A:\\INSTALL.INF"), nullptr) << "and without the fault";
}

TEST(PrefixCompare, Table) {
  struct Case {
    const char* a;
    const char* b;
    int16_t n;
    int16_t result;
  };
  const Case cases[] = {
      {"ab", "AB", 2, 0},
      {"ab", "a", 2, 1},
      {"a", "a b", 3, 0},
      {"a", "a", 3, 0},
      {"abc", "abd", 3, 1},
      {"abc", "abd", 2, 0},
      {"xa", "xb", 1, 0},
      {"xa", "yb", 0, 1},
      {"@", "`", 1, 0},
      {"[", "{", 1, 0},
      {"\\", "|", 1, 0},
      {"Target", "Targets", 6, 0},
      {"Targets", "Target", 7, 1},
      {"dos", "DOS]", 3, 0},
      {"", "W", 0, 1},
      {"", "", 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PrefixCompare(c.a, c.b, c.n), c.result) << '"' << c.a << "\" \"" << c.b << "\" " << c.n;
}

const char kNavigationScript[] =
    "[Dialog]\r\ncaption = \"Main setup\"\r\nfiles=\"a\",\"b\"\r\ncaptions=x\r\n"
    "[GET DATA]\r\na=1\r\n[get data]:again\r\nb=2\r\n[get data ]\r\nc=3\r\n[getdata]\r\nd=4\r\n"
    "[dos]\r\n[dos]:second\r\ne=5\r\nf=6\r\ng=7\r\n"
    "[message]:starting\r\n\"hello\"\r\n[a.b]\r\nc=dotted\r\n[Version 1]\r\n0=zero\r\n";

TEST_F(ScriptStoreTest, FindSectionTable) {
  Load(kNavigationScript);
  struct Case {
    const char* name;
    const char* first_line;  // nullptr: none
  };
  const Case cases[] = {
      {"dialog", "caption=\"Main setup\""},
      {"DIALOGS", nullptr},
      {"get data", "a=1"},
      {"getdata", "d=4"},
      {"dos", nullptr},
      {"message", "\"hello\""},
      {"nothing", nullptr},
  };
  for (const Case& c : cases) {
    LineRef line = FindSection(nullptr, c.name);
    if (!c.first_line)
      EXPECT_EQ(line, nullptr) << c.name;
    else
      EXPECT_STREQ(line, c.first_line) << c.name;
  }
  // Counting from each found line on: [GET DATA] and [get data]:again, not
  // [get data ] or [getdata].
  int count = 0;
  for (LineRef line = FindSection(nullptr, "get data"); line; line = FindSection(line, "get data")) ++count;
  EXPECT_EQ(count, 2);
}

TEST_F(ScriptStoreTest, LabelsLinesAndCounts) {
  Load(kNavigationScript);
  LineRef label = FindLabelLine(nullptr, "start");
  ASSERT_NE(label, nullptr);
  EXPECT_STREQ(label, "[message]:starting");
  EXPECT_STREQ(FindLabelLine(nullptr, "SECOND"), "[dos]:second");

  LineRef first = FindSection(nullptr, "dos");
  EXPECT_EQ(first, nullptr);
  first = NextLine(FindLabelLine(nullptr, "second"));
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "e=5");
  EXPECT_EQ(CountLines(first), 3);
  EXPECT_EQ(CountLines(NextLine(first)), 2);
  EXPECT_EQ(CountLines(nullptr), 0);
  LineRef last = NextLine(NextLine(first));
  EXPECT_STREQ(last, "g=7");
  EXPECT_EQ(NextLine(last), nullptr);
  EXPECT_EQ(NextLine(nullptr), nullptr);
}

TEST(GetField, WorkedExamples) {
  // "~" marks a field that is not there (false); for field 0 the buffer then
  // keeps what it held.
  struct Case {
    const char* line;
    const char* fields[5];
  };
  const Case cases[] = {
      {"copy,a:\\*.*,&WinDir", {"~", "copy", "a:\\*.*", "&WinDir", "~"}},
      {"caption=\"Main setup\"", {"caption", "Main setup", "~", "~", "~"}},
      {"add,Settings,Path,&WinDir", {"~", "add", "Settings", "Path", "&WinDir"}},
      {"\"Hello, world\",Beep", {"~", "Hello, world", "Beep", "~", "~"}},
      {"key=a,b", {"key", "a", "b", "~", "~"}},
      {"a=b=c", {"a", "b", "c", "~", "~"}},
      {"x,y=z", {"~", "x", "y", "z", "~"}},
      {"Y,found", {"~", "Y", "found", "~", "~"}},
      {"\"  two  \"", {"~", "  two", "~", "~", "~"}},
      // The first separator counts for field 0 also inside quotes.
      {"\"a=b\",c", {"a=b", "a=b", "c", "~", "~"}},
      {"\"open,a,b", {"~", "open,a,b", "~", "~", "~"}},
  };
  for (const Case& c : cases) {
    for (int16_t n = 0; n < 5; ++n) {
      char out[kLineBufferSize];
      strcpy(out, "untouched");
      bool found = GetField(c.line, n, out, sizeof out);
      if (strcmp(c.fields[n], "~") == 0) {
        EXPECT_FALSE(found) << c.line << " field " << n;
        EXPECT_STREQ(out, n == 0 ? "untouched" : "") << c.line << " field " << n;
      } else {
        EXPECT_TRUE(found) << c.line << " field " << n;
        EXPECT_STREQ(out, c.fields[n]) << c.line << " field " << n;
      }
    }
  }
}

TEST(GetField, CopyStopsAtTheBuffer) {
  std::string line = "x," + std::string(200, 'a') + "  ";
  char out[kLineBufferSize];
  ASSERT_TRUE(GetField(line.c_str(), 2, out, sizeof out));
  EXPECT_EQ(strlen(out), kLineBufferSize - 1);  // still reads as longer than the limit
  EXPECT_GT(strlen(out), kMaxTextLength);
  char small[4];
  CopyFarString("abcdef", small, sizeof small);
  EXPECT_STREQ(small, "abc");
}

// The lookup a jump makes from the script's start answers from the label
// index built at load; it must land where the walk from the start lands,
// for every label asked, on scripts built to trip an index up.
TEST_F(ScriptStoreTest, IndexedLabelLookupMatchesTheWalk) {
  const std::string scripts[] = {
      // Duplicates, in either case: the first one wins.
      "[dos]:start\r\na=1\r\n[message]:START\r\n\"x\"\r\n[dos]:Start\r\nb=2\r\n",
      // A label that begins another, either one first; a label without lines.
      "[exit]:endinstall\r\nx\r\n[dos]:end\r\ny\r\n[dos]:endless\r\n[dos]:en\r\nz\r\n",
      // Blanks stay in a header: inside, leading and trailing.
      "[dos]:my label\r\nx\r\n[dos]:my\r\ny\r\n[message]: lead\r\nz\r\n[dos]:tail  \r\nw\r\n",
      // Bytes the bit-5 rule makes equal.
      "[dos]:a@b{\r\nx\r\n[dos]:A`B[\r\ny\r\n[dos]:_\r\nz\r\n[dos]:\x7f\r\nw\r\n[dos]:\x10x\r\nv\r\n",
      // Empty labels, a label after a blank, labels that are no labels.
      "[dos]:\r\nx\r\n[dos]: x\r\ny\r\n[dos] :n\r\nz\r\n[a]b]:c\r\nw\r\n[dos]\r\nq\r\n",
      // An end mark on a line of its own, and inside a header and a line.
      "[dos]:a\r\nx\r\n\x1A\r\n[dos]:b\r\ny\r\n",
      "[dos]:c\x1A"
      "d\r\nx\r\n[dos]:e\r\ny\r\n",
      "[dos]:f\r\nx\x1Ay\r\n[dos]:g\r\nz\r\n",
      // The last line a label; a script of no labels; a header first.
      "[dos]:first\r\nx\r\n[dos]:last",
      "a=1\r\nb=2\r\n",
  };
  for (const std::string& script : scripts) {
    ResetScriptLayer();
    ASSERT_NE(Load(script), "<none>");
    ASSERT_NE(Script.labels, nullptr);
    // Every label of the image, its prefixes, and each changed a little.
    std::vector<std::string> asked = {
        "", " ", "a b", "@", "`", "{", "nothere", "\x1A", std::string(40000, 's'), std::string(65537, 'e')};
    for (LineRef line = FirstScriptLine(); *line != kScriptEndMark; line = SkipToNextLine(line)) {
      const char* colon = strstr(line, "]:");
      if (*line != '[' || !colon) continue;
      std::string label = colon + 2;
      for (size_t n = 0; n <= label.size(); ++n) asked.push_back(label.substr(0, n));
      std::string swapped = label;
      for (char& c : swapped) c = static_cast<char>(c ^ 0x20);
      asked.insert(asked.end(), {swapped, label + " ", label + "  x", label + "x", " " + label});
    }
    for (const std::string& label : asked) {
      LineRef indexed_header = nullptr, walked_header = nullptr;
      LineRef indexed = LookUpLabelLine(nullptr, label.c_str(), &indexed_header);
      LineRef walked = WalkToLabelLine(nullptr, label.c_str(), &walked_header);
      std::string shown = Show(script) + " / " + Show(label.substr(0, 20));
      EXPECT_EQ(indexed, walked) << shown;
      EXPECT_EQ(indexed_header, walked_header) << shown;
      EXPECT_EQ(LookUpLabelLine(FirstScriptLine(), label.c_str()), walked) << shown;
    }
  }
}

TEST_F(ScriptStoreTest, KeysAndDottedReferences) {
  Load(kNavigationScript);
  struct Case {
    const char* text;
    bool found;
    const char* value;
  };
  const Case cases[] = {
      {"dialog.caption", true, "Main setup"},
      {"DIALOG.files", true, "\"a\",\"b\""},
      {"dialog.captio", false, ""},
      {"caption", false, ""},
      {"a.b.c", true, "dotted"},
      {"Version 1.0", true, "zero"},
      {"Version 2.0", false, ""},
  };
  for (const Case& c : cases) {
    char text[kLineBufferSize];
    strcpy(text, c.text);
    char out[kLineBufferSize];
    EXPECT_EQ(ResolveDottedRef(out, sizeof out, text), c.found) << c.text;
    EXPECT_STREQ(out, c.value) << c.text;
    EXPECT_STREQ(text, c.text) << "the '.' is put back";
    EXPECT_EQ(ResolveDottedRef(text, sizeof text, text), c.found) << c.text << " in place";
    EXPECT_STREQ(text, c.value) << c.text << " in place";
  }
  char value[8];
  EXPECT_TRUE(GetSectionKeyValue(value, sizeof value, "caption", "dialog"));
  EXPECT_STREQ(value, "Main se");
  EXPECT_FALSE(GetKeyValue(FindSection(nullptr, "dialog"), "captionsx", value, sizeof value));
  EXPECT_STREQ(value, "");
}

TEST(StripQuotes, Table) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"\"Please wait\"now", "Please wait"}, {"\"open", "open"}, {"abc", "bc"}, {"x", ""}, {"", ""},
  };
  for (const Case& c : cases) {
    char text[kLineBufferSize];
    strcpy(text, c.in);
    StripQuotes(text);
    EXPECT_STREQ(text, c.out) << c.in;
  }
  EXPECT_TRUE(HasFieldSeparator("a,b"));
  EXPECT_TRUE(HasFieldSeparator("\"a\"=b"));
  EXPECT_FALSE(HasFieldSeparator("\"a,b=c\""));
}

class VariablesTest : public ScriptStoreTest {
 protected:
  void SetUp() override {
    ScriptStoreTest::SetUp();
    strcpy(Variables.WinDirValue, "C:\\WINDOWS");
    strcpy(Variables.DiskDriveValue, "A:");
    ASSERT_TRUE(AllocateDataTable(1));
  }
  void Define(const char* name, const char* value) {
    AddDataEntry(name);
    SetLastDataValue(value);
  }
  std::string Expand(const char* text, size_t size = kLineBufferSize) {
    char buffer[kLineBufferSize];
    strcpy(buffer, text);
    EXPECT_TRUE(ExpandVariables(buffer, size)) << text;
    return buffer;
  }
};

TEST_F(VariablesTest, ExpansionTable) {
  Define("Dest", "D:\\X");
  Define("Target", "C:\\APP");
  Define("Indirect", "&Target\\SUB");
  struct Case {
    const char* text;
    const char* expanded;
  };
  const Case cases[] = {
      {"&WinDir\\SYSTEM", "C:\\WINDOWS\\SYSTEM"},
      {"&DiskDrive\\SETUP.EXE", "A:\\SETUP.EXE"},
      {"&windir", "C:\\WINDOWS"},
      {"&W", "C:\\WINDOWS"},
      {"&D", "A:"},
      {"&Target\\BIN", "C:\\APP\\BIN"},
      {"&Targ\\BIN", "C:\\APP\\BIN"},
      {"&Target2", "C:\\APP2"},
      {"&De.TXT", "D:\\X.TXT"},
      {"&Indirect\\BIN", "C:\\APP\\SUB\\BIN"},
      {"&D&W", "A:C:\\WINDOWS"},
      {"no reference", "no reference"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.expanded) << c.text;

  strcpy(Variables.WinDirValue, "C:");
  EXPECT_EQ(Expand("&WinDir\\SYSTEM"), "C:\\SYSTEM");
  EXPECT_EQ(Expand("&WinDir\\SYSTEM", 8), "C:\\SYST");  // bounded by the buffer
}

TEST_F(VariablesTest, EntriesAreReusedAndDropped) {
  Define("Name", "n");
  Define("Dir", "d");
  EXPECT_EQ(Variables.DataEntryCount, 2u);
  AddDataEntry("Name");  // a jump back to the first [get data]
  EXPECT_EQ(Variables.DataEntryCount, 1u);

  Define("Username", "u1");
  EXPECT_EQ(Variables.DataEntryCount, 2u);
  Define("User", "u2");  // matches the stored Username and reuses it
  EXPECT_EQ(Variables.DataEntryCount, 2u);
  EXPECT_EQ(Expand("&Username"), "u2");
  Define("Userx", "u3");  // does not match Username
  EXPECT_EQ(Variables.DataEntryCount, 3u);
}

TEST_F(VariablesTest, TableGrowsAndNamesAreCut) {
  // Room for one record; more names than that still land in the table.
  const char* names[] = {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"};
  for (const char* name : names) Define(name, name);
  EXPECT_EQ(Variables.DataEntryCount, 5u);
  EXPECT_GE(Variables.DataTableCapacity, 5u);
  for (const char* name : names) EXPECT_EQ(Expand((std::string("&") + name).c_str()), name);

  Define("AVeryLongVariableNameIndeed", "long");
  auto* records = static_cast<DataEntry*>(GlobalLock(Variables.DataTable));
  EXPECT_STREQ(records[5].name, "AVeryLongVariableNa");
  GlobalUnlock(Variables.DataTable);
  std::string long_value(300, 'v');
  SetLastDataValue(long_value.c_str());
  EXPECT_EQ(Expand("&AVery").size(), kDataValueSize - 1);
}

TEST_F(VariablesTest, NothingIsExpandedOnceTheRunEnds) {
  Define("Target", "C:\\APP");
  Installer.AbortFlag = 1;
  char text[kLineBufferSize] = "&Target\\BIN";
  EXPECT_FALSE(ExpandVariables(text, sizeof text));
  EXPECT_STREQ(text, "&Target\\BIN");
}

}  // namespace
