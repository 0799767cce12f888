// Makes a named mutex with the security given and holds it, as another
// program that took the name first would, until its standard input ends or
// delivers a line.
//
//   tool_hold_mutex NAME SDDL   prints "held" once the mutex is made and owned
#include <cstdio>
#include <string>

// clang-format off
#include "os/win32/Windows.h"
#include <sddl.h>
// clang-format on

#include "os/win32/UniqueHandle.h"
#include "tests/e2e/tools/ToolMain.h"

int tool::Main() {
  const std::optional<std::vector<std::wstring>> args = tool::Arguments();
  if (!args || args->size() != 2) {
    std::printf("usage: tool_hold_mutex NAME SDDL\n");
    return 2;
  }
  os::win32::LocalMemory descriptor;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW((*args)[1].c_str(), SDDL_REVISION_1,
                                                              &descriptor.pointer, nullptr)) {
    std::printf("security descriptor failed: %lu\n", ::GetLastError());
    return 1;
  }
  SECURITY_ATTRIBUTES security{sizeof security, descriptor.pointer, FALSE};
  os::win32::UniqueHandle mutex(::CreateMutexW(&security, FALSE, (*args)[0].c_str()));
  if (!mutex.Valid() || ::GetLastError() == ERROR_ALREADY_EXISTS) {
    std::printf("make failed: %lu\n", ::GetLastError());
    return 1;
  }
  if (::WaitForSingleObject(mutex.Get(), 0) != WAIT_OBJECT_0) {
    std::printf("take failed: %lu\n", ::GetLastError());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  char byte = 0;
  DWORD read = 0;
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  while (::ReadFile(input, &byte, 1, &read, nullptr) && read == 1 && byte != '\n') {
  }
  ::ReleaseMutex(mutex.Get());
  return 0;
}
