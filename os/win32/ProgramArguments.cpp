#include "os/win32/ProgramArguments.h"

#include "os/win32/UniqueHandle.h"
// After windows.h.
#include <shellapi.h>

namespace os::win32 {

std::vector<std::wstring> ProgramArguments() {
  int count = 0;
  LocalMemory split;
  auto** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  split.pointer = words;
  // Without the split nothing can be read: an empty list would start the
  // wizard, so the one argument left says why the command line is refused.
  if (!words) return {L"(" + SystemMessageText(::GetLastError()) + L")"};
  std::vector<std::wstring> arguments;
  for (int i = 1; i < count; ++i) arguments.emplace_back(words[i]);
  return arguments;
}

}  // namespace os::win32
