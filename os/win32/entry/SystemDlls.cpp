// WINHTTP, WINTRUST, CREDUI and CRYPT32 are no known DLLs: imported as usual, the
// loader would look for them beside the program first, where anyone can put
// a DLL of that name that then runs elevated. The programs delay-load WINHTTP,
// WINTRUST and CREDUI instead, and look CRYPT32's one function up, each from
// System32 only; their import tables name only known DLLs (and comctl32,
// which the manifest takes from the side-by-side store).
// clang-format off
#include "os/win32/Windows.h"
#include <delayimp.h>
// clang-format on

#include "os/win32/SystemDlls.h"

#include "os/win32/SystemLibrary.h"

namespace {

// Loaded together, each from System32, dependencies first: a system DLL that
// later loads one of them by name (its own delay-load, which under Wine does
// not keep to the default directories) then finds it loaded already.
const char* const kNotKnownDlls[] = {"crypt32.dll", "wintrust.dll", "winhttp.dll", "credui.dll"};

FARPROC WINAPI DelayLoadNotify(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary || !info) return nullptr;
  for (const char* name : kNotKnownDlls) os::win32::LoadSystemLibrary(name);
  return reinterpret_cast<FARPROC>(os::win32::LoadSystemLibrary(info->szDll));
}

}  // namespace

// The delay-load helper asks this hook before it loads a DLL itself
// (declared extern "C" by delayimp.h).
PfnDliHook __pfnDliNotifyHook2 = DelayLoadNotify;

namespace os::win32 {

void LoadDllsFromSystemOnly() {
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  // Looked up, not imported: Windows 7 has it only with KB2533623.
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void*>(
      kernel ? ::GetProcAddress(kernel, "SetDefaultDllDirectories") : nullptr));
  if (setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  // At least not the current directory.
  ::SetDllDirectoryW(L"");
}

}  // namespace os::win32
