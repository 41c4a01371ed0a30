// Locale-independent numbers and the buffered streams.
#include <clocale>
#include <cstdio>

#include "dos_test_util.h"

namespace {

// A locale whose decimal separator is a comma, when the host has one.
class CommaLocale {
 public:
  CommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
      if (std::setlocale(LC_ALL, name)) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%.1f", 1.5);
        if (std::string(buf) == "1,5") {
          active = true;
          return;
        }
      }
    }
  }
  ~CommaLocale() { std::setlocale(LC_ALL, "C"); }
  bool active = false;
};

TEST(Runtime, NumbersIgnoreTheHostLocale) {
  CommaLocale locale;
  if (!locale.active) GTEST_SKIP() << "no locale writing 1,5 (install locales-all)";
  struct AtoiCase {
    const char* text;
    int16_t value;
  } atoi_cases[] = {{"  42abc", 42}, {"\t-17", -17}, {"+8", 8}, {"x9", 0}, {"40000", -25536}, {"", 0}};
  for (const auto& c : atoi_cases) EXPECT_EQ(RtAtoi(c.text), c.value) << c.text;
  struct AtofCase {
    const char* text;
    double value;
  } atof_cases[] = {{"1.5", 1.5},     {" -2.25e2x", -225.0}, {"1,5", 1.0}, {".5", 0.5},
                    {"3000000", 3e6}, {"abc", 0.0},          {"inf", 0.0}, {"1e-400", 0.0}};
  for (const auto& c : atof_cases) EXPECT_DOUBLE_EQ(RtAtof(c.text), c.value) << c.text;
  struct FormatCase {
    double value;
    int decimals;
    const char* text;
  } format_cases[] = {{1.5, 1, "1.5"},     {2.0, 1, "2.0"}, {0.04, 1, "0.0"}, {1234567.891, 1, "1234567.9"},
                      {-0.25, 2, "-0.25"}, {3.0, 0, "3"}};
  char buf[32];
  for (const auto& c : format_cases) {
    EXPECT_EQ(RtFormatFixed(buf, sizeof buf, c.value, c.decimals), static_cast<int>(std::strlen(c.text)));
    EXPECT_STREQ(buf, c.text);
  }
  EXPECT_EQ(RtFormatFixed(buf, 4, 12345.0, 1), 7);
  EXPECT_STREQ(buf, "123");
}

TEST_F(DosTest, StreamsReadWriteAndAppend) {
  RtStream* w = RtOpen("C:\\S.BIN", "wb");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(RtSetBuffer(w, 500), 0);
  std::string data;
  for (int i = 0; i < 1234; ++i) data += static_cast<char>(i * 7);
  EXPECT_EQ(RtWrite(data.data(), 1, static_cast<uint32_t>(data.size()), w), data.size());
  EXPECT_EQ(RtTell(w), 1234);
  EXPECT_EQ(RtClose(w), 0);
  EXPECT_EQ(Get(root_ + "/S.BIN"), data);

  RtStream* a = RtOpen("C:\\S.BIN", "ab");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(RtPutc('!', a), '!');
  EXPECT_EQ(RtClose(a), 0);

  RtStream* u = RtOpen("C:\\S.BIN", "rb+");
  ASSERT_NE(u, nullptr);
  ASSERT_EQ(RtSeek(u, 36, 0), 0);
  EXPECT_EQ(RtWrite("PATCH", 1, 5, u), 5u);
  ASSERT_EQ(RtSeek(u, 36, 0), 0);
  char back[6] = {};
  EXPECT_EQ(RtRead(back, 1, 5, u), 5u);
  EXPECT_STREQ(back, "PATCH");
  EXPECT_EQ(RtClose(u), 0);
  std::string want = data + "!";
  want.replace(36, 5, "PATCH");
  EXPECT_EQ(Get(root_ + "/S.BIN"), want);

  RtStream* r = RtOpen("c:\\s.bin", "rb");
  ASSERT_NE(r, nullptr);
  std::string read;
  for (int c; (c = RtGetc(r)) != -1;) read += static_cast<char>(c);
  EXPECT_EQ(read, want);
  EXPECT_TRUE(RtEof(r));
  EXPECT_FALSE(RtError(r));
  EXPECT_EQ(RtWrite("x", 1, 1, r), 0u);
  EXPECT_EQ(RtClose(r), 0);

  EXPECT_EQ(RtOpen("C:\\MISSING.BIN", "rb"), nullptr);
  EXPECT_EQ(RtOpen("C:\\MISSING.BIN", "rb+"), nullptr);
  ASSERT_EQ(DosSetAttributes("C:\\S.BIN", DOS_ATTR_READONLY), DOS_OK);
  EXPECT_EQ(RtOpen("C:\\S.BIN", "wb"), nullptr);
  EXPECT_EQ(RtOpen("C:\\S.BIN", "rb+"), nullptr);
}

