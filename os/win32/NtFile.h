#pragma once

#include <string>

#include "os/win32/UniqueHandle.h"

namespace os::win32 {

// What NtCreateFile is asked for. FILE_OPEN_REPARSE_POINT and
// FILE_SYNCHRONOUS_IO_NONALERT are always added: a reparse point at the name
// is opened as itself, never followed.
struct NtCreateRequest {
  ACCESS_MASK access = 0;  // SYNCHRONIZE is always added
  ULONG share = 0;
  ULONG disposition = 0;  // FILE_OPEN or FILE_CREATE
  ULONG options = 0;
  void* security = nullptr;  // for what is created; null: inherited
};

// NtCreateFile on `name` relative to the folder `root`, or on the NT path
// `name` ("\??\C:\...") when root is null. An empty name with a root opens
// the root's own file again, without looking up any name. Returns the
// NTSTATUS.
LONG NtCreate(HANDLE root, const std::wstring& name, const NtCreateRequest& request,
              UniqueHandle& handle);

// NtSetInformationFile. Returns the NTSTATUS.
LONG NtSetInformation(HANDLE file, void* information, ULONG size, int informationClass);

inline constexpr LONG kStatusNameCollision = static_cast<LONG>(0xC0000035);
inline constexpr int kFileRenameInformation = 10;

// Nothing by that name: missing, or (Wine) a link that leads nowhere.
bool IsNotFound(LONG status);

// The system error code of an NTSTATUS.
DWORD ErrorOfStatus(LONG status);

[[noreturn]] void ThrowError(DWORD code);
[[noreturn]] void ThrowStatus(LONG status);
[[noreturn]] void ThrowLastError();

// GetFileInformationByHandleEx into an Info. Throws Error.
template <class Info>
Info QueryInformation(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS informationClass) {
  Info information{};
  if (!::GetFileInformationByHandleEx(handle, informationClass, &information, sizeof information))
    ThrowLastError();
  return information;
}

}  // namespace os::win32
