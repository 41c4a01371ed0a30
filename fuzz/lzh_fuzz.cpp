// libFuzzer target for the LZH reader and the -lh1- decoder. The input is
// taken as an archive file (counted, walked, tested member by member and
// extracted into a directory), and as the packed data of one -lh1- member
// whose original size comes from its first two bytes.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "lzh/archive_reader.h"
#include "lzh/lh1_decoder.h"
#include "platform/dos/dos.h"
#include "platform/runtime/runtime.h"

namespace fs = std::filesystem;

namespace {

std::string g_root;

void NoBox(int16_t) {}

bool Visit(void*, const LzhMemberInfo& member) {
  // Tested and extracted: both paths through the member's data.
  TestVisitedMember();
  char path[LZH_MAX_PATH + 1];
  if (BuildMemberPath("C:\\OUT", member.header, path, sizeof path) == LZH_OK) ExtractVisitedMember(path);
  return true;
}

struct Memory {
  const uint8_t* data;
  size_t size;
};

uint32_t ReadMemory(void* ctx, uint8_t* buf, uint32_t cap) {
  auto* m = static_cast<Memory*>(ctx);
  size_t n = m->size < cap ? m->size : cap;
  std::memcpy(buf, m->data, n);
  m->data += n;
  m->size -= n;
  return static_cast<uint32_t>(n);
}

bool Discard(void*, const uint8_t*, uint32_t) { return true; }

Lh1State g_decoder;  // of the direct decoding below

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/lzh-fuzz-XXXXXX";
  if (!mkdtemp(tmpl)) abort();
  g_root = tmpl;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::error_code ec;
  fs::remove_all(fs::path(g_root) / "OUT", ec);
  fs::create_directories(fs::path(g_root) / "OUT");
  {
    std::ofstream f(fs::path(g_root) / "F.LZH", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  DosReset();
  RtReset();
  ArchiveReaderReset();
  SetArchiveErrorHook(NoBox);
  if (DosMapDrive('C', g_root) != DOS_OK) abort();

  CountArchiveMembers("C:\\F.LZH");
  WalkArchiveMembers("C:\\F.LZH", Visit, nullptr);
  ExtractToPath("C:\\F.LZH", "C:\\OUT\\");
  ExtractToPath("C:\\F.LZH", "C:\\OUT\\A.TXT");
  ExtractMemberByNumber("C:\\F.LZH", "C:\\OUT", 2);

  if (size >= 2) {
    Memory m{data + 2, size - 2};
    uint32_t original = static_cast<uint32_t>(data[0] | data[1] << 8) * 4;
    DecodeLh1(&g_decoder, Lh1Source{ReadMemory, &m, static_cast<uint32_t>(size - 2)},
              Lh1Sink{Discard, nullptr}, original);
  }
  return 0;
}
