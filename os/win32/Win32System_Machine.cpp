#include "os/win32/Windows.h"
// (the Windows headers first)
#include <objbase.h>
#include <shlobj.h>

#include <cwctype>

#include "os/Text.h"
#include "os/win32/UniqueHandle.h"
#include "os/win32/Win32System.h"

namespace os {

namespace win32 {
std::wstring SystemMessageText(DWORD code) {
  wchar_t buffer[512];
  const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, buffer, 512, nullptr);
  if (length == 0) return L"Error " + DecimalText(code);
  return std::wstring(buffer, length);
}
}  // namespace win32

LocalTime Win32System::Now() {
  SYSTEMTIME time{};
  ::GetLocalTime(&time);
  return {time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond};
}

uint16_t Win32System::NativeArchitecture() {
  SYSTEM_INFO info{};
  ::GetNativeSystemInfo(&info);
  return info.wProcessorArchitecture;
}

std::wstring Win32System::WindowsVersion() {
  // GetVersionExW answers what the manifest declares; RtlGetVersion the truth.
  using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const FARPROC found = ntdll ? ::GetProcAddress(ntdll, "RtlGetVersion") : nullptr;
  if (!found) return std::wstring();
  const auto get = reinterpret_cast<GetVersion>(reinterpret_cast<void (*)()>(found));
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (get(&info) != 0) return std::wstring();
  return DecimalText(info.dwMajorVersion) + L"." + DecimalText(info.dwMinorVersion) + L"." +
         DecimalText(info.dwBuildNumber);
}

void Win32System::Sleep(uint32_t milliseconds) {
  ::Sleep(milliseconds);
}

bool Win32System::LocalMachineKeyOpens(const std::wstring& subKey) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  ::RegCloseKey(key);
  return true;
}

std::wstring Win32System::SystemMessage(uint32_t code) {
  return win32::SystemMessageText(code);
}

std::optional<std::wstring> Win32System::CommonDesktopFolder() {
  wchar_t buffer[MAX_PATH] = {};
  if (!::SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_COMMON_DESKTOPDIRECTORY, FALSE))
    return std::nullopt;
  return std::wstring(buffer);
}

}  // namespace os

namespace os {

std::optional<std::wstring> Win32System::ProgramDataFolder() {
  wchar_t* path = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &path);
  std::optional<std::wstring> folder;
  if (SUCCEEDED(result) && path && *path) folder = std::wstring(path);
  ::CoTaskMemFree(path);
  return folder;
}

uint64_t Win32System::SystemTimeNow() {
  FILETIME time{};
  ::GetSystemTimeAsFileTime(&time);
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::wstring Win32System::RandomText() {
  // A version 4 GUID comes from the system's cryptographic generator.
  GUID guid{};
  if (FAILED(::CoCreateGuid(&guid))) return std::wstring();
  wchar_t text[40] = {};
  if (::StringFromGUID2(guid, text, 40) == 0) return std::wstring();
  std::wstring digits;
  for (const wchar_t* c = text; *c; ++c)
    if (std::iswxdigit(*c)) digits += *c;
  return digits;
}

}  // namespace os
