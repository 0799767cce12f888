// The control of the DLL planting test: a program that imports WINHTTP.dll
// as programs usually do, without the installer's protection. Prints
// {"winhttp": path of the module the loader took}.
#include "tests/e2e/tools/ToolMain.h"
// After windows.h.
#include <winhttp.h>

int tool::Main() {
  if (!::WinHttpCheckPlatform()) tool::Print("{\"checkPlatform\":false}");
  wchar_t path[1024] = {};
  ::GetModuleFileNameW(::GetModuleHandleW(L"winhttp.dll"), path, 1024);
  tool::Print("{\"winhttp\":" + tool::Json(path) + "}");
  return 0;
}
