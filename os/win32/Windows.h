#pragma once

// The one way into the Win32 headers: the ANSI/Unicode macros of the names
// below would otherwise rename our own members of the same names.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// Before the #undefs below: a later include would define them again.
#include <shellapi.h>

#undef CopyFile
#undef CreateFile
#undef CreateDirectory
#undef CreateProcess
#undef DeleteFile
#undef GetTempPath
#undef MessageBox
#undef ShellExecute