TEST_F(DosTest, AFailedFlushIsReportedByCloseAndFlush) {
  std::string d = base_ + "/drive_d";
  std::filesystem::create_directories(d);
  ASSERT_EQ(DosMapDrive('D', d, 1000), DOS_OK);
  RtStream* s = RtOpen("D:\\BIG.BIN", "wb");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(RtSetBuffer(s, 2048), 0);
  std::string chunk(600, 'c');
  EXPECT_EQ(RtWrite(chunk.data(), 1, 600, s), 600u);  // still in the buffer
  EXPECT_EQ(RtFlush(s), 0);
  EXPECT_EQ(RtWrite(chunk.data(), 1, 600, s), 600u);
  EXPECT_EQ(RtFlush(s), -1);
  EXPECT_TRUE(RtError(s));
  EXPECT_EQ(RtClose(s), 0);  // nothing left to write

  s = RtOpen("D:\\BIG.BIN", "ab");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(RtWrite("more", 1, 4, s), 4u);
  EXPECT_EQ(RtClose(s), -1);

  // A stream on a handle that OpenFile gave.
  OFSTRUCT of;
  HFILE h = OpenFile("D:\\BIG.BIN", &of, OF_READ);
  ASSERT_NE(h, HFILE_ERROR);
  RtStream* r = RtAttach(h, "rb");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(RtHandle(r), h);
  char c = 0;
  EXPECT_EQ(RtRead(&c, 1, 1, r), 1u);
  EXPECT_EQ(c, 'c');
  EXPECT_EQ(RtClose(r), 0);
  EXPECT_EQ(_lclose(h), HFILE_ERROR);  // the stream closed it
}

}  // namespace

// Seeks on a reading stream, inside and outside the bytes it read ahead,
// against the file's own bytes; a write after a seek inside them lands at
// the stream's position.
TEST_F(DosTest, StreamSeeksInsideAndOutsideTheReadAhead) {
  std::string data;
  for (int i = 0; i < 20000; ++i) data += static_cast<char>(i * 13 + i / 256);
  Put(root_ + "/R.BIN", data);
  struct Step {
    int32_t offset;
    int origin;
    uint32_t read;
  };
  const Step steps[] = {{0, 0, 10},    {5, 0, 20},    {-7, 1, 3},    {100, 1, 50},
                        {499, 0, 2},   {0, 0, 1},     {700, 0, 10},  {1200, 0, 100},
                        {-1100, 1, 5}, {-30, 2, 100}, {400, 0, 600}, {-600, 1, 10},
                        {-1, 1, 1},    {0, 1, 0},     {19999, 0, 5}, {3, 0, 4}};
  RtStream* s = RtOpen("C:\\R.BIN", "rb+");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(RtSetBuffer(s, 500), 0);
  int64_t pos = 0;
  for (const Step& st : steps) {
    SCOPED_TRACE(std::to_string(st.offset) + " from " + std::to_string(st.origin));
    ASSERT_EQ(RtSeek(s, st.offset, st.origin), 0);
    pos = (st.origin == 0 ? 0 : st.origin == 1 ? pos : static_cast<int64_t>(data.size())) + st.offset;
    EXPECT_EQ(RtTell(s), pos);
    std::string got(st.read, '\0');
    got.resize(RtRead(got.data(), 1, st.read, s));
    std::string want = data.substr(static_cast<size_t>(pos), st.read);
    EXPECT_TRUE(got == want) << "the bytes read differ";
    pos += static_cast<int64_t>(want.size());
    EXPECT_EQ(RtTell(s), pos);
  }
  ASSERT_EQ(RtSeek(s, 10, 0), 0);
  EXPECT_EQ(RtRead(nullptr, 1, 0, s), 0u);
  char c = 0;
  ASSERT_EQ(RtRead(&c, 1, 1, s), 1u);  // the buffer holds bytes 10 to 509
  ASSERT_EQ(RtSeek(s, 200, 0), 0);
  EXPECT_EQ(RtWrite("SEEN", 1, 4, s), 4u);
  EXPECT_EQ(RtClose(s), 0);
  data.replace(200, 4, "SEEN");
  EXPECT_TRUE(Get(root_ + "/R.BIN") == data);
}
