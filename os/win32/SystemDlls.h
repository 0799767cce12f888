#pragma once

namespace os::win32 {

// The first step of each program: DLLs loaded from now on come from System32
// only, never from the program's folder or the current directory.
void LoadDllsFromSystemOnly();

}  // namespace os::win32
