// clang-format off
#include "os/win32/Windows.h"
#include <aclapi.h>
#include <objbase.h>
#include <sddl.h>
// clang-format on

#include <cwctype>
#include <string>

#include "os/win32/UniqueHandle.h"
#include "os/win32/Win32System.h"

namespace os {
namespace {

using win32::LocalMemory;
using win32::UniqueHandle;

// Owner Administrators (so that an unelevated process cannot have made it);
// a protected DACL: Administrators and SYSTEM full control, users read and
// execute; files made inside inherit it.
const wchar_t* const kRunFolderSecurity =
    L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

bool IsAbsoluteFolder(const std::wstring& path) {
  if (path.size() < 3 || path.back() != L'\\') return false;
  const bool drive = std::iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\';
  return drive || path.rfind(L"\\\\", 0) == 0;
}

std::wstring UnforeseeableName() {
  GUID guid{};
  if (FAILED(::CoCreateGuid(&guid))) return std::wstring();
  wchar_t text[40] = {};
  if (::StringFromGUID2(guid, text, 40) == 0) return std::wstring();
  std::wstring name = L"MoriVane-";
  for (const wchar_t* c = text; *c; ++c)
    if (std::iswxdigit(*c)) name += *c;
  return name;
}

// True when the open folder is the one made here: a folder, not a link, with
// Administrators as its owner, which no unelevated process can set.
bool OwnedByAdministrators(HANDLE folder) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(folder, &info)) return false;
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return false;
  PSID owner = nullptr;
  LocalMemory descriptor;
  if (::GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor.pointer) != ERROR_SUCCESS)
    return false;
  return owner && ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
}

class Win32RunFolder : public RunFolder {
 public:
  Win32RunFolder(std::wstring path, UniqueHandle folder)
      : path_(std::move(path)), folder_(std::move(folder)) {}
  ~Win32RunFolder() override {
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((path_ + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::wstring file = path_ + L"\\" + found.cFileName;
        ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(file.c_str());
      } while (::FindNextFileW(search, &found));
      ::FindClose(search);
    }
    // Through the handle held all along, never by a name that could have
    // come to mean another folder; it goes when the handle is closed.
    FILE_DISPOSITION_INFO dispose{TRUE};
    ::SetFileInformationByHandle(folder_.Get(), FileDispositionInfo, &dispose, sizeof dispose);
  }
  const std::wstring& Path() const override { return path_; }

 private:
  std::wstring path_;
  UniqueHandle folder_;
};

}  // namespace

std::unique_ptr<RunFolder> Win32System::CreateRunFolder(const std::wstring& parent,
                                                        uint32_t& error) {
  // A relative parent would put the folder into the current directory.
  if (!IsAbsoluteFolder(parent)) {
    error = ERROR_PATH_NOT_FOUND;
    return nullptr;
  }
  LocalMemory descriptor;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kRunFolderSecurity, SDDL_REVISION_1,
                                                              &descriptor.pointer, nullptr)) {
    error = ::GetLastError();
    return nullptr;
  }
  SECURITY_ATTRIBUTES security{sizeof security, descriptor.pointer, FALSE};
  // A name taken already (by anyone) is never used: only a folder made here
  // carries the security above.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::wstring name = UnforeseeableName();
    if (name.empty()) break;
    const std::wstring path = parent + name;
    if (!::CreateDirectoryW(path.c_str(), &security)) {
      error = ::GetLastError();
      if (error == ERROR_ALREADY_EXISTS) continue;
      return nullptr;
    }
    // Without delete sharing, nobody can rename or replace the folder (nor
    // a folder above it) while it is held.
    UniqueHandle folder(::CreateFileW(path.c_str(), DELETE | READ_CONTROL | FILE_LIST_DIRECTORY,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr));
    if (!folder.Valid()) {
      error = ::GetLastError();
      return nullptr;
    }
    if (!OwnedByAdministrators(folder.Get())) {
      error = ERROR_ACCESS_DENIED;
      return nullptr;
    }
    return std::make_unique<Win32RunFolder>(path, std::move(folder));
  }
  error = ERROR_ALREADY_EXISTS;
  return nullptr;
}

}  // namespace os
