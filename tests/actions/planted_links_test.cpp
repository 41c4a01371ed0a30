// Links planted in the prefix at the names [merge] and [dos] copy write:
// the file a link leads to, outside every drive, is never written, and no
// name of the drive turns into a link.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dos_run.h"

namespace {

constexpr char kIni[] = "[windows]\r\nload=OLD.EXE\r\n";
constexpr char kSecret[] = "outside the prefix\r\n";
constexpr char kMerge[] = "[merge]\r\nC:\\WINDOWS\\APP.INI\r\nadd,windows,run,NEW.EXE\r\n";
constexpr char kCopy[] = "[dos]\r\ncopy,A:\\APP.TXT,C:\\WINDOWS\\APP.TXT\r\n";
constexpr char kSectionBox[] = "QUIT: There was an error in the MERGE section";

int CreateResult(const DosRun& run, const std::string& path) {
  int result = -1;
  for (const auto& e : run.Of("file"))
    if (e.value("op", "") == "create" && e.value("path", "") == path) result = e.value("result", -1);
  return result;
}

TEST(PlantedLinks, NeverWrittenThroughAsATable) {
  struct Case {
    const char* what;
    const char* script;
    const char* link;  // the C: path the link is planted at
    int code;
    std::vector<std::string> boxes;
    const char* ini_after;  // WINDOWS/APP.INI after the run, when it is a file
  };
  const std::string merged = std::string(kIni) + "run=NEW.EXE\r\n";
  const Case cases[] = {
      // The new file gets a name of its own: the planted one is left alone.
      {"[merge] temporary", kMerge, "WINDOWS/APP.INI.~new", 1, {}, merged.c_str()},
      // No entry changes without the backup.
      {"[merge] backup", kMerge, "WINDOWS/APP.BAK", 0, {kSectionBox}, kIni},
      // The INI file itself leads off the drive: it cannot be read or written.
      {"[merge] target", kMerge, "WINDOWS/APP.INI", 0, {kSectionBox}, nullptr},
      // A refused create: the copy is skipped, as for a read-only destination.
      {"[dos] copy target", kCopy, "WINDOWS/APP.TXT", 1, {}, kIni},
  };
  for (const Case& c : cases) {
    DosSetup setup;
    setup.script = c.script;
    setup.disk["APP.TXT"] = "copied\r\n";
    if (std::string(c.link) != "WINDOWS/APP.INI") setup.c["WINDOWS/APP.INI"] = kIni;
    setup.outside["SECRET.TXT"] = kSecret;
    setup.c_links[c.link] = "SECRET.TXT";
    DosRun run = RunDos(setup);

    EXPECT_EQ(run.outside["SECRET.TXT"], kSecret) << c.what << ": the file outside is unchanged";
    EXPECT_EQ(run.c_links, std::set<std::string>{c.link}) << c.what << ": the planted link stays, no other";
    EXPECT_EQ(run.code, c.code) << c.what;
    EXPECT_EQ(run.Boxes(), c.boxes) << c.what;
    if (c.ini_after) {
      EXPECT_EQ(run.File("WINDOWS/APP.INI"), c.ini_after) << c.what;
    }
    EXPECT_FALSE(run.Has("WINDOWS/APP.TXT")) << c.what << ": nothing was copied through the link";
    if (std::string(c.script) == kCopy) {
      EXPECT_EQ(CreateResult(run, "C:\\WINDOWS\\APP.TXT"), 5) << c.what << ": the create is refused";
    }
    if (std::string(c.link) == "WINDOWS/APP.BAK") {
      EXPECT_FALSE(run.Notes().empty()) << c.what << ": the transcript says why";
    }
  }
}

}  // namespace
