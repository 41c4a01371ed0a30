// The names of FAT directory entries as DOS opens them.
#include <optional>
#include <string>

#include "platform/fat/names.h"

namespace {

TEST(EntryNameTest, NamesWhatDosCanOpenAndNothingElse) {
  struct Case {
    const char* bytes;  // the eleven name bytes
    std::optional<std::string> name;
  } cases[] = {
      {"README  TXT", "README.TXT"},     {"A          ", "A"},          {"12345678123", "12345678.123"},
      {"\x05OLD    TXT", "\xE5OLD.TXT"},  // 0x05 stands for a first byte 0xE5
      {"readme  txt", std::nullopt},     {"RE*D    TXT", std::nullopt}, {"RE\x01D    TXT", std::nullopt},
      {"           ", std::nullopt},     {"        TXT", std::nullopt}, {".          ", std::nullopt},
      {"..         ", std::nullopt},     {".       TXT", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(dosnames::EntryName(reinterpret_cast<const uint8_t*>(c.bytes)), c.name);
  }
}

}  // namespace
