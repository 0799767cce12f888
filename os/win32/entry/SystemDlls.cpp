// WINHTTP, WINTRUST and CRYPT32 are no known DLLs: imported as usual, the
// loader would look for them beside the program first, where anyone can put
// a DLL of that name that then runs elevated. The programs delay-load them
// instead, from System32 only; their import tables name only known DLLs (and
// comctl32, which the manifest takes from the side-by-side store).
// clang-format off
#include "os/win32/Windows.h"
#include <delayimp.h>
// clang-format on

#include "os/win32/SystemDlls.h"

#include <string>

namespace {

HMODULE LoadFromSystem32(const char* name) {
  HMODULE module = ::LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module || ::GetLastError() != ERROR_INVALID_PARAMETER) return module;
  // Windows 7 without KB2533623 knows no search flags: the full path, whose
  // folder its own imports are then looked for in first.
  wchar_t folder[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  std::wstring path(folder, length);
  path += L'\\';
  for (const char* c = name; *c; ++c) path += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// Loaded together, each from System32, dependencies first: a system DLL that
// later loads one of them by name (its own delay-load, which under Wine does
// not keep to the default directories) then finds it loaded already.
const char* const kNotKnownDlls[] = {"crypt32.dll", "wintrust.dll", "winhttp.dll"};

FARPROC WINAPI DelayLoadNotify(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary || !info) return nullptr;
  for (const char* name : kNotKnownDlls) LoadFromSystem32(name);
  return reinterpret_cast<FARPROC>(LoadFromSystem32(info->szDll));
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
