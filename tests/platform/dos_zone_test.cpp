// File dates in a zone with summer time: packed DOS dates to host times
// and back across the changes of the clocks, and a zone read once.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "dos_test_util.h"

namespace {

// Checks the conversion between packed local dates and host seconds in both directions, using the
// modification time of one real file on C:. One table sets the date through DOS and reads it with
// stat, the other sets it on the host and reads it through a DOS search. Each test chooses its
// zone with DosSetTimeZone before it converts anything, and the last one alters the zone's file
// after that call.
class DosZoneTest : public DosTest {};

// Seven bits of years since 1980, four of month, five of day: 2021-06-01 is 41 << 9 | 6 << 5 | 1 =
// 21185. The year must lie in 1980 to 2107, as 2108 would need 128 << 9 = 65536, which the cast
// cuts off.
uint16_t PackDate(int y, int m, int d) { return static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d); }
// Seconds are kept in units of two, so an odd one is lost: 59 packs as 29 and stands for 58.
uint16_t PackTime(int h, int m, int s) { return static_cast<uint16_t>((h << 11) | (m << 5) | (s / 2)); }

// A wall clock reading with the full year and months from 1; it carries no zone, so it means a
// moment only together with the zone of its row.
struct LocalTime {
  int y, mo, d, h, mi, s;
};

// Host seconds are read by stat and not through DOS, so that an error made alike in both
// directions cannot cancel itself out.
TEST_F(DosZoneTest, PackedDatesBecomeHostTimesAsATable) {
  struct Case {
    const char* zone;
    LocalTime local;
    int64_t host;
    const char* what;
  };
  // For a skipped time the offset before the change applies: 02:30 in Berlin on 2021-03-28, taken
  // at UTC+1, is 01:30 UTC, the same second as 03:30 summer time. For a time that occurs twice,
  // summer time's offset applies: 02:30 on 2021-10-31 at UTC+2 is 1635640200, and the second 02:30
  // comes 3600 later. In the zones given as rules, the offset counts hours west of UTC, so -3:30
  // lies east.
  const Case cases[] = {
      {"Europe/Berlin", {2021, 6, 1, 12, 0, 0}, 1622541600, "summer time"},
      {"Europe/Berlin", {2021, 3, 28, 1, 30, 0}, 1616891400, "the last winter hour"},
      {"Europe/Berlin", {2021, 3, 28, 2, 30, 0}, 1616895000, "a skipped time reads as an hour later"},
      {"Europe/Berlin", {2021, 3, 28, 3, 30, 0}, 1616895000, "the first summer hour"},
      {"Europe/Berlin", {2021, 10, 31, 1, 30, 0}, 1635636600, "the last summer hour"},
      {"Europe/Berlin", {2021, 10, 31, 2, 30, 0}, 1635640200, "a time that occurs twice is the earlier"},
      {"Europe/Berlin", {2021, 10, 31, 3, 30, 0}, 1635647400, "winter time again"},
      {"Europe/Berlin", {1980, 4, 6, 2, 30, 0}, 323832600, "the zone's first summer time, skipped"},
      {"Europe/Berlin", {2100, 7, 1, 12, 0, 0}, 4118119200, "past the zone file's last change"},
      {"Europe/Berlin", {2107, 12, 31, 23, 59, 58}, 4354815598, "the last DOS date"},
      {"America/New_York", {1986, 1, 1, 0, 0, 0}, 504939600, "winter time"},
      {"America/New_York", {2021, 3, 14, 1, 30, 0}, 1615703400, "the last winter hour"},
      {"America/New_York", {2021, 3, 14, 2, 30, 0}, 1615707000, "a skipped time reads as an hour later"},
      {"America/New_York", {2021, 10, 31, 2, 30, 0}, 1635661800, "summer time on Europe's change"},
      {"America/New_York", {2021, 11, 7, 1, 30, 0}, 1636263000, "a time that occurs twice is the earlier"},
      {"America/New_York", {2100, 7, 1, 12, 0, 0}, 4118140800, "past the zone file's last change"},
      {"Australia/Sydney", {2100, 1, 15, 12, 0, 0}, 4103658000, "southern summer past the listed changes"},
      {"Australia/Sydney", {2100, 7, 1, 12, 0, 0}, 4118090400, "southern winter past the listed changes"},
      {"Asia/Tehran", {2021, 7, 1, 12, 0, 0}, 1625124600, "a summer time since given up"},
      {"Asia/Tehran", {2030, 7, 1, 12, 0, 0}, 1909125000, "after it was given up"},
      {"EST5EDT,M3.2.0,M11.1.0", {2030, 7, 1, 12, 0, 0}, 1909152000, "a zone given as its rule"},
      {"EST5EDT,M3.2.0,M11.1.0", {2021, 3, 14, 2, 30, 0}, 1615707000, "a rule's skipped time"},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", {2100, 1, 15, 12, 0, 0}, 4103658000, "a southern rule"},
      {"<+0330>-3:30", {2030, 7, 1, 12, 0, 0}, 1909125000, "a rule with no summer time"},
      {"Nowhere/Zone", {2021, 1, 15, 12, 0, 0}, 1610712000, "an unknown zone reads as UTC"},
  };
  Put(root_ + "/DATED.TXT", "x");
  for (const Case& c : cases) {
    DosSetTimeZone(c.zone);
    const LocalTime& l = c.local;
    ASSERT_EQ(DosSetFileDateTimeByPath("C:\\DATED.TXT", PackDate(l.y, l.mo, l.d), PackTime(l.h, l.mi, l.s)),
              DOS_OK);
    struct stat st;
    ASSERT_EQ(stat((root_ + "/DATED.TXT").c_str(), &st), 0);
    // A mismatch does not end the loop, so the zone and description are needed to tell which row
    // failed.
    EXPECT_EQ(st.st_mtime, c.host) << c.zone << ": " << c.what;
  }
}

