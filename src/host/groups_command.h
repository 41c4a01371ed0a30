// infsetup groups [--prefix DIR]: lists the Program Manager groups of an
// installation prefix and their items, from PROGMAN.INI and the group files.
#pragma once

// argv[0] is "groups". Returns 0 when the groups were listed, 1 when a group
// file could not be read, 2 for a usage error or a prefix without drive C:.
int GroupsCommandMain(int argc, char** argv);
