#pragma once

#include <string>
#include <vector>

namespace os::win32 {

// The program's arguments after its own name, split as CommandLineToArgvW
// splits them (quotes and backslashes as every Windows program reads them).
std::vector<std::wstring> ProgramArguments();

}  // namespace os::win32
