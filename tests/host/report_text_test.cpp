// The directories, INI changes and groups that `infsetup report` and a dry
// run's plan print alike: each account with the exact text it must give.
#include "host/report_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// What `print` writes on a stream that is not a terminal.
template <class Print>
std::string Printed(Print print) {
  std::FILE* f = std::tmpfile();
  if (!f) return "(no temporary file)";
  print(f);
  std::string text(static_cast<size_t>(std::ftell(f)), '\0');
  std::rewind(f);
  text.resize(std::fread(text.data(), 1, text.size(), f));
  std::fclose(f);
  return text;
}

struct Case {
  const char* name;
  RunReport report;
  const char* text;
};

TEST(ReportText, PrintsEachPartUnderItsHeading) {
  const Case cases[] = {
      {"nothing", {}, ""},
      {"directories made and refused",
       {.directories = {{"C:\\APP", 0}, {"C:\\APP\\DATA", 5}}},
       "\nDirectories (2):\n  C:\\APP  made\n  C:\\APP\\DATA  not made: access denied (DOS error 5)\n"},
      {"keys added, changed and removed, and a section removed",
       {.ini_files =
            {{"C:\\WINDOWS\\WIN.INI",
              {{"Old", true, {}},
               {"App", false, {{"Path", std::nullopt, "C:\\APP"}, {"Mode", "1", "2"}, {"Gone", "x", {}}}}}}}},
       "\nINI changes:\n"
       "  C:\\WINDOWS\\WIN.INI\n"
       "    [Old] removed\n"
       "    [App] Path: (none) -> C:\\APP\n"
       "    [App] Mode: 1 -> 2\n"
       "    [App] Gone: x -> (removed)\n"},
      {"a section removed and written again",
       {.ini_files = {{"C:\\APP\\APP.INI", {{"S", true, {{"K", "a", "b"}}}}}}},
       "\nINI changes:\n  C:\\APP\\APP.INI\n    [S] removed\n    [S] K: a -> b\n"},
      {"groups of one, two and no items",
       {.groups = {{"One", {{"Edit", "C:\\APP\\EDIT.EXE"}}},
                   {"Two", {{"A", "A.EXE"}, {"B", "B.EXE"}}},
                   {"None", {}}}},
       "\nProgram Manager groups:\n"
       "  One (1 item)\n    Edit  C:\\APP\\EDIT.EXE\n"
       "  Two (2 items)\n    A  A.EXE\n    B  B.EXE\n"
       "  None (0 items)\n"},
      {"refused executes without groups",
       {.refused_commands = {"[Reload()]"}},
       "\nProgram Manager groups:\n  not carried out: [Reload()]\n"},
      {"control bytes shown as \\xNN",
       {.directories = {{"C:\\A\x1b[2J", 0}},
        .ini_files = {{"C:\\B.INI", {{"S\a", false, {{"K\r", "o\x7f", "n\n"}}}}}},
        .groups = {{"G\x1b", {{"C\x01", "X\x02"}}}},
        .refused_commands = {"[Bad\x1b]"}},
       "\nDirectories (1):\n  C:\\A\\x1b[2J  made\n"
       "\nINI changes:\n  C:\\B.INI\n    [S\\x07] K\\x0d: o\\x7f -> n\\x0a\n"
       "\nProgram Manager groups:\n  G\\x1b (1 item)\n    C\\x01  X\\x02\n  not carried out: [Bad\\x1b]\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Printed([&](std::FILE* f) { PrintReportChanges(f, c.report); }), c.text) << c.name;
}

TEST(ReportText, FileLinesKeepTheirColumnAndListTheFailures) {
  struct FilesCase {
    const char* name;
    std::vector<FileLine> files;
    const char* text;
  };
  const FilesCase cases[] = {
      {"no files", {}, ""},
      {"paths padded to the longest",
       {{"C:\\A", "12 bytes", {}}, {"C:\\APP\\LONGER.TXT", "created", {}}},
       "  C:\\A               12 bytes\n  C:\\APP\\LONGER.TXT  created\n"},
      {"failures after what became of it, or alone",
       {{"C:\\A", "deleted", {"rename: access denied"}},
        {"C:\\B", "", {"create: invalid drive", "write: disk full"}}},
       "  C:\\A  deleted, failed: rename: access denied\n"
       "  C:\\B  failed: create: invalid drive, failed: write: disk full\n"},
      {"a path with a control byte is as wide as it is shown",
       {{"C:\\\x1b", "", {}}, {"C:\\ABCDE", "x", {}}},
       "  C:\\\\x1b   \n  C:\\ABCDE  x\n"},
  };
  for (const FilesCase& c : cases)
    EXPECT_EQ(Printed([&](std::FILE* f) { PrintFileLines(f, c.files); }), c.text) << c.name;
}

TEST(ReportText, ProgramsStartedOrNotAsTheRunOrTheDryRunTellsIt) {
  const std::vector<ReportProgram> programs = {{"C:\\APP\\APP.EXE", 33}, {"NOTES.TXT", 2}, {"BAD\x1b", 32}};
  EXPECT_EQ(Printed([&](std::FILE* f) { PrintPrograms(f, programs, false); }),
            "\nPrograms:\n  C:\\APP\\APP.EXE  started\n  NOTES.TXT  not started (2)\n"
            "  BAD\\x1b  not started (32)\n");
  EXPECT_EQ(Printed([&](std::FILE* f) { PrintPrograms(f, programs, true); }),
            "\nPrograms:\n  C:\\APP\\APP.EXE  would start\n  NOTES.TXT  would not start (2)\n"
            "  BAD\\x1b  would not start (32)\n");
  for (bool dry_run : {false, true})
    EXPECT_EQ(Printed([&](std::FILE* f) { PrintPrograms(f, {}, dry_run); }), "") << dry_run;
}

}  // namespace
