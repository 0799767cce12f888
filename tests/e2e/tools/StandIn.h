#pragma once

// Small file helpers shared by the stand-in programs of the Wine tests.
#include <string>

#include "os/Text.h"
#include "os/win32/UniqueHandle.h"
#include "os/win32/Windows.h"

namespace standin {

// %TEMP%\MoriVane\, created when missing; or the folder (with a trailing
// backslash) that STANDIN_MARKERS names, for tests that point %TEMP%\MoriVane
// elsewhere and must see nothing appear there.
inline std::wstring MarkerFolder() {
  wchar_t buffer[MAX_PATH];
  const DWORD named = ::GetEnvironmentVariableW(L"STANDIN_MARKERS", buffer, MAX_PATH);
  if (named > 0 && named < MAX_PATH) return std::wstring(buffer, named);
  const DWORD length = ::GetTempPathW(MAX_PATH, buffer);
  std::wstring folder = length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : L"";
  folder += L"MoriVane\\";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

inline std::wstring ModulePath() {
  wchar_t buffer[32768];
  const DWORD length = ::GetModuleFileNameW(nullptr, buffer, 32768);
  return std::wstring(buffer, length);
}

inline bool Exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline bool AnyMatching(const std::wstring& pattern) {
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  ::FindClose(search);
  return true;
}

inline bool Write(const std::wstring& path, DWORD disposition, const std::string& bytes) {
  os::win32::UniqueHandle file(::CreateFileW(path.c_str(), FILE_APPEND_DATA | GENERIC_WRITE,
                                             FILE_SHARE_READ, nullptr, disposition,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return false;
  if (disposition == OPEN_ALWAYS &&
      ::SetFilePointer(file.Get(), 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER)
    return false;
  DWORD written = 0;
  return ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) &&
         written == bytes.size();
}

inline bool WriteWhole(const std::wstring& path, const std::string& bytes) {
  return Write(path, CREATE_ALWAYS, bytes);
}

// UTF-8, one line per call.
inline bool AppendLine(const std::wstring& path, const std::wstring& line) {
  return Write(path, OPEN_ALWAYS, os::ToUtf8(line) + "\r\n");
}

}  // namespace standin
