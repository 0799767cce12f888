// Prints every top-level window of a process, one JSON object a line:
//   tool_windows <pid>
// Hidden ones too, which the UI driver does not reach.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "os/win32/Windows.h"

namespace {

DWORD wanted = 0;

BOOL CALLBACK Print(HWND hwnd, LPARAM) {
  DWORD pid = 0;
  ::GetWindowThreadProcessId(hwnd, &pid);
  if (pid != wanted) return TRUE;
  wchar_t name[256] = {};
  ::GetClassNameW(hwnd, name, 256);
  std::string ascii;
  for (const wchar_t* c = name; *c; ++c)
    ascii += *c < 0x80 && *c >= 0x20 && *c != L'"' ? char(*c) : '?';
  std::printf("{\"hwnd\": %llu, \"class\": \"%s\", \"visible\": %s, \"exStyle\": %lu}\n",
              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)), ascii.c_str(),
              ::IsWindowVisible(hwnd) ? "true" : "false",
              static_cast<unsigned long>(::GetWindowLongW(hwnd, GWL_EXSTYLE)));
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tool_windows <pid>\n");
    return 2;
  }
  wanted = static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10));
  if (!::EnumWindows(&Print, 0)) return 1;
  return 0;
}
