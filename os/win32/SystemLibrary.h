#pragma once

#include "os/win32/Windows.h"

namespace os::win32 {

// A DLL (and its own imports) from System32 only; null when it is not there.
HMODULE LoadSystemLibrary(const char* name);

}  // namespace os::win32
