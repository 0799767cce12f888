#pragma once

// Small file helpers shared by the stand-in programs of the Wine tests.
#include <string>

#include "os/Text.h"
#include "os/win32/UniqueHandle.h"
#include "os/win32/Windows.h"

namespace standin {

// The test's fixed folder of the stand-ins' records and switches (with a
// trailing backslash): neither the environment, which the installer gives
// its programs anew, nor their temp folder, which goes with the run.
inline constexpr const wchar_t* kRecordFolder = L"C:\\standin-records\\";

inline std::wstring MarkerFolder() {
  ::CreateDirectoryW(kRecordFolder, nullptr);
  return kRecordFolder;
}

// GetTempPathW() + "MoriVane\", created when missing: where the real probe
// tool answers.
inline std::wstring AnswerFolder() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  std::wstring folder = length > 0 && length <= MAX_PATH ? std::wstring(buffer, length) : L"";
  folder += L"MoriVane\\";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

inline std::wstring Variable(const wchar_t* name) {
  std::wstring value(32767, L'\0');
  const DWORD length =
      ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  value.resize(length < value.size() ? length : 0);
  return value;
}

inline std::wstring CurrentDirectory() {
  wchar_t buffer[32768];
  const DWORD length = ::GetCurrentDirectoryW(32768, buffer);
  return length < 32768 ? std::wstring(buffer, length) : std::wstring();
}

inline std::wstring ModulePath() {
  wchar_t buffer[32768];
  const DWORD length = ::GetModuleFileNameW(nullptr, buffer, 32768);
  return std::wstring(buffer, length);
}

inline bool Exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline bool AppendLine(const std::wstring& path, const std::wstring& line);

// The take-over privileges that are enabled in the process's token, by name
// and comma-separated; "-" for none, "?" when the token cannot be read.
inline std::wstring EnabledTakeOverPrivileges() {
  HANDLE opened = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &opened)) return L"?";
  const os::win32::UniqueHandle token(opened);
  DWORD size = 0;
  ::GetTokenInformation(token.Get(), TokenPrivileges, nullptr, 0, &size);
  std::string buffer(size, '\0');
  if (size == 0 || !::GetTokenInformation(token.Get(), TokenPrivileges, buffer.data(), size, &size))
    return L"?";
  const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
  std::wstring enabled;
  for (const wchar_t* name : {SE_RESTORE_NAME, SE_TAKE_OWNERSHIP_NAME}) {
    LUID luid{};
    if (!::LookupPrivilegeValueW(nullptr, name, &luid)) return L"?";
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
      const LUID_AND_ATTRIBUTES& entry = privileges->Privileges[i];
      if (entry.Luid.LowPart == luid.LowPart && entry.Luid.HighPart == luid.HighPart &&
          (entry.Attributes & SE_PRIVILEGE_ENABLED))
        enabled += (enabled.empty() ? L"" : L",") + std::wstring(name);
    }
  }
  return enabled.empty() ? L"-" : enabled;
}

// What the program was given, one line in starts.txt: its path, command
// line, current directory, TEMP, TMP, Path, the variable that the tests
// plant in the installer's own environment ("-" when absent) and the
// take-over privileges enabled in its token.
inline void RecordStart(const std::wstring& folder) {
  const std::wstring planted = Variable(L"MORIVANE_TEST_PLANTED");
  AppendLine(folder + L"starts.txt",
             ModulePath() + L"\t" + ::GetCommandLineW() + L"\t" + CurrentDirectory() + L"\t" +
                 Variable(L"TEMP") + L"\t" + Variable(L"TMP") + L"\t" + Variable(L"Path") + L"\t" +
                 (planted.empty() ? L"-" : planted) + L"\t" + EnabledTakeOverPrivileges());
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
