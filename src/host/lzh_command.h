// `infsetup lzh`: list, test and extract LZH archives with the installer's
// own reader, and create them with its writer, through the machine's DOS
// services.
//
//   infsetup lzh list|l ARCHIVE
//   infsetup lzh test|t ARCHIVE
//   infsetup lzh extract|x [-d DIR] ARCHIVE [MEMBER...]
//   infsetup lzh create|c [-m lh0|lh1] [-C DIR] ARCHIVE FILE...  (see lzh_create.h)
//
// Exit status: 0 every member fine, 1 a member damaged, unsupported or not
// written, 2 usage errors or an archive that cannot be opened.
#pragma once

// argv[0] is "lzh"; the rest are the command's arguments.
int LzhCommandMain(int argc, char** argv);
