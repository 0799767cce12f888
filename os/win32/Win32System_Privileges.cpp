#include "os/win32/NtFile.h"
#include "os/win32/UniqueHandle.h"
#include "os/win32/Win32System.h"

namespace os {
namespace {

// Scopes open on this thread: the outermost impersonates and reverts.
thread_local int openScopes = 0;

class ThreadPrivileges : public PrivilegeScope {
 public:
  ~ThreadPrivileges() override {
    if (--openScopes == 0) ::RevertToSelf();
  }
};

// SeTakeOwnershipPrivilege grants WRITE_OWNER on any file, and
// SeRestorePrivilege WRITE_DAC and WRITE_OWNER on any file opened for backup:
// a folder that a user made, with a DACL that leaves administrators out, is
// taken over all the same. Returns the system's error code.
DWORD EnableOnThreadToken() {
  HANDLE opened = nullptr;
  if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, TRUE,
                         &opened))
    return ::GetLastError();
  const win32::UniqueHandle token(opened);
  for (const wchar_t* name : {SE_TAKE_OWNERSHIP_NAME, SE_RESTORE_NAME}) {
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!::LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid))
      return ::GetLastError();
    if (!::AdjustTokenPrivileges(token.Get(), FALSE, &privileges, 0, nullptr, nullptr))
      return ::GetLastError();
    // It succeeds without the privilege too, and says so only here.
    if (::GetLastError() == ERROR_NOT_ALL_ASSIGNED) return ERROR_PRIVILEGE_NOT_HELD;
  }
  return ERROR_SUCCESS;
}

}  // namespace

std::unique_ptr<PrivilegeScope> Win32System::TakeOverPrivileges() {
  if (openScopes == 0) {
    // A copy of the process token on this thread alone: what is enabled on it
    // goes with RevertToSelf, and a program started meanwhile by any thread
    // gets the process token, where the privileges stay disabled.
    if (!::ImpersonateSelf(SecurityImpersonation)) win32::ThrowLastError();
    const DWORD error = EnableOnThreadToken();
    if (error != ERROR_SUCCESS) {
      ::RevertToSelf();
      win32::ThrowError(error);
    }
  }
  ++openScopes;
  return std::make_unique<ThreadPrivileges>();
}

}  // namespace os
