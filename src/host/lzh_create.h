// `infsetup lzh create`: writes an LZH archive of level-0 members, -lh1-
// or stored, from files read through the machine's DOS services.
#pragma once

#include <string>
#include <vector>

struct LzhCreateOptions {
  std::string archive;             // host path of the archive to write
  std::string directory = ".";     // the files' names are taken relative to it (-C)
  std::vector<std::string> files;  // files or directories (their files, all levels down)
  bool compress = true;            // -lh1- (a member that does not shrink is stored); false: all stored
  bool quiet = false;
};

// Exit status: 0 the archive was written; 1 a file could not be read or the
// archive could not be written; 2 bad input (names, missing files, usage).
// Nothing is left behind but a complete archive.
int LzhCreate(const LzhCreateOptions& options);
