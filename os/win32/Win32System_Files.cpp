#include <string>

#include "os/win32/FileAttributes.h"
#include "os/win32/UniqueHandle.h"
#include "os/win32/Win32System.h"
#include "os/win32/WriteBehindFile.h"

namespace os {
namespace {

using win32::UniqueHandle;

[[noreturn]] void Throw(DWORD code) {
  throw Error(win32::SystemMessageText(code), code);
}

[[noreturn]] void ThrowLastError() {
  Throw(::GetLastError());
}

DWORD Attributes(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str());
}

}  // namespace

bool Win32System::FileExists(const std::wstring& path) {
  // A link counts as what it points to, so the attributes of the target decide.
  UniqueHandle handle(::CreateFileW(path.c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.Valid()) {
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle.Get(), &info)) return false;
  return !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Win32System::DirectoryExists(const std::wstring& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<uint8_t> Win32System::ReadFile(const std::wstring& path, size_t limit) {
  UniqueHandle handle(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.Valid()) ThrowLastError();
  std::vector<uint8_t> bytes;
  uint8_t buffer[64 * 1024];
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(handle.Get(), buffer, sizeof buffer, &read, nullptr)) ThrowLastError();
    if (read == 0) break;
    if (read > limit - bytes.size()) Throw(ERROR_FILE_TOO_LARGE);
    bytes.insert(bytes.end(), buffer, buffer + read);
  }
  return bytes;
}

std::wstring Win32System::DecodeAnsi(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return std::wstring();
  const auto* data = reinterpret_cast<const char*>(bytes.data());
  const int size = static_cast<int>(bytes.size());
  const int length = ::MultiByteToWideChar(CP_ACP, 0, data, size, nullptr, 0);
  if (length <= 0) ThrowLastError();
  std::wstring text(static_cast<size_t>(length), L'\0');
  if (::MultiByteToWideChar(CP_ACP, 0, data, size, text.data(), length) != length) ThrowLastError();
  return text;
}

std::wstring Win32System::FullPath(const std::wstring& path) {
  DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  // The current directory may change between the two calls: retry while it grows.
  while (size != 0) {
    std::wstring full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0) break;
    if (length < size) {
      full.resize(length);
      return full;
    }
    size = length;
  }
  return std::wstring();
}

std::optional<std::wstring> Win32System::TempPath() {
  // Where it exists, GetTempPath2W gives a process of SYSTEM (a startup
  // script, a distribution tool) the SystemTemp folder that users cannot
  // write, not Windows\Temp; for everyone else it is GetTempPathW.
  using GetTempPath2 = DWORD(WINAPI*)(DWORD, LPWSTR);
  static const auto getTempPath2 = [] {
    const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    return kernel32 ? reinterpret_cast<GetTempPath2>(
                          reinterpret_cast<void*>(::GetProcAddress(kernel32, "GetTempPath2W")))
                    : nullptr;
  }();
  wchar_t buffer[MAX_PATH];
  const DWORD length =
      getTempPath2 ? getTempPath2(MAX_PATH, buffer) : ::GetTempPathW(MAX_PATH, buffer);
  if (length == 0) return std::nullopt;
  // A longer path does not fit the buffer: the system then wrote nothing usable.
  if (length >= MAX_PATH) return std::nullopt;
  return std::wstring(buffer, length);
}

}  // namespace os
