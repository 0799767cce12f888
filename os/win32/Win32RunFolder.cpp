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

// Held without DELETE access and sharing delete: a program started with
// the folder as its current directory opens it without delete sharing, which
// a handle of ours with DELETE access would refuse (the program would start
// elsewhere). The folder's DACL keeps everyone but administrators from
// renaming or deleting it all the same.
constexpr ULONG kRunFolderShare = FILE_SHARE_READ | FILE_SHARE_DELETE;
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Folders inside that are emptied and deleted with it; deeper ones are left.
constexpr int kMaxDepth = 32;

class Win32RunFolder : public Win32Folder {
 public:
  Win32RunFolder(UniqueHandle handle, std::wstring namePath, int depth = 0)
      : Win32Folder(std::move(handle), std::move(namePath)), depth_(depth) {}
  ~Win32RunFolder() override {
    for (const std::wstring& name : Names())
      if (!Remove(name) && depth_ < kMaxDepth) RemoveFolder(name);
    // Through the handle held all along, never by a name that could have
    // come to mean another folder; it goes when the handles are closed.
    UniqueHandle folder;
    if (NtCreate(Handle(), std::wstring(), {DELETE, kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE},
                 folder) < 0)
      return;
    FILE_DISPOSITION_INFO dispose{TRUE};
    ::SetFileInformationByHandle(folder.Get(), FileDispositionInfo, &dispose, sizeof dispose);
  }

 private:
  // What the programs left: a folder of its own (never a link) goes with
  // what it holds.
  void RemoveFolder(const std::wstring& name) {
    try {
      Child child;
      if (TryOpen(name, {kHeldFolderAccess, kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE}, child) <
              0 ||
          child.link)
        return;
      const Win32RunFolder inner(std::move(child.handle), NamePath(name), depth_ + 1);
    } catch (const Error&) {
    }
  }

  // What the folder holds, listed through the handle; nothing to empty when
  // even that fails.
  std::vector<std::wstring> Names() {
    try {
      return List();
    } catch (const Error&) {
      return {};
    }
  }

  int depth_;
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
    const LONG status = TryOpen(
        name,
        {kHeldFolderAccess, kRunFolderShare, FILE_CREATE, FILE_DIRECTORY_FILE, descriptor.pointer},
        child);
    if (status == kStatusNameCollision) continue;
    if (status < 0) ThrowStatus(status);
    if (child.link) RemoveMadeAndRefuse(child.handle.Get());
    return std::make_unique<Win32RunFolder>(std::move(child.handle), NamePath(name));
  }
  ThrowError(ERROR_ALREADY_EXISTS);
}

}  // namespace os::win32
