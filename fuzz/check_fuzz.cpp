// libFuzzer target for the script checker: the input is a disk's
// INSTALL.INF, beside a small archive and a file the script may name; the
// checker reads it without a machine and must report, never fail.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "check/check.h"

namespace fs = std::filesystem;

namespace {
std::string g_disk;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = (fs::temp_directory_path() / "check-fuzz-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) abort();
  g_disk = tmpl;
  fs::copy_file(fs::path(INFSETUP_SOURCE_DIR) / "tests" / "lzh" / "data" / "stored.lzh",
                fs::path(g_disk) / "A.LZH");
  std::ofstream(fs::path(g_disk) / "README.TXT") << "read me\r\n";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream f(fs::path(g_disk) / "INSTALL.INF", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  CheckSetup setup;
  setup.disk_dir = g_disk;
  setup.script_path = (fs::path(g_disk) / "INSTALL.INF").string();
  CheckReport report = CheckScript(setup);
  if (!report.loaded) abort();
  for (const Finding& f : report.findings)
    if (f.line < 0 || f.code.empty() || f.message.empty()) abort();
  return 0;
}
