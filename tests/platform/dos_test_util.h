// A fresh machine for DOS and KERNEL tests: drive C: over an empty
// temporary directory (with a sibling directory outside it for escapes).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/kernel/kernel.h"
#include "platform/runtime/runtime.h"
#include "platform/transcript/transcript.h"

// Gives each test its own host directory tree and a DOS state reset before and after it, with C:
// as the current drive. Tests act through the DOS calls and check the result on the host with Put
// and Get, or the reverse, while a listener gathers transcript events for EventsOf. A subclass
// with its own SetUp must call this one first, since root_ is empty until then.
class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/dostest.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base_ = tmpl;
    root_ = base_ + "/drive_c";
    outside_ = base_ + "/outside";
    std::filesystem::create_directories(root_);
    std::filesystem::create_directories(outside_);
    Put(outside_ + "/SECRET.TXT", "secret");
    ResetAll();
    ASSERT_EQ(DosMapDrive('C', root_), DOS_OK);
    ASSERT_EQ(DosSetDrive(3), DOS_OK);
    // Added last, so events_ holds nothing from the mapping above.
    listener_ = TranscriptAddListener([this](const nlohmann::json& e) { events_.push_back(e); });
  }

  void TearDown() override {
    // The listener captures this, so it must go before the fixture does.
    TranscriptRemoveListener(listener_);
    ResetAll();
    std::filesystem::remove_all(base_);
  }

  static void ResetAll() {
    RtReset();
    KernelReset();
    AtomsReset();
    DosReset();
  }

  static void Put(const std::string& host_path, const std::string& data) {
    std::filesystem::create_directories(std::filesystem::path(host_path).parent_path());
    std::ofstream(host_path, std::ios::binary) << data;
  }

  // A file that cannot be opened reads as an empty string, just like an empty file.
  static std::string Get(const std::string& host_path) {
    std::ifstream in(host_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Writes a file through the DOS services.
  static int DosPut(const char* path, const std::string& data) {
    int h = 0;
    int rc = DosCreate(path, DOS_ATTR_NORMAL, &h);
    if (rc != DOS_OK) return rc;
    uint32_t done = 0;
    rc = DosWrite(h, data.data(), static_cast<uint32_t>(data.size()), &done);
    // Closed after a failed write too, so the handle is not left open; the write's result is what
    // is returned.
    DosClose(h);
    return rc;
  }

  std::vector<nlohmann::json> EventsOf(const std::string& kind) const {
    std::vector<nlohmann::json> out;
    for (const auto& e : events_) {
      if (e["event"] == kind) out.push_back(e);
    }
    return out;
  }

  std::string base_, root_, outside_;
  std::vector<nlohmann::json> events_;
  int listener_ = 0;
};
