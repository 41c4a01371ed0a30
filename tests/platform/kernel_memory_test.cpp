// Global and local blocks, their flags, and refused allocations.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "platform/kernel/kernel.h"

namespace {

class KernelMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { KernelReset(); }
  void TearDown() override { KernelReset(); }
};

TEST_F(KernelMemoryTest, BlocksHaveHandlesStablePointersAndFlags) {
  HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 144);
  HGLOBAL b = GlobalAlloc(GMEM_DDESHARE | GMEM_MOVEABLE, 10);
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(LiveGlobalBlocks(), 2);
  EXPECT_EQ(GlobalSize(a), 144u);
  auto* p = static_cast<uint8_t*>(GlobalLock(a));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::count(p, p + 144, 0), 144);
  std::strcpy(reinterpret_cast<char*>(p), "C:\\WINDOWS");
  EXPECT_EQ(GlobalLock(a), p);
  EXPECT_EQ(GlobalFlags(a) & 0xFF, 2);
  EXPECT_EQ(GlobalFlags(b) & GMEM_DDESHARE, GMEM_DDESHARE);
  EXPECT_EQ(GlobalReAlloc(a, 4096, 0), 0);  // locked: may not move
  GlobalUnlock(a);
  GlobalUnlock(a);
  ASSERT_EQ(GlobalReAlloc(a, 4096, GMEM_MOVEABLE), a);
  EXPECT_STREQ(static_cast<char*>(GlobalLock(a)), "C:\\WINDOWS");
  GlobalUnlock(a);
  EXPECT_EQ(GlobalFree(a), 0);
  EXPECT_EQ(GlobalFree(a), a);
  EXPECT_EQ(GlobalLock(a), nullptr);
  EXPECT_EQ(GlobalSize(0x1234), 0u);
  EXPECT_GE(GlobalCompact(0xFFFFFFFF), 1024u * 1024);

  HLOCAL l = LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, 1024);
  ASSERT_NE(l, 0);
  EXPECT_EQ(LocalSize(l), 1024);
  EXPECT_NE(LocalLock(l), nullptr);
  EXPECT_EQ(LocalFree(l), 0);
  EXPECT_EQ(LocalAlloc(LMEM_FIXED, 65535), 0);  // more than the local heap holds
}

TEST_F(KernelMemoryTest, TestHooksRefuseAllocations) {
  FailAllocationNumber(3);
  std::vector<bool> granted;
  for (int i = 0; i < 5; ++i) granted.push_back(GlobalAlloc(GMEM_FIXED, 16) != 0);
  EXPECT_EQ(granted, (std::vector<bool>{true, true, false, true, true}));
  FailAllocationNumber(1);
  EXPECT_EQ(LocalAlloc(LMEM_FIXED, 8), 0);
  EXPECT_NE(LocalAlloc(LMEM_FIXED, 8), 0);

  // A halving search, as a copy buffer is found, stops at the first size granted.
  FailAllocationsAbove(7000);
  DWORD size = 61440;
  HGLOBAL h = 0;
  std::vector<DWORD> asked;
  while (!(h = GlobalAlloc(GMEM_ZEROINIT, size)) && size != 1) {
    asked.push_back(size);
    size /= 2;
  }
  EXPECT_EQ(asked, (std::vector<DWORD>{61440, 30720, 15360, 7680}));
  EXPECT_EQ(GlobalSize(h), 3840u);
  ResetAllocationFailures();
  EXPECT_NE(GlobalAlloc(GMEM_FIXED, 61440), 0);
  EXPECT_EQ(GlobalAlloc(GMEM_FIXED, 0xFFFFFFFF), 0);
}

TEST_F(KernelMemoryTest, VersionDirectoriesAndProcInstances) {
  MachineConfig config;
  config.windows_dir = "c:\\win31\\";
  config.win_minor = 10;
  KernelConfigure(config);
  EXPECT_EQ(LOBYTE(LOWORD(GetVersion())), 3);
  EXPECT_EQ(HIBYTE(LOWORD(GetVersion())), 10);
  char buf[144];
  EXPECT_EQ(GetWindowsDirectory(buf, sizeof buf), 8);
  EXPECT_STREQ(buf, "C:\\WIN31");
  EXPECT_EQ(GetSystemDirectory(buf, 5), 15);
  EXPECT_STREQ(buf, "C:\\W");
  KernelReset();
  EXPECT_EQ(HIBYTE(LOWORD(GetVersion())), 0);

  FARPROC proc = reinterpret_cast<FARPROC>(&GetVersion);
  EXPECT_EQ(MakeProcInstance(proc, 1), proc);
  FailNextProcInstance();
  EXPECT_EQ(MakeProcInstance(proc, 1), nullptr);
  EXPECT_EQ(MakeProcInstance(proc, 1), proc);
}

}  // namespace
