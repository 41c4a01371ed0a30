// Runs the whole installer on a scratch machine (see machine_run.h): for
// tests of a section through the section loop, linked with the shell.
#pragma once

#include "machine_run.h"
#include "shell/installer.h"

inline MachineRun RunInstaller(const MachineSetup& setup) {
  return RunOnMachine(setup, [](HINSTANCE instance, HINSTANCE previous, const char* cmdline, int16_t show) {
    return InstallerMain(instance, previous, cmdline, show);
  });
}

inline MachineRun RunInstaller(const std::string& script) { return RunInstaller(MachineSetup{script}); }
