// infsetup report [--html FILE] TRANSCRIPT: a readable account of what a
// run did, from its transcript (--log): the screens in order with their
// texts, the answers given, the files, directories, INI changes, groups and
// programs, and how it ended; --html writes the same as one page.
#pragma once

// argv[0] is "report". Returns 0 when the account was written, 2 for a
// usage error, a transcript that cannot be read or holds no event, or an
// HTML file that cannot be written.
int ReportCommandMain(int argc, char** argv);
