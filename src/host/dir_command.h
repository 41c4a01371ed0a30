// `infsetup dir`: a DOS-style listing of what the installer sees on its
// disk, for directories, images, archives and sets alike.
//
//   infsetup dir DISK... [PATH]
//
// PATH (a DOS path on the disk: "\", "\SUB", "\SUB\*.INF", "A:\SUB") is
// told from a DISK by its leading backslash or drive letter.
// Exit status: 0 listed, 1 no such file or directory on the disk, 2 usage
// errors or a disk that cannot be opened.
#pragma once

// argv[0] is "dir"; the rest are the command's arguments.
int DirCommandMain(int argc, char** argv);
