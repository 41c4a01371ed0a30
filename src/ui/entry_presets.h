// Values given on the command line (--set NAME=VALUE) for the entry fields
// of [get data] dialogs: the field whose entry name is NAME starts with
// VALUE, typed into it as a person would type it, in place of the script's
// default. They are the host's settings, not the run's state: the
// installer's resets leave them, ClearEntryPresets drops them.
#pragma once

#include <string>
#include <vector>

#include "platform/win16.h"

void SetEntryPreset(const std::string& name, const std::string& value);
void ClearEntryPresets();
// Types the value given for `name` into the edit field, replacing its text;
// false (the field untouched) when there is none. Names are compared
// without regard to case.
bool TypeEntryPreset(const char* name, HWND field);
// The presets no dialog asked for, as "NAME=VALUE", in the order given.
std::vector<std::string> UnusedEntryPresets();
