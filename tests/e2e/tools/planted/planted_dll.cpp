// A DLL planted under the name of a system DLL (winhttp.dll, wintrust.dll,
// crypt32.dll) in the Wine tests: whenever a process loads it, it appends its
// own path and the process's program path to planted-loads.txt in the test's
// record folder of the stand-ins (tests/e2e/tools/StandIn.h).
// It exports the one function the control program imports.
#include "os/win32/Windows.h"

namespace {

void Append(const wchar_t* path, const wchar_t* text) {
  const HANDLE file = ::CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(file, text, static_cast<DWORD>(::lstrlenW(text) * sizeof(wchar_t)), &written,
              nullptr);
  ::CloseHandle(file);
}

void RecordLoad(HINSTANCE self) {
  ::CreateDirectoryW(L"C:\\standin-records", nullptr);
  const wchar_t* const marker = L"C:\\standin-records\\planted-loads.txt";
  wchar_t line[2 * 1024 + 8] = {};
  ::GetModuleFileNameW(self, line, 1024);
  ::lstrcatW(line, L"\t");
  ::GetModuleFileNameW(nullptr, line + ::lstrlenW(line), 1024);
  ::lstrcatW(line, L"\r\n");
  Append(marker, line);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) RecordLoad(self);
  return TRUE;
}

extern "C" __declspec(dllexport) BOOL WINAPI WinHttpCheckPlatform() {
  return TRUE;
}
