// wsprintf's format subset, ANSI case conversion, lstrcmpi and atoms.
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/kernel.h"
#include "platform/user/user.h"

namespace {

TEST(KernelStrings, WsprintfFormatsWindowsSubset) {
  char buf[1100];
  struct Case {
    std::string got;
    const char* want;
  };
  auto f = [&buf](const char* fmt, auto... args) {
    wsprintf(buf, fmt, args...);
    return std::string(buf);
  };
  Case cases[] = {
      {f("%d|%i|%u", -5, 42, 65535), "-5|42|65535"},
      {f("%d", 70000), "4464"},  // a 16-bit int
      {f("%ld|%lu|%lx", static_cast<LONG>(-70000), static_cast<DWORD>(4000000000u),
         static_cast<DWORD>(0xDEADBEEF)),
       "-70000|4000000000|deadbeef"},
      {f("%x|%X|%#x|%#X|%04x", 255, 255, 255, 255, 10), "ff|FF|0xff|0XFF|000a"},
      {f("[%5d][%-5d][%05d][%-05d]", 42, 42, -42, 7), "[   42][42   ][-0042][7    ]"},
      {f("[%.3d][%6.3d]", 5, -5), "[005][  -005]"},
      {f("[%s][%8s][%-8s][%.2s][%5.1s]", "abc", "abc", "abc", "abc", "abc"),
       "[abc][     abc][abc     ][ab][    a]"},
      {f("%c%c|100%%|%q", 'O', 'K'), "OK|100%|q"},
      {f("There was an error in the %s section", "DOS"), "There was an error in the DOS section"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  std::string big(2000, 'x');
  EXPECT_EQ(wsprintf(buf, "%s", big.c_str()), 1023);
  EXPECT_EQ(std::string(buf).size(), 1023u);
}

TEST(KernelStrings, AnsiCaseAndComparison) {
  char s[] = "abc\xe9\xf7z\xff";
  AnsiUpper(s);
  EXPECT_STREQ(s, "ABC\xc9\xf7Z\xff");
  AnsiLower(s);
  EXPECT_STREQ(s, "abc\xe9\xf7z\xff");
  EXPECT_EQ(reinterpret_cast<uintptr_t>(AnsiUpper(reinterpret_cast<LPSTR>(static_cast<uintptr_t>('q')))),
            static_cast<uintptr_t>('Q'));
  EXPECT_EQ(lstrcmpi("Progman", "PROGMAN"), 0);
  EXPECT_LT(lstrcmpi("abc", "ABD"), 0);
  EXPECT_GT(lstrcmpi("abcd", "ABC"), 0);
}

TEST(KernelAtoms, StringAtomsAreCountedAndIntegerAtomsAreFixed) {
  AtomsReset();
  ATOM a = GlobalAddAtom("PROGMAN");
  EXPECT_GE(a, 0xC000);
  EXPECT_EQ(GlobalAddAtom("progman"), a);
  EXPECT_EQ(GlobalFindAtom("ProgMan"), a);
  ATOM b = GlobalAddAtom("Other");
  EXPECT_NE(a, b);
  char buf[32];
  EXPECT_EQ(GlobalGetAtomName(a, buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "PROGMAN");
  EXPECT_EQ(GlobalGetAtomName(a, buf, 4), 3);
  EXPECT_STREQ(buf, "PRO");
  EXPECT_EQ(GlobalDeleteAtom(a), 0);
  EXPECT_EQ(GlobalFindAtom("PROGMAN"), a);  // one reference left
  EXPECT_EQ(GlobalDeleteAtom(a), 0);
  EXPECT_EQ(GlobalFindAtom("PROGMAN"), 0);
  EXPECT_EQ(GlobalGetAtomName(a, buf, sizeof buf), 0);
  EXPECT_EQ(GlobalDeleteAtom(a), a);

  EXPECT_EQ(GlobalAddAtom("#1000"), 1000);
  EXPECT_EQ(GlobalAddAtom(MAKEINTATOM(1000)), 1000);
  EXPECT_EQ(GlobalFindAtom("#1000"), 1000);
  EXPECT_EQ(GlobalGetAtomName(1000, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "#1000");
  EXPECT_EQ(GlobalDeleteAtom(1000), 0);
  EXPECT_EQ(GlobalAddAtom("#49152"), 0);
  EXPECT_EQ(GlobalAddAtom(""), 0);
  AtomsReset();
  EXPECT_EQ(GlobalFindAtom("Other"), 0);
}

}  // namespace
