// `infsetup fsck`: a hard-disk image made whole and checked.
//
//   infsetup fsck IMAGE
//
// A commit a run left cut (killed, a power cut) is finished or undone from
// its journal first, as the next run would; then the FAT volume is checked
// without writing: every FAT copy equal, chains inside the disk and as long
// as their files, no cluster in two chains, no lost clusters. The faults
// found are listed, one a line, before a one-line verdict.
// Exit status: 0 clean, 1 damaged, 2 usage errors or an image that cannot
// be opened.
#pragma once

// argv[0] is "fsck"; the rest are the command's arguments.
int FsckCommandMain(int argc, char** argv);
