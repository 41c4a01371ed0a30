// `infsetup check`: reports what a disk's install.inf would do wrong,
// without running it.
//
//   infsetup check [--json] [--Werror] [--disk-drive LETTER] [--windir DOSPATH] DISK|INF
//
// Exit status: 0 clean (warnings alone too, unless --Werror), 1 errors,
// 2 usage errors or a script that cannot be read.
#pragma once

// argv[0] is "check"; the rest are the command's arguments.
int CheckCommandMain(int argc, char** argv);
