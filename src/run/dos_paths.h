// DOS path helpers of the installer: components appended within a buffer,
// the name and directory parts, and the 8.3 form.
#pragma once

// Appends `component` to `path` (a buffer of `path_size` bytes). Returns
// false, leaving the path unchanged, when the result would not fit.
bool AppendPathComponent(char* path, int path_size, const char* component);
// The position just after the last '/', '\' or ':', or the path's start.
char* FileNamePart(char* path);
const char* FileNamePart(const char* path);
// Cuts the path to its directory part in place and returns it.
char* DirectoryPart(char* path);
// Brings every component of the path to 8.3 form in place.
void TruncateTo83(char* path);
// The "sys" driver rule of the copy: 1 and the '$' variant of `source` in
// `out` (room for `out_size` bytes) when the text after the path's first
// '.' is "sys" in any case, else 0.
int SysAlternateName(char* out, int out_size, const char* source);
