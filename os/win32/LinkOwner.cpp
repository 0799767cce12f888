// clang-format off
#include "os/win32/Windows.h"
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include "os/win32/LinkOwner.h"

#include "os/win32/UniqueHandle.h"

namespace os::win32 {

std::optional<std::wstring> LinkOwner(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return std::nullopt;
  // The link itself, not what it leads to.
  UniqueHandle link(
      ::CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  // A reparse point that cannot be read counts as a link of an unknown owner.
  if (!link.Valid()) return std::wstring();
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(link.Get(), FileAttributeTagInfo, &tag, sizeof tag))
    return std::wstring();
  // Other reparse points (cloud files, deduplication) stay where they are. A
  // tag of 0, which names no kind (Wine shows a Unix symbolic link so), may
  // lead anywhere as a link does.
  if (tag.ReparseTag != IO_REPARSE_TAG_MOUNT_POINT && tag.ReparseTag != IO_REPARSE_TAG_SYMLINK &&
      tag.ReparseTag != 0)
    return std::nullopt;

  PSID owner = nullptr;
  LocalMemory descriptor;
  if (::GetSecurityInfo(link.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor.pointer) != ERROR_SUCCESS)
    return std::wstring();
  LocalMemory sid;
  if (!owner || !::ConvertSidToStringSidW(owner, reinterpret_cast<wchar_t**>(&sid.pointer)))
    return std::wstring();
  return std::wstring(static_cast<const wchar_t*>(sid.pointer));
}

}  // namespace os::win32