// The reverse is not one to one: both 1635640200 and 1635643800 read as 02:30 in Berlin, so the
// later of them would not survive a round trip.
TEST_F(DosZoneTest, HostTimesBecomePackedDatesAsATable) {
  struct Case {
    const char* zone;
    int64_t host;
    LocalTime local;  // seconds rounded down to even
    const char* what;
  };
  // Pairs on either side of a change pin down its exact second: 1616893199 is 01:59:59 and packs
  // as 01:59:58, while one second later the clock shows 03:00:00.
  const Case cases[] = {
      {"Europe/Berlin", 1616893199, {2021, 3, 28, 1, 59, 58}, "the last second of winter time"},
      {"Europe/Berlin", 1616893200, {2021, 3, 28, 3, 0, 0}, "the first of summer time"},
      {"Europe/Berlin", 1635640200, {2021, 10, 31, 2, 30, 0}, "the first 02:30"},
      {"Europe/Berlin", 1635643800, {2021, 10, 31, 2, 30, 0}, "the second 02:30"},
      {"Europe/Berlin", 1635645600, {2021, 10, 31, 3, 0, 0}, "winter time again"},
      {"Europe/Berlin", 323830799, {1980, 4, 6, 1, 59, 58}, "before the zone's first summer time"},
      {"Europe/Berlin", 323830800, {1980, 4, 6, 3, 0, 0}, "its first second"},
      {"America/New_York", 1636264798, {2021, 11, 7, 1, 59, 58}, "the last of summer time"},
      {"America/New_York", 1636264800, {2021, 11, 7, 1, 0, 0}, "the clocks gone back"},
      {"America/New_York", 4118140800, {2100, 7, 1, 12, 0, 0}, "past the zone file's last change"},
  };
  Put(root_ + "/DATED.TXT", "x");
  for (const Case& c : cases) {
    DosSetTimeZone(c.zone);
    // utimensat takes the access time first and the modification time second; both are given the
    // same value.
    struct timespec times[2] = {{c.host, 0}, {c.host, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (root_ + "/DATED.TXT").c_str(), times, 0), 0);
    DosFindData fd;
    ASSERT_EQ(DosFindFirst("C:\\DATED.TXT", DOS_ATTR_NORMAL, &fd), DOS_OK);
    const LocalTime& l = c.local;
    EXPECT_EQ(fd.wr_date, PackDate(l.y, l.mo, l.d)) << c.zone << ": " << c.what;
    EXPECT_EQ(fd.wr_time, PackTime(l.h, l.mi, l.s)) << c.zone << ": " << c.what;
  }
}

// The zone's rules are read when it is set: a zone file that changes
// afterwards changes no date.
TEST_F(DosZoneTest, ZoneIsReadWhenSet) {
  std::string zone_file = base_ + "/zone";
  // A private copy under base_ can be overwritten without touching the system's zone files, and
  // TearDown removes it.
  std::filesystem::copy_file("/usr/share/zoneinfo/Europe/Berlin", zone_file);
  // The leading colon marks the rest as a zone file's path, as in a TZ value.
  DosSetTimeZone(":" + zone_file);
  // Must follow DosSetTimeZone, or the test would show nothing about when the file is read.
  std::filesystem::copy_file("/usr/share/zoneinfo/Asia/Tokyo", zone_file,
                             std::filesystem::copy_options::overwrite_existing);
  Put(root_ + "/DATED.TXT", "x");
  ASSERT_EQ(DosSetFileDateTimeByPath("C:\\DATED.TXT", PackDate(2021, 6, 1), PackTime(12, 0, 0)), DOS_OK);
  struct stat st;
  ASSERT_EQ(stat((root_ + "/DATED.TXT").c_str(), &st), 0);
  // Noon at UTC+2 is 10:00 UTC; had Tokyo's UTC+9 been picked up, the result would be 1622516400,
  // seven hours less.
  EXPECT_EQ(st.st_mtime, 1622541600) << "Berlin's summer time, not Tokyo's";
}

}  // namespace
