// The program's own modules (shared objects built with it and loaded only
// when needed, so that runs that do not need them never load them nor the
// libraries they pull in).
#pragma once

#include <string>

// Loads the module `file_name`: from the path in the environment variable
// `env_var` when set, else beside the program, else where an installed
// program keeps its modules (the library directory's infsetup/, found
// relative to the program), else at `build_path` (where the build put it:
// each module's user is given it by the build). nullptr when none loads;
// what each attempt said is added to *errors.
void* LoadOwnModule(const char* file_name, const char* env_var, const char* build_path, std::string* errors);
