// What the installer passes over and goes on from, told to whoever reads
// the run: a command that failed while the section went on, and a source
// the script named that is not on its disk.
#pragma once

#include <string>

// {"event":"failure","command":..,"path":..,"text":..}: `command` failed on
// `path` (empty when it names none), said in `text`; the run goes on.
void TranscriptFailure(const char* command, const std::string& path, const std::string& text);
// {"event":"missing","command":..,"path":..}: the file, directory or
// archive `path` that `command` takes from the disk is not there.
void TranscriptMissing(const char* command, const std::string& path);
