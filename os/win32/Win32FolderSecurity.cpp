// clang-format off
#include "os/win32/Windows.h"
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include "os/win32/Win32Folder.h"

namespace os::win32 {
namespace {

// Read and run: FILE_GENERIC_READ | FILE_GENERIC_EXECUTE.
static_assert((FILE_GENERIC_READ | FILE_GENERIC_EXECUTE) == 0x1200a9);
// ... and make files and folders in it: | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY.
static_assert((0x1200a9 | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY) == 0x1200af);
// Modify: read, write, run and delete.
static_assert((FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE) == 0x1301bf);

// Owner Administrators (BA) in each case, the DACL protected (P: nothing
// inherited from above). SYSTEM and Administrators: full control (FA) of the
// folder and of all that is made in it (OICI).
//
// Users (BU) read and run, here and below.
const wchar_t* const kAdministratorsOnly =
    L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
// As a drive's root gives: Authenticated Users (AU) read, run and make files
// and folders in the folder itself (0x1200af, not inherited), and Modify what
// is made inside (0x1301bf, inherit-only: OICIIO), which is how Access may
// write the database and its lock file there.
const wchar_t* const kUsersCreate =
    L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200af;;;AU)(A;OICIIO;0x1301bf;;;AU)";

}  // namespace

const wchar_t* FolderSecurityText(FolderSecurity security) {
  return security == FolderSecurity::UsersCreate ? kUsersCreate : kAdministratorsOnly;
}

void MakeFolderDescriptor(FolderSecurity security, LocalMemory& descriptor) {
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
          FolderSecurityText(security), SDDL_REVISION_1, &descriptor.pointer, nullptr))
    ThrowLastError();
}

std::wstring Win32Folder::Owner() {
  PSID owner = nullptr;
  LocalMemory descriptor;
  if (::GetSecurityInfo(Handle(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor.pointer) != ERROR_SUCCESS ||
      !owner)
    return std::wstring();
  LocalMemory text;
  if (!::ConvertSidToStringSidW(owner, reinterpret_cast<wchar_t**>(&text.pointer)))
    return std::wstring();
  return std::wstring(static_cast<const wchar_t*>(text.pointer));
}

void Win32Folder::Protect(FolderSecurity security) {
  LocalMemory descriptor;
  MakeFolderDescriptor(security, descriptor);
  // The held folder opened once more through its handle (no name is looked
  // up), for backup: the restore privilege (enabled by the caller, see
  // os::TakeOver) grants the right to change its DACL whatever the DACL says
  // (a folder of SYSTEM or TrustedInstaller).
  UniqueHandle folder;
  const LONG status = NtCreate(
      Handle(), std::wstring(),
      {WRITE_DAC, kHeldFolderShare, FILE_OPEN, FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT},
      folder);
  if (status < 0) ThrowStatus(status);
  // This folder's own descriptor only: SetSecurityInfo and
  // SetNamedSecurityInfo would go on to rewrite the inherited entries of
  // everything below it. Only a folder with a trusted owner comes here, and
  // its owner stays.
  if (!::SetKernelObjectSecurity(folder.Get(), DACL_SECURITY_INFORMATION, descriptor.pointer))
    ThrowLastError();
}

}  // namespace os::win32
