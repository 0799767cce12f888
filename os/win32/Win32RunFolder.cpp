// clang-format off
#include "os/win32/Windows.h"
#include <objbase.h>
#include <sddl.h>
// clang-format on

#include <cwctype>
#include <vector>

#include "os/win32/Win32Folder.h"

namespace os::win32 {
namespace {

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

class Win32RunFolder : public Win32Folder {
 public:
  using Win32Folder::Win32Folder;
  ~Win32RunFolder() override {
    for (const std::wstring& name : Names()) Remove(name);
    // Through the handle held all along, never by a name that could have
    // come to mean another folder; it goes when the handle is closed.
    FILE_DISPOSITION_INFO dispose{TRUE};
    ::SetFileInformationByHandle(Handle(), FileDispositionInfo, &dispose, sizeof dispose);
  }

 private:
  // What the folder holds, listed through the handle (a listing by name
  // would need delete sharing, which the hold does not grant).
  std::vector<std::wstring> Names() const {
    std::vector<std::wstring> names;
    alignas(8) unsigned char buffer[16 * 1024];
    FILE_INFO_BY_HANDLE_CLASS listing = FileIdBothDirectoryRestartInfo;
    while (::GetFileInformationByHandleEx(Handle(), listing, buffer, sizeof buffer)) {
      listing = FileIdBothDirectoryInfo;
      for (size_t offset = 0;;) {
        const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + offset);
        std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
        if (name != L"." && name != L"..") names.push_back(std::move(name));
        if (entry->NextEntryOffset == 0) break;
        offset += entry->NextEntryOffset;
      }
    }
    return names;
  }
};

}  // namespace

std::unique_ptr<Folder> Win32Folder::CreateRunFolder() {
  LocalMemory descriptor;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
          FolderSecurityText(FolderSecurity::AdministratorsOnly), SDDL_REVISION_1,
          &descriptor.pointer, nullptr))
    ThrowLastError();
  // Made and opened in one step with its security: no other process can put
  // another folder (or a link) in its place between the two. A name taken
  // already (by anyone) is never used: only a folder made here carries it.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::wstring name = UnforeseeableName();
    if (name.empty()) break;
    Child child;
    const LONG status = TryOpen(name,
                                {kHeldFolderAccess | DELETE, kHeldFolderShare, FILE_CREATE,
                                 FILE_DIRECTORY_FILE, descriptor.pointer},
                                child);
    if (status == kStatusNameCollision) continue;
    if (status < 0) ThrowStatus(status);
    if (child.link) RemoveMadeAndRefuse(child.handle.Get());
    return std::make_unique<Win32RunFolder>(std::move(child.handle), NamePath(name));
  }
  ThrowError(ERROR_ALREADY_EXISTS);
}

}  // namespace os::win32
