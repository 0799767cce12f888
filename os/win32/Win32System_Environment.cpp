#include "os/win32/Windows.h"
// (the Windows headers first)
#include <lmcons.h>
#include <shlobj.h>

#include <cwchar>

#include "os/win32/Win32System.h"

namespace os {
namespace {

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  std::wstring folder;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path)
    folder = path;
  ::CoTaskMemFree(path);
  return folder;
}

// A value of HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion in the native
// registry view: where Windows itself takes the program folders from.
std::wstring NativeCurrentVersionValue(const wchar_t* name) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return std::wstring();
  wchar_t buffer[MAX_PATH] = {};
  DWORD size = sizeof buffer;
  const LSTATUS status = ::RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, buffer, &size);
  ::RegCloseKey(key);
  return status == ERROR_SUCCESS ? std::wstring(buffer) : std::wstring();
}

// The native folder: the known folder where this program may ask for it (a
// 32-bit program on 64-bit Windows may not), else the registry's.
std::wstring NativeFolder(REFKNOWNFOLDERID id, const wchar_t* registryName) {
  std::wstring folder = KnownFolder(id);
  return folder.empty() ? NativeCurrentVersionValue(registryName) : folder;
}

// This process's environment under Wine; nothing on Windows.
std::vector<std::wstring> WineEnvironment() {
  std::vector<std::wstring> variables;
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (!ntdll || !::GetProcAddress(ntdll, "wine_get_version")) return variables;
  wchar_t* const block = ::GetEnvironmentStringsW();
  if (!block) return variables;
  for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1)
    if (*entry != L'=') variables.emplace_back(entry);
  ::FreeEnvironmentStringsW(block);
  return variables;
}

template <typename Call>
std::wstring FolderFrom(Call call) {
  wchar_t buffer[MAX_PATH] = {};
  const UINT length = call(buffer, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

}  // namespace

MachineFacts Win32System::Machine() {
  MachineFacts facts;
  facts.windowsFolder = FolderFrom(::GetSystemWindowsDirectoryW);
  facts.systemFolder = FolderFrom(::GetSystemDirectoryW);
  facts.programFiles = KnownFolder(FOLDERID_ProgramFiles);
  facts.programFilesX86 = KnownFolder(FOLDERID_ProgramFilesX86);
  facts.programFilesNative = NativeFolder(FOLDERID_ProgramFilesX64, L"ProgramW6432Dir");
  facts.commonFiles = KnownFolder(FOLDERID_ProgramFilesCommon);
  facts.commonFilesX86 = KnownFolder(FOLDERID_ProgramFilesCommonX86);
  facts.commonFilesNative = NativeFolder(FOLDERID_ProgramFilesCommonX64, L"CommonW6432Dir");
  facts.programData = KnownFolder(FOLDERID_ProgramData);
  facts.publicFolder = KnownFolder(FOLDERID_Public);
  facts.profile = KnownFolder(FOLDERID_Profile);
  facts.roamingAppData = KnownFolder(FOLDERID_RoamingAppData);
  facts.localAppData = KnownFolder(FOLDERID_LocalAppData);
  wchar_t name[UNLEN + 1] = {};
  DWORD length = UNLEN + 1;
  if (::GetUserNameW(name, &length) && length > 0) facts.userName.assign(name, length - 1);
  wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  length = MAX_COMPUTERNAME_LENGTH + 1;
  if (::GetComputerNameW(computer, &length)) facts.computerName.assign(computer, length);
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  facts.architecture = info.wProcessorArchitecture;
  facts.processorLevel = info.wProcessorLevel;
  facts.processorRevision = info.wProcessorRevision;
  facts.processors = info.dwNumberOfProcessors;
  facts.wineEnvironment = WineEnvironment();
  return facts;
}

}  // namespace os
