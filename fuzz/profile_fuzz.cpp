// libFuzzer target for the profile (INI) service. The input is the text of
// C:\F.INI, after a section, a key and a value of up to 40 bytes each ended
// by a NUL (bytes a name cannot hold are dropped). Reads list the sections
// and keys and look the key up; writes set the key, delete it and delete
// the section, each read back afterwards; a key set with plain names and
// value reads back as it was set.
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos/dos.h"
#include "platform/kernel/kernel.h"
#include "platform/runtime/runtime.h"

namespace fs = std::filesystem;

namespace {

std::string g_root;
constexpr const char* kFile = "C:\\F.INI";

// The next NUL-ended name of the input, without control bytes.
std::string TakeName(const uint8_t*& p, const uint8_t* end) {
  std::string name;
  while (p < end && *p && name.size() < 40) {
    if (*p >= 0x20) name += static_cast<char>(*p);
    ++p;
  }
  if (p < end && !*p) ++p;
  return name;
}

// A name the service stores and finds again as it is: letters and digits.
bool Plain(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string Read(const char* section, const char* key, const char* def = "") {
  char buf[256];
  int16_t n = GetPrivateProfileString(section, key, def, buf, sizeof buf, kFile);
  if (n < 0 || n > static_cast<int16_t>(sizeof buf - 1)) abort();
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // In memory where there is a tmpfs: a rename over a file on a disk
  // waits for its blocks.
  std::string tmpl =
      (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/profile-fuzz-XXXXXX");
  if (!mkdtemp(tmpl.data())) abort();
  g_root = tmpl;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  std::string section = TakeName(p, end);
  std::string key = TakeName(p, end);
  std::string value = TakeName(p, end);
  {
    std::ofstream f(fs::path(g_root) / "F.INI", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(p), end - p);
  }
  DosReset();
  RtReset();
  if (DosMapDrive('C', g_root) != DOS_OK) abort();

  Read(nullptr, nullptr);
  Read(section.c_str(), nullptr);
  Read(section.c_str(), key.c_str(), "none");

  // What a write sets reads back, for names and values the file keeps as
  // they are (no blanks to trim, no quotes to take off).
  bool plain = Plain(section) && Plain(key) && Plain(value);
  if (WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), kFile) && plain &&
      Read(section.c_str(), key.c_str(), "") != value)
    abort();
  Read(nullptr, nullptr);
  // (A key or section may be there twice: a deletion takes the first.)
  WritePrivateProfileString(section.c_str(), key.c_str(), nullptr, kFile);
  Read(section.c_str(), key.c_str(), "gone");
  WritePrivateProfileString(section.c_str(), nullptr, nullptr, kFile);
  Read(section.c_str(), nullptr);
  return 0;
}
