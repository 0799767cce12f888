#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os/System.h"

// The whole environment of a program that the installer starts, never the
// user's own: the user's variables (HKCU\Environment) can name a profiler
// DLL, a compatibility layer or another Windows folder for an elevated child.
// The system's variables are valued from what the system calls say, Path
// holds only the system folders, and TEMP and TMP name the run's own temp
// folder. Entries are "name=value", sorted as Windows sorts an environment
// block (by name, ignoring case); a variable whose value the system could not
// tell is left out.
std::vector<std::wstring> ProgramEnvironment(const os::MachineFacts& facts,
                                             uint16_t nativeArchitecture,
                                             const std::wstring& tempFolder);

// The entries sorted by name as Windows wants an environment block: in
// Unicode order of the names in upper case.
void SortEnvironment(std::vector<std::wstring>& entries);
