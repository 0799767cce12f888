#include "os/win32/Win32LogFile.h"

#include "os/win32/UniqueHandle.h"

namespace os {
namespace {

using win32::UniqueHandle;

bool IsLink(const BY_HANDLE_FILE_INFORMATION& info) {
  return (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The name's own attributes, as a link has them. Asked before opening too:
// Wine follows a link even when asked to open the link itself, and reports
// it only here.
bool NamesALink(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Held without delete sharing, the folder can be neither renamed nor replaced
// by a link while the file in it is written.
UniqueHandle HoldFolder(const std::wstring& folder) {
  if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
    return UniqueHandle();
  if (NamesALink(folder)) return UniqueHandle();
  UniqueHandle handle(::CreateFileW(
      folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!handle.Valid() || !::GetFileInformationByHandle(handle.Get(), &info) || IsLink(info) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return UniqueHandle();
  return handle;
}

// The file opened for appending (others may read it meanwhile), with its size;
// invalid when it is not a plain file of one name that may be written.
UniqueHandle OpenForAppending(const std::wstring& path, uint64_t& size) {
  if (NamesALink(path)) return UniqueHandle();
  UniqueHandle handle(::CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  // A read-only file is left as it is, also where the system would let an
  // administrator write it.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!handle.Valid() || !::GetFileInformationByHandle(handle.Get(), &info) || IsLink(info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) ||
      info.nNumberOfLinks != 1)
    return UniqueHandle();
  size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return handle;
}

bool WriteAll(HANDLE file, const std::string& bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    DWORD written = 0;
    const DWORD chunk = left > 0x10000000 ? 0x10000000 : static_cast<DWORD>(left);
    if (!::WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    left -= written;
  }
  return true;
}

}  // namespace

Win32LogFile::Win32LogFile(std::wstring folder, const std::wstring& name, uint64_t cap)
    : folder_(std::move(folder)), path_(folder_ + L"\\" + name), cap_(cap) {}

bool Win32LogFile::Append(const std::string& text) noexcept {
  try {
    if (folder_.empty()) return false;
    const UniqueHandle folder = HoldFolder(folder_);
    if (!folder.Valid()) return false;
    uint64_t size = 0;
    UniqueHandle file = OpenForAppending(path_, size);
    if (!file.Valid()) return false;
    if (size > 0 && size + text.size() > cap_) {
      file.Reset();
      if (!::MoveFileExW(path_.c_str(), (path_ + L".1").c_str(), MOVEFILE_REPLACE_EXISTING))
        return false;
      file = OpenForAppending(path_, size);
      if (!file.Valid()) return false;
    }
    const bool written = WriteAll(file.Get(), size == 0 ? "\xEF\xBB\xBF" + text : text);
    // Closing is where a write that did not reach the disk may still fail.
    return ::CloseHandle(file.Release()) != FALSE && written;
  } catch (...) {
    return false;
  }
}

}  // namespace os
