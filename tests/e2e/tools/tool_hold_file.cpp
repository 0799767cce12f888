// Holds a file open with share mode 0, as another program might, until its
// standard input ends or delivers a line.
//
//   tool_hold_file PATH      prints "held" once the file is open
#include <cstdio>
#include <string>

#include "os/win32/UniqueHandle.h"
#include "os/win32/Windows.h"
// After windows.h.
#include <shellapi.h>

namespace {

int Main() {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (argv == nullptr || count != 2) {
    std::printf("usage: tool_hold_file PATH\n");
    return 2;
  }
  const std::wstring path = argv[1];
  ::LocalFree(argv);
  os::win32::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) {
    std::printf("open failed: %lu\n", ::GetLastError());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  char byte = 0;
  DWORD read = 0;
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  while (::ReadFile(input, &byte, 1, &read, nullptr) && read == 1 && byte != '\n') {
  }
  return 0;
}

}  // namespace

// The tools build with or without the wide entry point; the arguments come
// from GetCommandLineW either way.
int main() {
  return Main();
}
int wmain() {
  return Main();
}
