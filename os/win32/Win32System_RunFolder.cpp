// clang-format off
#include "os/win32/Windows.h"
#include <objbase.h>
#include <sddl.h>
#include <winternl.h>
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

// NtCreateFile makes the folder and opens it in one step: no other process can
// put another folder (or a link) in its place between the two. Looked up in
// ntdll, which every process has loaded, rather than imported.
using NtCreateFileFn = LONG(NTAPI*)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*, IO_STATUS_BLOCK*,
                                    LARGE_INTEGER*, ULONG, ULONG, ULONG, ULONG, void*, ULONG);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(LONG);
constexpr LONG kNameCollision = static_cast<LONG>(0xC0000035);  // STATUS_OBJECT_NAME_COLLISION

template <class Fn>
Fn NtFunction(const char* name) {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(ntdll, name)))
               : nullptr;
}

// Creates the folder with the security descriptor, opened without delete
// sharing: nobody can rename or replace it (nor a folder above it) while held.
LONG CreateHeldFolder(const std::wstring& path, void* security, UniqueHandle& folder) {
  const auto create = NtFunction<NtCreateFileFn>("NtCreateFile");
  if (!create) return static_cast<LONG>(0xC0000002);  // STATUS_NOT_IMPLEMENTED
  std::wstring ntPath =
      path.rfind(L"\\\\", 0) == 0 ? L"\\??\\UNC\\" + path.substr(2) : L"\\??\\" + path;
  UNICODE_STRING name{};
  name.Buffer = ntPath.data();
  name.Length = static_cast<USHORT>(ntPath.size() * sizeof(wchar_t));
  name.MaximumLength = name.Length;
  OBJECT_ATTRIBUTES attributes{};
  attributes.Length = sizeof attributes;
  attributes.ObjectName = &name;
  attributes.Attributes = OBJ_CASE_INSENSITIVE;
  attributes.SecurityDescriptor = security;
  IO_STATUS_BLOCK status{};
  HANDLE handle = nullptr;
  const LONG result =
      create(&handle, DELETE | READ_CONTROL | FILE_LIST_DIRECTORY | SYNCHRONIZE, &attributes,
             &status, nullptr, FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE,
             FILE_CREATE, FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (result >= 0) folder.Reset(handle);
  return result;
}

class Win32RunFolder : public RunFolder {
 public:
  Win32RunFolder(std::wstring path, UniqueHandle folder)
      : path_(std::move(path)), folder_(std::move(folder)) {}
  ~Win32RunFolder() override {
    // Listed through the handle held (a listing by name would need delete
    // sharing, which the hold does not grant).
    alignas(8) unsigned char buffer[16 * 1024];
    FILE_INFO_BY_HANDLE_CLASS listing = FileIdBothDirectoryRestartInfo;
    while (::GetFileInformationByHandleEx(folder_.Get(), listing, buffer, sizeof buffer)) {
      listing = FileIdBothDirectoryInfo;
      for (size_t offset = 0;;) {
        const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + offset);
        if (!(entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
          const std::wstring file =
              path_ + L"\\" +
              std::wstring(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
          ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
          ::DeleteFileW(file.c_str());
        }
        if (entry->NextEntryOffset == 0) break;
        offset += entry->NextEntryOffset;
      }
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
  // A name taken already (by anyone) is never used: only a folder made here
  // carries the security above.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::wstring name = UnforeseeableName();
    if (name.empty()) break;
    const std::wstring path = parent + name;
    UniqueHandle folder;
    const LONG status = CreateHeldFolder(path, descriptor.pointer, folder);
    if (status == kNameCollision) continue;
    if (status < 0) {
      const auto toError = NtFunction<RtlNtStatusToDosErrorFn>("RtlNtStatusToDosError");
      error = toError ? toError(status) : ERROR_ACCESS_DENIED;
      return nullptr;
    }
    return std::make_unique<Win32RunFolder>(path, std::move(folder));
  }
  error = ERROR_ALREADY_EXISTS;
  return nullptr;
}

}  // namespace os
