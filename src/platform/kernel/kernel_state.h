// State the KERNEL services share: the machine's configuration, memory
// blocks, built-in programs.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"

constexpr int kMaxGlobalBlocks = 4096;
constexpr int kMaxLocalBlocks = 1024;
// The largest block granted: the image of a 64 MiB script fits.
constexpr DWORD kMaxGlobalBlock = 128u * 1024 * 1024;
constexpr DWORD kLocalHeapSize = 65536 - 4096;    // the local heap shares a 64K segment
constexpr DWORD kCompactFree = 8u * 1024 * 1024;  // what GlobalCompact reports free

struct MemBlock {
  bool used = false;
  UINT flags = 0;
  DWORD size = 0;
  std::unique_ptr<uint8_t[]> data;
  int locks = 0;
};

struct KernelState {
  std::string windows_dir = "C:\\WINDOWS";
  std::string program_dir = "A:\\";
  std::string dos_path;
  std::string exec_launcher;
  uint8_t win_major = 3;
  uint8_t win_minor = 0;

  std::vector<MemBlock> global = std::vector<MemBlock>(kMaxGlobalBlocks);
  std::vector<MemBlock> local = std::vector<MemBlock>(kMaxLocalBlocks);
  DWORD local_used = 0;
  int allocations = 0;   // allocations counted since FailAllocationNumber
  int fail_number = 0;   // 0: off
  DWORD fail_above = 0;  // 0: off

  std::map<std::string, BuiltinProgram> builtins;  // upper-case name without ".EXE"
  BuiltinTaskStarter starter;
  bool machine_start = false;  // the machine is starting a program of its own
  bool fail_next_proc_instance = false;
};

KernelState& Kernel();
void KernelMemoryReset();

// The directories searched for a bare name, in order ("" = current directory).
std::vector<std::string> KernelSearchDirs();
// The DOS path of an existing file found as OpenFile finds it.
std::optional<std::string> KernelFindFile(const char* name);
