// `infsetup mkdisk`: a distribution disk's floppy image made from a
// directory of its files.
//
//   infsetup mkdisk [--size 360K|720K|1.2M|1.44M|2.88M] [--label NAME] -o IMAGE DIR
//   infsetup mkdisk --split [--size ...] [--label NAME] -o OUTDIR DIR
//
// DIR's tree goes onto an empty FAT12 volume of that size, through the
// volume as DOS would write it: the names as the directory shows them as a
// drive (8.3 DOS names, or the whole is refused), their dates and
// attributes, a volume label. With --split the files that do not fit on one
// disk go on the next, OUTDIR/DISK1.IMG, DISK2.IMG, ..., no file split and
// INSTALL.INF on the first. Each image is written beside its place and
// renamed there when complete; DIR is only read.
// Exit status: 0 made, 1 a file of DIR that could not be read or an image
// that could not be written, 2 usage errors (names, sizes, outputs refused).
#pragma once

// argv[0] is "mkdisk"; the rest are the command's arguments.
int MkdiskCommandMain(int argc, char** argv);
