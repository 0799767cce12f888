// Holds a file open for reading and writing, as another program might, until
// its standard input ends or delivers a line; or only tries to open it for
// reading, sharing everything, and says whether that worked.
//
//   tool_hold_file [--share-read-write] PATH   prints "held" once the file is open
//   tool_hold_file --try-read PATH             prints "opened" or "open failed: CODE"
//
// Share mode 0 by default; --share-read-write lets others read and write (as
// Access opens a database), but neither delete nor rename.
#include <cstdio>
#include <string>

#include "os/win32/UniqueHandle.h"
#include "tests/e2e/tools/ToolMain.h"

int tool::Main() {
  const std::optional<std::vector<std::wstring>> args = tool::Arguments();
  if (args && args->size() == 2 && (*args)[0] == L"--try-read") {
    os::win32::UniqueHandle file(::CreateFileW(
        (*args)[1].c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
      std::printf("open failed: %lu\n", ::GetLastError());
      return 1;
    }
    std::printf("opened\n");
    return 0;
  }
  const bool shared = args && args->size() == 2 && args->front() == L"--share-read-write";
  if (!args || args->size() != (shared ? 2u : 1u)) {
    std::printf("usage: tool_hold_file [--share-read-write | --try-read] PATH\n");
    return 2;
  }
  const std::wstring& path = args->back();
  const DWORD share = shared ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
  os::win32::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share,
                                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                             nullptr));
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
